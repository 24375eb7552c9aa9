# Linux file names are bytes: a source, style file, target and data folder typed with names
# that are not UTF-8 are used exactly as typed.
src=$(printf 'caf\351.txt'); style=$(printf 'st\351.txt'); target=$(printf 'd\351.qlx')
data=$(printf 'r\351s')
cp "$CLI_DATA/three.txt" "$src"
cp "$CLI_DATA/style.txt" "$style"
mkdir "$data" && echo "picture" >"$data/a.png"
"$QLXBUILD" --no-progress -s "$src" -t "$target" --style "$style" --data "$data" \
  --encoding utf-8 >log; status=$?
grep -E '^(Number of entries|Conversion)' log
echo "status $status"
ls -b
