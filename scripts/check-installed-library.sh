#!/usr/bin/env bash
# Makes the Debian packages of a build, checks what each holds and depends on, unpacks
# libqlx0, libqlx-dev and python3-qlx into a temporary root and builds examples/lookup.cpp and
# examples/build.cpp against them as an outside program would (find_package(Qlx), and
# pkg-config's qlx.pc for the lookup). Then the lookup reads a dictionary built by qlxbuild and
# one built by the build example, and a Python script builds and reads a dictionary through the
# unpacked module. The packages are unpacked with dpkg-deb, not installed: the machine is left
# as it was.
# usage: check-installed-library.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qlx-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-installed-library: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/debs" > "$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:STRING=//p; s/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  "$build/CMakeCache.txt" | head -1)
deb() { ls "$work/debs/$1"_*.deb 2> /dev/null | head -1; }
for package in libqlx0 libqlx-dev qlxbuilder python3-qlx; do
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
holds python3-qlx '/usr/lib/python3/dist-packages/qlx.*\.so$'
holds python3-qlx '/usr/lib/python3/dist-packages/qlx\.pyi$'
for package in libqlx-dev qlxbuilder python3-qlx; do
  grep -q "libqlx0 (= $version)" <<< "$(dpkg-deb -f "$(deb $package)" Depends)" \
    || fail "$package does not depend on libqlx0 (= $version)"
done

for package in libqlx0 libqlx-dev python3-qlx; do dpkg-deb -x "$(deb $package)" "$work/root"; done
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
# examples/build.cpp writes a dictionary through the library alone; the lookup reads it.
out=$(LD_LIBRARY_PATH="$libdir" "$work/cmake/build" "$work/made.qlx")
[[ "$out" == "3 entries, "* ]] || fail "examples/build: $out"
out=$(LD_LIBRARY_PATH="$libdir" "$work/cmake/lookup" "$work/made.qlx" CHERRY)
[ "$out" = $'Fruit: 3 entries\ncherry\n<i>dark</i> red\r' ] || fail "unexpected: $out"

# A Python script through python3-qlx: builds from a generator, then reads the file back.
# The module is built for Debian's python3, which a python3 earlier on PATH may not be.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
PYTHONPATH="$work/root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" \
  "$python" - "$work/words.qlx" "$work/fruit.qlx" <<'PY' || fail "the Python module from python3-qlx"
import sys, qlx
target, fruit = sys.argv[1], sys.argv[2]
outcome = qlx.build(target, ((f"word{n}", f"<b>{n}</b>") for n in range(1000)), title="Words")
d = qlx.open(target)
assert len(d) == 1000 and d["WORD7"] == ["<b>7</b>\r\n"], (len(d), d["WORD7"])
assert d.header["title"] == "Words" and sum(1 for _ in d) == 1000
assert qlx.open(fruit)["apple"] == ["<b>red</b>\r\n"]
print(f"python3-qlx: built and read {len(d)} entries")
PY

echo "packages libqlx0, libqlx-dev, qlxbuilder, python3-qlx $version: contents and dependencies"
echo "as expected; find_package and pkg-config builds of examples/lookup.cpp and the find_package"
echo "build of examples/build.cpp work against them, and so does the Python module"
