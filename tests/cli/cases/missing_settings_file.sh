# A settings file that cannot be loaded: a warning, then the dialog's initial values, whose
# empty source fails Start's first check. With a source and a target given, the build runs.
cp "$CLI_DATA/three.txt" .
"$QLXBUILD" --no-progress nosuch.cfg; echo "status $?"
"$QLXBUILD" --no-progress -q nosuch.cfg -s three.txt -t a.qlx; echo "status $?"
ls
