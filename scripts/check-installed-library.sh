#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds examples/lookup.cpp against
# it as an outside program would (find_package(Qlx), and pkg-config's qlx.pc), then builds a
# small dictionary with qlxbuild and looks a word up with both builds of the example.
# usage: check-installed-library.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qlx-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
for component in libqlx0 libqlx-dev; do
  cmake --install "$build" --prefix "$work/prefix" --component $component > /dev/null
done
cmake -S "$root/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
libdir=$(dirname "$(find "$work/prefix" -name libqlx.so | head -1)")
# qlx.pc names the prefix it was configured for; here it is moved to the temporary one.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --define-variable=prefix="$work/prefix" \
  --cflags --libs qlx)
g++ -o "$work/lookup-pc" "$root/examples/lookup.cpp" $flags -Wl,-rpath,"$libdir"
printf 'Apple\r\n<b>red</b>\r\n</>\r\nbanana\r\nyellow\r\n</>\r\n' > "$work/fruit.txt"
"$build/cli/qlxbuild" --no-progress -q -s "$work/fruit.txt" -t "$work/fruit.qlx" --format quolla-html \
  --encoding utf-8 --title Fruit
for program in "$work/cmake/lookup" "$work/lookup-pc"; do
  out=$("$program" "$work/fruit.qlx" apple)
  [ "$out" = $'Fruit: 2 entries\nApple\n<b>red</b>\r' ] || { echo "unexpected: $out"; exit 1; }
  status=0; "$program" "$work/fruit.qlx" pear 2> /dev/null || status=$?
  [ "$status" = 1 ] || { echo "a missing word exits $status"; exit 1; }
done
echo "installed library: find_package and pkg-config builds of examples/lookup.cpp work"
