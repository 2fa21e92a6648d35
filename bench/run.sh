#!/usr/bin/env bash
# Times the two conversion jobs, run through the program's own job code, against
# basenc and xxd on one random file, and measures the jobs' peak memory.
#
# Usage: bench/run.sh <build folder>     (built with -DVORNAKE_BENCH=ON)
# RUNS (default 5) runs of each command; SIZE_MIB (default 256) the file size;
# TMPDIR the folder for the work files (it needs about 5 times SIZE_MIB free).
set -euo pipefail

build=${1:?usage: bench/run.sh <build folder>}
build=$(cd "$build" && pwd)
driver=$build/bench/job_driver
micro=$build/bench/vornake_listing_bench
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}
for tool in basenc xxd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done

"$(dirname "$0")/cli.sh" "$build"  # the command line's rows, in a work folder of their own
work=$(mktemp -d "${TMPDIR:-/tmp}/vornake-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "== Codec throughput (memory to memory)"
"$micro" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(BM_|Benchmark|-)'

echo "== Preparing a ${size_mib} MiB random file and each tool's encoding of it"
head -c $((size_mib << 20)) /dev/urandom >RAND.BIN
"$driver" b2h . RAND.BIN RAND.HEX >/dev/null
basenc --base16 RAND.BIN >rand.b16
xxd -p RAND.BIN >rand.xxd
head -c $((1 << 20)) RAND.BIN >SMALL.BIN
"$driver" b2h . SMALL.BIN SMALL.HEX >/dev/null

# Median wall time in seconds of $runs runs of a command whose output file is
# removed, and the page cache settled, before each run.
median() {
  local output=$1
  shift
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    rm -f "$output"
    sync
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  rm -f "$output"
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.3f", $1 / 1e6 }'
}

encode_job=$(median OUT.HEX "$driver" b2h . RAND.BIN OUT.HEX)
encode_basenc=$(median out.b16 sh -c 'basenc --base16 RAND.BIN >out.b16')
encode_xxd=$(median out.xxd sh -c 'xxd -u -p -c 32 RAND.BIN >out.xxd')
decode_job=$(median OUT.BIN "$driver" h2b . RAND.HEX OUT.BIN)
decode_basenc=$(median out.bin sh -c 'basenc --base16 -d rand.b16 >out.bin')
decode_xxd=$(median out.bin sh -c 'xxd -r -p rand.xxd >out.bin')

# The jobs' results are checked once: the listing decodes to the file itself.
"$driver" h2b . RAND.HEX BACK.BIN | grep -q 'CHECKSUM CORRECT' || { echo "checksum verdict wrong" >&2; exit 1; }
cmp -s BACK.BIN RAND.BIN || { echo "hex to binary did not give the file back" >&2; exit 1; }
rm -f BACK.BIN

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "== Median wall times of $runs runs, ${size_mib} MiB"
printf '%-34s %8s s\n' "binary to hex (job)" "$encode_job" \
  "basenc --base16" "$encode_basenc" "xxd -u -p -c 32" "$encode_xxd"
printf '  job / basenc %s (target at most 0.40), job / xxd %s\n' \
  "$(ratio "$encode_job" "$encode_basenc")" "$(ratio "$encode_job" "$encode_xxd")"
printf '%-34s %8s s\n' "hex to binary (job)" "$decode_job" \
  "basenc --base16 -d" "$decode_basenc" "xxd -r -p" "$decode_xxd"
printf '  job / basenc -d %s (target at most 0.15), job / xxd -r %s\n' \
  "$(ratio "$decode_job" "$decode_basenc")" "$(ratio "$decode_job" "$decode_xxd")"

# Peak resident memory in KiB of one run.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "== Peak resident memory (KiB)"
for job in b2h h2b; do
  if [ $job = b2h ]; then
    small=$(peak "$driver" b2h . SMALL.BIN OUT.HEX)
    large=$(peak "$driver" b2h . RAND.BIN OUT.HEX)
  else
    small=$(peak "$driver" h2b . SMALL.HEX OUT.BIN)
    large=$(peak "$driver" h2b . RAND.HEX OUT.BIN)
  fi
  printf '%s: 1 MiB job %s, %s MiB job %s, difference %s (target at most 1024)\n' \
    "$job" "$small" "$size_mib" "$large" $((large - small))
done
