#!/usr/bin/env bash
# Times the command line (vornake tohex | tobin | check) on one random file:
# file to file against the same goals as the jobs, the pipe forms against
# basenc in the same pipe form, check against reading the listing, and the
# peak memory of a small and a large conversion.
#
# Usage: bench/cli.sh <build folder>     (built with -DVORNAKE_BENCH=ON)
# RUNS (default 5), SIZE_MIB (default 256) and TMPDIR as for bench/run.sh.
set -euo pipefail

build=${1:?usage: bench/cli.sh <build folder>}
build=$(cd "$build" && pwd)
vornake=$build/vornake
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}
for tool in basenc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/cli.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vornake-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== Command line: preparing a ${size_mib} MiB random file and its listings"
head -c $((size_mib << 20)) /dev/urandom >RAND.BIN
"$vornake" tohex RAND.BIN
basenc --base16 RAND.BIN >rand.b16
head -c $((1 << 20)) RAND.BIN >SMALL.BIN

# Median wall time in seconds of $runs runs of a shell command line whose
# output file is removed, and the page cache settled, before each run.
median() {
  local output=$1 command=$2
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    rm -f "$output"
    sync
    start=$(date +%s%N)
    sh -c "$command" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  rm -f "$output"
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.3f", $1 / 1e6 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

v=$vornake
tohex_file=$(median OUT.HEX "$v tohex -o OUT.HEX RAND.BIN")
basenc_file=$(median out.b16 "basenc --base16 RAND.BIN >out.b16")
tobin_file=$(median OUT.BIN "$v tobin -o OUT.BIN RAND.HEX")
basenc_d_file=$(median out.bin "basenc --base16 -d rand.b16 >out.bin")
tohex_pipe=$(median out.hex "cat RAND.BIN | $v tohex - | cat >out.hex")
basenc_pipe=$(median out.b16 "cat RAND.BIN | basenc --base16 | cat >out.b16")
pipe_floor=$(median out.hex "cat RAND.HEX | cat >out.hex")
tobin_pipe=$(median out.bin "cat RAND.HEX | $v tobin - | cat >out.bin")
basenc_d_pipe=$(median out.bin "cat rand.b16 | basenc --base16 -d | cat >out.bin")
check=$(median none "$v check RAND.HEX")
cat_listing=$(median none "cat RAND.HEX >/dev/null")

# The results are checked once: the listing gives the file back, and the
# pipe forms write the same bytes as the file forms.
"$v" check RAND.HEX | grep -q 'CHECKSUM CORRECT$' || { echo "check: verdict wrong" >&2; exit 1; }
"$v" tobin -o BACK.BIN RAND.HEX
cmp -s <(head -c $((size_mib << 20)) BACK.BIN) RAND.BIN || { echo "tobin: not the file" >&2; exit 1; }
cmp -s <("$v" tohex - <RAND.BIN) RAND.HEX || { echo "tohex -: other bytes" >&2; exit 1; }
rm -f BACK.BIN

echo "== Command line, median wall times of $runs runs, ${size_mib} MiB"
printf '%-46s %8s s\n' "vornake tohex, file to file" "$tohex_file" "basenc --base16" "$basenc_file"
printf '  tohex / basenc %s (target at most 0.40)\n' "$(ratio "$tohex_file" "$basenc_file")"
printf '%-46s %8s s\n' "vornake tobin, file to file" "$tobin_file" "basenc --base16 -d" "$basenc_d_file"
printf '  tobin / basenc -d %s (target at most 0.15)\n' "$(ratio "$tobin_file" "$basenc_d_file")"
printf '%-46s %8s s\n' "cat in | vornake tohex - | cat >out" "$tohex_pipe" \
  "cat in | basenc --base16 | cat >out" "$basenc_pipe"
printf '  tohex / basenc, pipes %s (target at most 0.35)\n' "$(ratio "$tohex_pipe" "$basenc_pipe")"
# What the two cats alone cost for the listing's bytes: no filter in the middle does better.
printf '%-46s %8s s (%s of basenc)\n' "cat listing | cat >out (the pipes' floor)" "$pipe_floor" \
  "$(ratio "$pipe_floor" "$basenc_pipe")"
printf '%-46s %8s s\n' "cat in | vornake tobin - | cat >out" "$tobin_pipe" \
  "cat in | basenc --base16 -d | cat >out" "$basenc_d_pipe"
printf '  tobin / basenc -d, pipes %s (target at most 0.12)\n' "$(ratio "$tobin_pipe" "$basenc_d_pipe")"
printf '%-46s %8s s\n' "vornake check listing" "$check" "cat listing >/dev/null" "$cat_listing"
printf '  check / cat %s (target at most 1.6)\n' "$(ratio "$check" "$cat_listing")"

# Peak resident memory in KiB of one run.
peak() { /usr/bin/time -f %M sh -c "exec $1" 2>&1 >/dev/null | tail -1; }
echo "== Command line, peak resident memory (KiB)"
"$v" tohex SMALL.BIN
small=$(peak "$v tohex -f -o OUT.HEX SMALL.BIN")
large=$(peak "$v tohex -f -o OUT.HEX RAND.BIN")
printf 'tohex: 1 MiB %s, %s MiB %s, difference %s (target at most 1024)\n' \
  "$small" "$size_mib" "$large" $((large - small))
small=$(peak "$v tobin -f -o OUT.BIN SMALL.HEX")
large=$(peak "$v tobin -f -o OUT.BIN RAND.HEX")
printf 'tobin: 1 MiB %s, %s MiB %s, difference %s (target at most 1024)\n' \
  "$small" "$size_mib" "$large" $((large - small))
small=$(peak "$v check SMALL.HEX")
large=$(peak "$v check RAND.HEX")
printf 'check: 1 MiB %s, %s MiB %s, difference %s (target at most 1024)\n' \
  "$small" "$size_mib" "$large" $((large - small))
