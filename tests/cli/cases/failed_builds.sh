# Builds that fail or stop exit 1; the log shows why on standard output, a style file the build
# rejects is reported on standard error. Format quolla-html never reads the style file.
cp "$CLI_DATA/three.txt" "$CLI_DATA/bad_style.txt" .
run() {
  "$QLXBUILD" --no-progress "$@" >out 2>err
  echo "[$*] -> $?"
  sed 's/^/  out: /' out
  sed 's/^/  err: /' err
}
run -s missing.txt -t a.qlx
run -s three.txt -t a.qlx --style bad_style.txt
run -s three.txt -t no/such/folder/a.qlx
run --data-only -t a.qlx
ls
run -s three.txt -t a.qlx --style bad_style.txt --format quolla-html -q
ls
