# qlxinfo's usage errors: exit 2 with a message and a hint; --help and --version exit 0.
run() {
  "$QLXINFO" "$@" >out 2>err
  echo "[$*] -> $? stdout=$(wc -c <out)"
  cat err
}
run
run --bogus x.qlx
run --lookup
run --verify --list x.qlx
run --list a.qlx b.qlx
run --json --verify x.qlx
run --check a.qlx b.qlx
run --check --verify x.qlx
run --threads 0 --verify x.qlx
"$QLXINFO" --help | head -1
"$QLXINFO" --version | sed 's/[0-9][0-9.]*/N/'
run missing.qlx
