#!/usr/bin/env bash
# Benchmark of whole builds: generates a large Quolla text source (and a resource folder),
# builds both with all cores in each compression choice (standard, fast, smallest), and prints
# wall seconds, MB/s, peak resident memory, output size and the ratios to a one-thread zlib
# level-9 reference over the same content bytes.
#   bash scripts/bench.sh [SIZE_MB] [THREADS]     (defaults: 500 MB, all cores; SIZE_MB 0 skips it)
# RUNS=N sets how often each is run (default 3; the median wall time is shown).
# Then a large source alone, LARGE_MB MiB (default 1024; 0 skips it), LARGE_RUNS times
# (default 1), for the speed and the memory per entry of the largest dictionaries.
# Then the converted sources: a dictd database and a StarDict dictionary of about CONVERTED_MB
# MiB (default 300; 0 skips them) made from a generated Quolla text by
# scripts/quolla_to_open.py, each built against its equivalent Quolla text, CONVERTED_RUNS times
# (default 3): the time ratio and the peak memory per entry.
# Then a generated DSL source of about DSL_MB MB (default 300; 0 skips it), UTF-16LE, against
# its equivalent Quolla text (the text its dictionary unpacks to), DSL_RUNS times (default 3)
# in turn.
# Then a generated XDXF source of about XDXF_MB MB (default 300; 0 skips it), UTF-8, made by
# scripts/gen_xdxf.py, against its equivalent Quolla text in the same way, XDXF_RUNS times
# (default 3).
# Then the dictionary check: qlxinfo --check against qlxinfo --verify on a generated dictionary
# of CHECK_ENTRIES entries (default 1600000; 0 skips it) with its data archive, CHECK_RUNS
# times each (default 3): the time ratio (at most 2) and the check's peak memory (at most
# 64 MB + 40 bytes per entry).
# Then the Python module: PY_ENTRIES generated entries (default 1000000; 0 skips it) built by
# qlx.build from a Python generator against qlxbuild on their equivalent text, PY_RUNS times
# (default 3), then iterating over them and timing look-ups (bench/python_bench.py).
# Set SKIP_INSTALL=1 to skip the package installation step.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${1:-500}
THREADS=${2:-$(nproc)}
[ "${SKIP_INSTALL:-0}" = 1 ] || bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQLX_BUILD_GUI=OFF >/dev/null
PY=${PY_ENTRIES:-1000000}
targets=(qlx_bench qlxbuild qlxinfo)
[ "$PY" = 0 ] || targets+=(qlx_python)
cmake --build build-release -j"$(nproc)" --target "${targets[@]}"
WORK=${BENCH_DIR:-build-release/bench-data}
mkdir -p "$WORK"
if [ "$SIZE" != 0 ]; then
SRC="$WORK/source-${SIZE}MB.txt"
[ -f "$SRC" ] || python3 scripts/gen_source.py "$SIZE" 1 "$SRC"
# A resource folder of about a tenth of the source: generated text and random bytes.
RES="$WORK/resources-${SIZE}MB"
if [ ! -d "$RES" ]; then
  mkdir -p "$RES"
  python3 - "$RES" "$SIZE" <<'PY'
import os, random, sys
root, size = sys.argv[1], float(sys.argv[2])
rng = random.Random(7)
total, target, i = 0, int(size * 1048576 / 10), 0
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
while total < target:
    d = os.path.join(root, 'd%02d' % (i % 37), 'e%d' % (i % 5))
    os.makedirs(d, exist_ok=True)
    n = rng.randint(1000, 400000)
    if i % 4 == 0:
        data = rng.randbytes(n)
    else:
        data = ' '.join(rng.choice(words) for _ in range(n // 6)).encode()[:n]
    with open(os.path.join(d, 'f%06d.%s' % (i, 'bin' if i % 4 == 0 else 'txt')), 'wb') as f:
        f.write(data)
    total += len(data); i += 1
PY
fi
./build-release/bench/qlx_bench --source "$SRC" --data "$RES" --threads "$THREADS" --runs "${RUNS:-3}" --out "$WORK/out"
fi

LARGE=${LARGE_MB:-1024}
if [ "$LARGE" != 0 ]; then
  BIG="$WORK/source-${LARGE}MB.txt"
  [ -f "$BIG" ] || python3 scripts/gen_source.py "$LARGE" 1 "$BIG"
  echo
  ./build-release/bench/qlx_bench --source "$BIG" --threads "$THREADS" --runs "${LARGE_RUNS:-1}" --out "$WORK/out"
fi

CONVERTED=${CONVERTED_MB:-300}
if [ "$CONVERTED" != 0 ]; then
  TEXT="$WORK/source-${CONVERTED}MB-seed2.txt"
  OPEN="$WORK/open-${CONVERTED}MB"
  [ -f "$TEXT" ] || python3 scripts/gen_source.py "$CONVERTED" 2 "$TEXT"
  [ -f "$OPEN/stardict/bench.ifo" ] || python3 scripts/quolla_to_open.py "$TEXT" "$OPEN"
  for format in dictd stardict; do
    case $format in
      dictd) src="$OPEN/dictd/bench.index" ;;
      stardict) src="$OPEN/stardict/bench.ifo" ;;
    esac
    echo
    ./build-release/bench/qlx_bench --source "$src" --format "$format" \
      --equivalent "$OPEN/$format/equivalent.txt" --threads "$THREADS" \
      --runs "${CONVERTED_RUNS:-3}" --out "$WORK/out"
  done
fi

# A generated source of one format against its equivalent Quolla text (the text its dictionary
# unpacks to): FORMAT, its size in MB, the generator script, the generated size per MB of
# gen_source.py's text, the runs.
converted_run() {
  local format=$1 mb=$2 generator=$3 ratio=$4 runs=$5
  local src="$WORK/$format-${mb}MB.$format"
  if [ ! -f "$src" ]; then
    python3 scripts/gen_source.py "$(python3 -c "print($mb / $ratio)")" 1 "$WORK/$format-${mb}MB.txt"
    python3 "scripts/$generator" "$WORK/$format-${mb}MB.txt" "$src"
    rm -f "$WORK/$format-${mb}MB.txt"
  fi
  local equivalent="$WORK/$format-${mb}MB-equivalent"
  if [ ! -f "$equivalent/$format.txt" ]; then
    rm -rf "$equivalent"
    mkdir -p "$WORK/out"
    ./build-release/cli/qlxbuild --no-progress --format "$format" --encoding utf-8 --source "$src" \
      --target "$WORK/out/$format.qlx" >/dev/null
    ./build-release/cli/qlxinfo --unpack "$equivalent" "$WORK/out/$format.qlx" >/dev/null
  fi
  echo
  ./build-release/bench/qlx_bench --source "$src" --format "$format" \
    --equivalent "$equivalent/$format.txt" --threads "$THREADS" --runs "$runs" --out "$WORK/out"
}

# The DSL comes out about 2.13 times the size of the text it is converted from, the XDXF about
# 0.95 times.
DSL=${DSL_MB:-300}
[ "$DSL" = 0 ] || converted_run dsl "$DSL" gen_dsl.py 2.13 "${DSL_RUNS:-3}"
XDXF=${XDXF_MB:-300}
[ "$XDXF" = 0 ] || converted_run xdxf "$XDXF" gen_xdxf.py 0.95 "${XDXF_RUNS:-3}"

CHECK=${CHECK_ENTRIES:-1600000}
if [ "$CHECK" != 0 ]; then
  echo
  python3 bench/check_bench.py --qlxbuild build-release/cli/qlxbuild \
    --qlxinfo build-release/cli/qlxinfo --entries "$CHECK" --work "$WORK" --runs "${CHECK_RUNS:-3}"
fi

if [ "$PY" != 0 ]; then
  echo
  PYTHONPATH=build-release/python python3 bench/python_bench.py \
    --qlxbuild build-release/cli/qlxbuild --entries "$PY" --work "$WORK" --runs "${PY_RUNS:-3}"
fi
