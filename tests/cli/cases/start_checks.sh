# The dialog's checks before a build, in its order: index block size, record block size,
# source (unless data only), target. Each failure: its message on standard error, exit 2,
# nothing built.
run() {
  "$QLXBUILD" --no-progress "$@" >out 2>err
  echo "[$*] -> $? stdout=$(wc -c <out) stderr=$(cat err)" | sed "s|$CLI_DATA|CLI_DATA|g"
}
src="$CLI_DATA/three.txt"
run
run -t d.qlx
run -s "$src"
run -s "$src" -t d.qlx --index-block 15
run -s "$src" -t d.qlx --index-block 129
run --index-block 16
run --index-block 128
run -s "$src" -t d.qlx --record-block 63
run -s "$src" -t d.qlx --record-block 257
run --record-block 64
run --record-block 256
run --index-block ""
run --index-block abc
run --index-block -20
run --index-block " 40K" --record-block 80x
run -s "$src" -t d.qlx --index-block 8 --record-block 8
run -s "$src" -t d.qlx --index-block x --record-block 8
run -s "$src" -t d.qlx --record-block 99999999999
run --data-only
run --data-only -s "$src"
ls
