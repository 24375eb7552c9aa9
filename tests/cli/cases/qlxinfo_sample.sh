# qlxinfo on the bundled sample: summary, verify, list, look-up, prefix; then a damaged copy
# is reported with the part and byte offset and exit 1, and a cut copy does not open.
cp -r "$SAMPLES"/. .
rm -rf out && mkdir out
"$QLXBUILD" --no-progress sample.cfg >log || echo "build failed"
"$QLXINFO" out/eng-fra.qlx | grep -v 'creation date'
echo "summary $?"
"$QLXINFO" --verify out/eng-fra.qlx out/eng-fra.qld; echo "verify $?"
"$QLXINFO" --list out/eng-fra.qld; echo "list $?"
"$QLXINFO" --lookup 'ABDOMEN!' out/eng-fra.qlx | od -c | head -3; echo "lookup ${PIPESTATUS[0]}"
"$QLXINFO" --lookup nosuchword out/eng-fra.qlx; echo "missing $?"
"$QLXINFO" --prefix abs out/eng-fra.qlx; echo "prefix $?"
python3 - <<'PY'
data = bytearray(open("out/eng-fra.qlx", "rb").read())
data[-100] ^= 0x55
open("bad.qlx", "wb").write(data)
open("cut.qlx", "wb").write(data[:-100])
PY
"$QLXINFO" --verify bad.qlx; echo "damaged $?"
"$QLXINFO" cut.qlx; echo "cut $?"
