# --compression: the sample builds in each mode (any letter case); the default is standard,
# and the other modes write different bytes into both files.
cp -r "$SAMPLES"/. .
for mode in "" standard FAST smallest; do
  rm -rf out && mkdir out
  "$QLXBUILD" --no-progress ${mode:+--compression "$mode"} sample.cfg >log; status=$?
  echo "[${mode:-default}] status $status, $(grep -c '^Conversion succeed!' log) verdict"
  mkdir -p "built-${mode:-default}" && mv out/* "built-${mode:-default}/"
done
cmp -s built-default/eng-fra.qlx built-standard/eng-fra.qlx && echo "default .qlx is standard"
cmp -s built-default/eng-fra.qld built-standard/eng-fra.qld && echo "default .qld is standard"
for mode in FAST smallest; do
  for ext in qlx qld; do
    cmp -s built-standard/eng-fra.$ext built-$mode/eng-fra.$ext || echo "$mode .$ext differs"
  done
done
