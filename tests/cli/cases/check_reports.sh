# qlxinfo --check and qlxbuild --check: exit 0 with warnings only, 1 with an error, 2 for a
# dictionary or data archive that is damaged or missing; qlxbuild's report follows its log,
# which stays as it is without --check.
mkdir -p res/img
printf 'png' >res/img/a.png
printf 'wav' >res/unused.wav
printf 'a\n<img src="img/a.png"><b>\n</>\nb\nfine\n</>\n' >warn.txt
printf 'a\n<a href="entry://zz#x">z</a><img src="img/none.png">\n</>\n' >err.txt
"$QLXBUILD" -q -s warn.txt -t warn.qlx --format quolla-html --data res/
"$QLXINFO" --check warn.qlx; echo "exit $?"
"$QLXBUILD" -q -s err.txt -t err.qlx --format quolla-html
"$QLXINFO" --check --json err.qlx; echo "exit $?"
"$QLXINFO" --threads 1 --check warn.qlx | cmp - <("$QLXINFO" --check warn.qlx) && echo "one thread, same report"
head -c 100 err.qlx >cut.qlx
"$QLXINFO" --check cut.qlx; echo "exit $?"
"$QLXINFO" --check none.qlx; echo "exit $?"
cp err.qlx bad.qlx; printf 'junk' >bad.qld
"$QLXINFO" --check bad.qlx; echo "exit $?"
"$QLXINFO" --check warn.qld; echo "exit $?"
"$QLXBUILD" -s err.txt -t e.qlx --format quolla-html >log1; echo "exit $?"
"$QLXBUILD" -s err.txt -t e.qlx --format quolla-html --check >log2; echo "exit $?"
lines=$(wc -l <log1)
# The log lines are the same but for the times they report.
times='s/[0-9.]* *\(seconds\|s\|ms\)/T/g'
diff <(sed "$times" log1) <(head -n "$lines" log2 | sed "$times") && echo "same log"
tail -n +$((lines + 1)) log2
"$QLXBUILD" -q -s warn.txt -t w.qlx --format quolla-html --data res --check; echo "exit $?"
