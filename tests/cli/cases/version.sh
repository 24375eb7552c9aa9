# --version prints one line and exits 0, even with other options around it.
"$QLXBUILD" --version -t x.qlx
