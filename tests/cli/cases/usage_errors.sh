# Usage errors: exit 2, a message and a hint on standard error, nothing on standard output.
run() {
  "$QLXBUILD" "$@" >out 2>err
  echo "[$*] -> $? stdout=$(wc -c <out)"
  cat err
}
run --bogus
run -x
run --format
run -s
run --source
run --tar
run --format wordlist -s a.txt -t a.qlx
run --encoding latin1 -s a.txt -t a.qlx
run --threads 0 -s a.txt -t a.qlx
run --threads many -s a.txt -t a.qlx
run --compression zip -s a.txt -t a.qlx
run --alternates both -s a.tsv -t a.qlx
run -s words.tsv -t a.qlx --encoding gbk
run --format tab -s words.txt -t a.qlx --encoding big5
run --compression
run one.cfg two.cfg
run --quiet=1
run --no-progress=yes
run --key-case=1
run -qz
ls
