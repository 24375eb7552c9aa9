#!/usr/bin/env bash
# The checks CI runs after the main tests:
#  1. the unit tests and the fuzz regression runners built with g++ under AddressSanitizer and
#     UndefinedBehaviorSanitizer (GUI off), run with CTest; any report fails;
#  2. every fuzz target built as a libFuzzer binary with clang and run for FUZZ_SECONDS
#     (default 30) on a copy of its seed corpus with its token file and a fixed seed, so a run
#     repeats the same inputs as far as the time allows. A crash, a leak, a hang,
#     or a token file that libFuzzer does not load fails.
# The packages come from scripts/install-deps.sh. JOBS (default: all cores) sets the build
# and test parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== unit tests and fuzz regression runners under ASan/UBSan"
# The Python module is left out: python3 cannot load a module built with AddressSanitizer
# unless its runtime is preloaded into the interpreter.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQLX_BUILD_GUI=OFF -DQLX_BUILD_BENCH=OFF \
  -DQLX_BUILD_PYTHON=OFF \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build build-asan -j"$JOBS"
ctest --test-dir build-asan --output-on-failure -j"$JOBS"

echo "== libFuzzer smoke runs, ${FUZZ_SECONDS} s each"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-libfuzzer -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQLX_LIBFUZZER=ON -DQLX_BUILD_GUI=OFF -DQLX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
targets=()
for dict in fuzz/*.dict; do targets+=("$(basename "$dict" .dict)"); done
libfuzzer_targets=()
for name in "${targets[@]}"; do libfuzzer_targets+=("fuzz_${name}_libfuzzer"); done
cmake --build build-libfuzzer -j"$JOBS" --target "${libfuzzer_targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/qlx-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for name in "${targets[@]}"; do
  bin=build-libfuzzer/fuzz/fuzz_${name}_libfuzzer
  mkdir -p "$work/$name/corpus" "$work/$name/crashes"
  cp -r "fuzz/corpus/$name/." "$work/$name/corpus/"
  log=$work/$name/log
  set +e
  "$bin" -dict="fuzz/$name.dict" -seed=1 -max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$name/crashes/" -print_final_stats=1 "$work/$name/corpus" >"$log" 2>&1
  status=$?
  set -e
  # libFuzzer names the number of tokens it took from the file; a file it cannot read stops it.
  if ! grep -q "^Dictionary: [1-9][0-9]* entries" "$log"; then
    echo "FAIL $name: token file not loaded"; tail -n 5 "$log"; failed=1; continue
  fi
  if [ "$status" -ne 0 ]; then
    echo "FAIL $name: exit $status"; tail -n 40 "$log"
    ls "$work/$name/crashes" 2>/dev/null | sed 's/^/  artifact: /'
    failed=1; continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "ok   $name: ${runs:-?} inputs in ${FUZZ_SECONDS} s ($(( ${runs:-0} / FUZZ_SECONDS ))/s)"
done
exit "$failed"
