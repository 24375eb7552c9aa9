# qlxbuild's bash completion offers every option --help lists, the names --help gives for
# --format and --encoding, folders only for --data, files and folders for paths and the
# settings file, and nothing for free text.
source "$SAMPLES/../cli/qlxbuild.bash-completion"
complete_line() {  # the words before the cursor, the last one being completed
  COMP_WORDS=("$QLXBUILD" "$@")
  COMP_CWORD=$#
  _qlxbuild
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  echo
}
help=$("$QLXBUILD" --help)
offered=" $(complete_line -) "
for option in $(grep -oE '^ +(-[a-z], )?--[a-z0-9-]+' <<<"$help" | tr -d ','); do
  [[ $offered == *" $option "* ]] || echo "option not offered: $option"
done
flat=$(tr -s '\n ' '  ' <<<"$help")  # a list of names may go on over two lines
names() { grep -oE "$1: [a-z0-9, -]+" <<<"$flat" | sed "s/^$1: //; s/,//g" | tr ' ' '\n' | grep . | sort | tr '\n' ' '; echo; }
[ "$(complete_line --format '')" = "$(names 'source format')" ] || echo "--format names differ from --help"
[ "$(complete_line --encoding '')" = "$(names 'source encoding')" ] || echo "--encoding names differ from --help"
mkdir folder "other folder"
touch file.txt job.cfg
echo "--format quolla-: $(complete_line --format quolla-)"
echo "--format=s: $(complete_line --format = s)"
echo "--encoding=: $(complete_line --encoding =)"
echo "--data: $(complete_line --data '')"
echo "--source: $(complete_line -s '')"
echo "--style j: $(complete_line --title x --style j)"
echo "settings file: $(complete_line --quiet '')"
echo "--title: $(complete_line --title '')"
echo "--threads: $(complete_line --threads '')"
echo "--no-: $(complete_line --no-)"
