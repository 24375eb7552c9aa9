# The benchmark's source generator: the same size and seed give the same bytes, another seed
# other bytes; the file stays within its size, and qlxbuild reads every entry of it in each
# encoding the generator writes.
gen="$SAMPLES/../scripts/gen_source.py"
python3 "$gen" 0.1 11 a.txt 2>/dev/null
python3 "$gen" 0.1 11 b.txt 2>/dev/null
python3 "$gen" 0.1 12 c.txt 2>/dev/null
cmp -s a.txt b.txt && echo "same seed: same bytes"
cmp -s a.txt c.txt || echo "other seed: other bytes"
[ "$(stat -c %s a.txt)" -le 104857 ] && [ "$(stat -c %s a.txt)" -gt 95000 ] && echo "size within 0.1 MiB"
for enc in utf-8 utf-16 gbk big5; do
  python3 "$gen" 0.1 11 "src-$enc.txt" --encoding "$enc" 2>/dev/null
  entries=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().decode(sys.argv[2]).count("\r\n</>\r\n"))' \
            "src-$enc.txt" "$(case $enc in utf-16) echo utf-16;; big5) echo cp950;; *) echo $enc;; esac)")
  "$QLXBUILD" -q -s "src-$enc.txt" -t "$enc.qlx" --format quolla-html --encoding "$enc" --threads 2
  echo "$enc: status $?"
  "$QLXBUILD" --no-progress -s "src-$enc.txt" -t "$enc.qlx" --format quolla-html --encoding "$enc" \
    --threads 2 | grep -qx "Number of entries: $entries" && echo "$enc: every entry read"
done
