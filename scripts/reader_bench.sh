#!/usr/bin/env bash
# Reader figures on one dictionary file: one look-up against a full --verify (one thread and
# all cores), and --unpack throughput. Make a large file first, for instance:
#   python3 scripts/gen_source.py 400 7 big.txt && qlxbuild -s big.txt -t big.qlx
# usage: reader_bench.sh QLXINFO FILE.qlx WORD [RUNS]
set -eu
[ $# -ge 3 ] || { echo "usage: $0 QLXINFO FILE.qlx WORD [RUNS]" >&2; exit 2; }
info=$1 file=$2 word=$3 runs=${4:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median wall time in milliseconds of RUNS runs of a command.
median_ms() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

size=$(stat -c %s "$file")
lookup=$(median_ms "$info" --lookup "$word" "$file")
verify1=$(median_ms "$info" --verify --threads 1 "$file")
verifyN=$(median_ms "$info" --verify "$file")
unpack=$(median_ms "$info" --force --unpack "$work/out" "$file")
echo "file: $file, $((size / 1048576)) MiB, $(nproc) cores"
echo "lookup:            ${lookup} ms"
echo "verify, 1 thread:  ${verify1} ms ($((size / 1048576 * 1000 / (verify1 + 1))) MiB/s)"
echo "verify, all cores: ${verifyN} ms ($((size / 1048576 * 1000 / (verifyN + 1))) MiB/s)"
echo "unpack:            ${unpack} ms ($((size / 1048576 * 1000 / (unpack + 1))) MiB/s of file)"
awk -v l="$lookup" -v v="$verifyN" -v a="$verify1" 'BEGIN {
  printf "lookup / verify: %.3f%%   verify speed-up: %.2fx\n", 100 * l / (v > 0 ? v : 1), a / (v > 0 ? v : 1) }'
