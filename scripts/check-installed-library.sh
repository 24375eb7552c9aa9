#!/usr/bin/env bash
# Makes the Debian packages of a build, checks what each holds and depends on, unpacks
# libqlx0 and libqlx-dev into a temporary root and builds examples/lookup.cpp against them as
# an outside program would (find_package(Qlx), and pkg-config's qlx.pc), then builds a small
# dictionary with qlxbuild and looks a word up with both builds of the example. The packages
# are unpacked with dpkg-deb, not installed: the machine is left as it was.
# usage: check-installed-library.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qlx-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-installed-library: $*" >&2; exit 1; }

# The runtime library needs neither the writer's encoder nor its input rings.
needed=$(readelf -d "$build/src/libqlx.so.0" | grep NEEDED || true)
if grep -Eq 'libdeflate|liburing' <<< "$needed"; then fail "libqlx.so.0 needs: $needed"; fi

(cd "$build" && cpack -G DEB -B "$work/debs" > "$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:STRING=//p; s/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  "$build/CMakeCache.txt" | head -1)
deb() { ls "$work/debs/$1"_*.deb 2> /dev/null | head -1; }
for package in libqlx0 libqlx-dev qlxbuilder; do
  [ -n "$(deb $package)" ] || fail "no package $package in $(ls "$work/debs")"
done
# Each package holds its own part and depends on the runtime of the same version.
holds() { grep -Eq "$2" <<< "$(dpkg-deb -c "$(deb "$1")")" || fail "$1 lacks $2"; }
lacks() { ! grep -Eq "$2" <<< "$(dpkg-deb -c "$(deb "$1")")" || fail "$1 holds $2"; }
holds libqlx0 '\./usr/lib/(.*/)?libqlx\.so\.0'
lacks libqlx0 'include/|libqlx\.so$|\.pc$|\.cmake$'
for pattern in '/usr/include/qlx/reader\.h' '/libqlx\.so -> ' 'pkgconfig/qlx\.pc' \
  'cmake/Qlx/QlxConfig\.cmake' 'cmake/Qlx/QlxTargets\.cmake'; do
  holds libqlx-dev "$pattern"
done
lacks libqlx-dev '\./usr/lib/(.*/)?libqlx\.so\.0'
holds qlxbuilder '/usr/bin/qlxbuild$'
lacks qlxbuilder 'libqlx\.so|include/'
for package in libqlx-dev qlxbuilder; do
  grep -q "libqlx0 (= $version)" <<< "$(dpkg-deb -f "$(deb $package)" Depends)" \
    || fail "$package does not depend on libqlx0 (= $version)"
done

for package in libqlx0 libqlx-dev; do dpkg-deb -x "$(deb $package)" "$work/root"; done
prefix="$work/root/usr"
cmake -S "$root/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
libdir=$(dirname "$(find "$prefix" -name libqlx.so | head -1)")
# qlx.pc finds the prefix from its own place, here below the temporary root.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs qlx)
g++ -o "$work/lookup-pc" "$root/examples/lookup.cpp" $flags -Wl,-rpath,"$libdir"
printf 'Apple\r\n<b>red</b>\r\n</>\r\nbanana\r\nyellow\r\n</>\r\n' > "$work/fruit.txt"
"$build/cli/qlxbuild" --no-progress -q -s "$work/fruit.txt" -t "$work/fruit.qlx" --format quolla-html \
  --encoding utf-8 --title Fruit
for program in "$work/cmake/lookup" "$work/lookup-pc"; do
  out=$(LD_LIBRARY_PATH="$libdir" "$program" "$work/fruit.qlx" apple)
  [ "$out" = $'Fruit: 2 entries\nApple\n<b>red</b>\r' ] || fail "unexpected: $out"
  status=0; LD_LIBRARY_PATH="$libdir" "$program" "$work/fruit.qlx" pear 2> /dev/null || status=$?
  [ "$status" = 1 ] || fail "a missing word exits $status"
done
echo "packages libqlx0, libqlx-dev, qlxbuilder $version: contents and dependencies as expected;"
echo "find_package and pkg-config builds of examples/lookup.cpp against them work"
