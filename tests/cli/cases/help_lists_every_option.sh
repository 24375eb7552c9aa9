# --help: exit 0, the usage line first, every option named, and a default for each setting.
out=$("$QLXBUILD" --help); st=$?
echo "$out" | head -n 1
for opt in "-s, --source PATH" "-t, --target PATH" "--style PATH" "--data DIR" \
           "--format NAME" "--encoding NAME" "--title TEXT" "--description TEXT" \
           "--key-case-sensitive" "--right-to-left" "--no-strip-key" "--data-only" \
           "--index-block K" "--record-block K" "--threads N" "--compression MODE" "--save-settings FILE" \
           "-q, --quiet" "--no-progress" "--check" "-h, --help" "--version"; do
  grep -qF -e "$opt" <<<"$out" || echo "not listed: $opt"
done
for default in "(default: quolla-compact)" "(default: utf-8)" "(default: 32)" "(default: 64)" \
               "(default: on)" "(default: the number of cores" "(default: standard)"; do
  grep -qF -e "$default" <<<"$out" || echo "no default shown: $default"
done
# Every option's entry states its default; a negation listed right after its option shares
# that option's default, and --help and --version are actions.
awk '
/^ +(-[a-z], )?--[a-z]/ {
  if (name != "") check()
  name = $0; sub(/^ +(-[a-z], )?/, "", name); sub(/ .*/, "", name); text = $0; next
}
{ text = text " " $0 }
END { if (name != "") check() }
function check() {
  if (name ~ /^--no-/ && prev == "--" substr(name, 6)) { prev = name; return }
  if (name != "--help" && name != "--version" && text !~ /\(default: /)
    print "no default shown for " name
  prev = name
}' <<<"$out"
# -h and --help give the same text.
[ "$("$QLXBUILD" -h)" = "$out" ] || echo "-h differs from --help"
exit $st
