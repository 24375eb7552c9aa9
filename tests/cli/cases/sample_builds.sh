# The bundled sample builds from its settings file, run from its own folder as the README
# says: 300 entries into out/eng-fra.qlx and 5 resource files into out/eng-fra.qld.
cp -r "$SAMPLES"/. .
rm -rf out && mkdir out
"$QLXBUILD" --no-progress sample.cfg >log; status=$?
grep -E '^(Number of entries|Conversion)' log
echo "status $status"
ls out
