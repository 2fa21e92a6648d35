#!/usr/bin/env bash
# Times the two conversion jobs, run through the program's own job code, and
# the command line (vornake tohex, tobin, check) against basenc and xxd on one
# random file and against the write floor (what the kernel needs to take the
# same bytes), and measures their peak memory.
#
# Usage: bench/run.sh <build folder>     (built with -DVORNAKE_BENCH=ON)
# RUNS (default 5) runs of each command, PAIRS (default 21) the pairs of the
# rows that compare line ends (and 2 * PAIRS - 1 those of the one-file row);
# SIZE_MIB (default 256) the file size of the timed jobs; MEMORY_MIB (default
# 1024) the size of the large job of the memory rows; SMALL_FILES (default
# 10000, 0 leaves the rows out) the files of the small-file folder,
# LOOP_FILES (default 500) those of the one-process-a-file rows, LOOP_VORNAKE
# the program they run (this build's by default; LOOP_VORNAKE=build/vornake
# times the one `make` builds); BEFORE another build folder of the program
# (an earlier version, built the same way), whose command line runs in turn
# with this one's in the rows of the command line, each row then also giving
# this build / BEFORE; TMPDIR the folder for the work files (it
# needs about 15 times SIZE_MIB plus 6 times MEMORY_MIB free, and 1 GB for
# the small files).
set -euo pipefail

build=${1:?usage: bench/run.sh <build folder>}
build=$(cd "$build" && pwd)
driver=$build/bench/job_driver
vornake=$build/vornake
micro=$build/bench/vornake_listing_bench
# The program of the one-process-a-file rows.
loop_binary=$(realpath "${LOOP_VORNAKE:-$vornake}")
loop_build=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$(dirname "$loop_binary")/CMakeCache.txt" \
  2>/dev/null || true)
runs=${RUNS:-5}
pairs=${PAIRS:-21}
size_mib=${SIZE_MIB:-256}
memory_mib=${MEMORY_MIB:-1024}
small_files=${SMALL_FILES:-10000}
loop_files=${LOOP_FILES:-500}
before=""
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)/vornake
  [ -x "$before" ] || { echo "bench/run.sh: no program $before" >&2; exit 1; }
fi
# Runs the BEFORE build's command as `timed` does, when there is one.
timed_before() {
  local name=$1 mode=$2
  shift 2
  [ -n "$before" ] || return 0
  timed "$name" "$mode" "$@"
}
# this build / BEFORE for two rows timed in turn, or nothing without BEFORE.
against_before() {
  [ -n "$before" ] || return 0
  printf '  / the build before (%s) %s
' "$BEFORE" "$(paired_ratio "$1" "$2")"
}
for tool in basenc xxd dd /usr/bin/time strace taskset; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done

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
listing_bytes=$(stat -c %s RAND.HEX)
binary_bytes=$(stat -c %s RAND.BIN)

# Every timed command writes OUT.DAT. Before each run the output is removed
# (fresh) or left as the run before wrote it (existing), and the page cache
# is settled. A job and its floor take turns, run by run, so that both meet
# the same state of the machine; the other tools run in a loop of their own
# (a long run of one of them just before slows the next command down).
declare -A times
timed() {
  local name=$1 mode=$2 start end
  shift 2
  [ "$mode" = fresh ] && rm -f OUT.DAT
  sync
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  times[$name]+="$(((end - start) / 1000)) "
}
# The middle one of sorted numbers, however many there are.
middle() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
median() {
  printf '%s\n' ${times[$1]} | middle | awk '{ printf "%.3f", $1 / 1e6 }'
}
# The ratio of two commands' medians.
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
# The median of the ratios of a job's and its floor's runs, round by round:
# each pair ran back to back, so that a drift of the machine's speed cancels out.
paired_ratio() {
  paste -d ' ' <(printf '%s\n' ${times[$1]}) <(printf '%s\n' ${times[$2]}) |
    awk '{ print $1 / $2 }' | middle | awk '{ printf "%.2f", $1 }'
}
spread() {
  printf '%s\n' ${times[$1]} | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 }
    END { printf "%.3f to %.3f", lo / 1e6, hi / 1e6 }'
}
row() { printf '%-44s %8s s   (%s)\n' "$1" "$(median "$2")" "$(spread "$2")"; }

write_floor() { dd if=/dev/zero of=OUT.DAT bs=1M count="$1" iflag=count_bytes status=none; }
read_and_write_floor() { cat RAND.HEX >/dev/null && write_floor "$binary_bytes"; }

# A round first that is not counted: the commands before leave the machine
# in a state that slows the first run down.
timed warm_up fresh "$driver" b2h . RAND.BIN OUT.DAT
timed warm_up fresh write_floor "$listing_bytes"
for ((i = 0; i < runs; i++)); do
  timed b2h fresh "$driver" b2h . RAND.BIN OUT.DAT
  timed b2h_floor fresh write_floor "$listing_bytes"
done
for ((i = 0; i < runs; i++)); do
  timed b2h_basenc fresh sh -c 'basenc --base16 RAND.BIN >OUT.DAT'
  timed b2h_xxd fresh sh -c 'xxd -u -p -c 32 RAND.BIN >OUT.DAT'
done
# Replacing a listing of the same size: the file system frees its blocks.
"$driver" b2h . RAND.BIN OUT.DAT >/dev/null
for ((i = 0; i < runs; i++)); do
  timed b2h_existing existing "$driver" b2h . RAND.BIN OUT.DAT
  timed b2h_floor_existing existing write_floor "$listing_bytes"
done

timed warm_up fresh "$driver" h2b . RAND.HEX OUT.DAT
timed warm_up fresh read_and_write_floor
for ((i = 0; i < runs; i++)); do
  timed h2b fresh "$driver" h2b . RAND.HEX OUT.DAT
  timed h2b_floor fresh read_and_write_floor
done
for ((i = 0; i < runs; i++)); do
  timed h2b_basenc fresh sh -c 'basenc --base16 -d rand.b16 >OUT.DAT'
  timed h2b_xxd fresh sh -c 'xxd -r -p rand.xxd >OUT.DAT'
done
"$driver" h2b . RAND.HEX OUT.DAT >/dev/null
for ((i = 0; i < runs; i++)); do
  timed h2b_existing existing "$driver" h2b . RAND.HEX OUT.DAT
  timed h2b_floor_existing existing read_and_write_floor
done

# The command line: file to file against the same floors, in pipes against
# basenc in the same pipes (and the two cats alone), check against reading.
for ((i = 0; i < runs; i++)); do
  timed cli_tohex fresh "$vornake" tohex -q -o OUT.DAT RAND.BIN
  timed cli_tohex_floor fresh write_floor "$listing_bytes"
  timed_before cli_tohex_before fresh "$before" tohex -q -o OUT.DAT RAND.BIN
done
for ((i = 0; i < runs; i++)); do
  timed cli_tobin fresh "$vornake" tobin -q -o OUT.DAT RAND.HEX
  timed cli_tobin_floor fresh read_and_write_floor
  timed_before cli_tobin_before fresh "$before" tobin -q -o OUT.DAT RAND.HEX
done
for ((i = 0; i < runs; i++)); do
  timed cli_tohex_pipe fresh sh -c "cat RAND.BIN | '$vornake' tohex -q - | cat >OUT.DAT"
  timed basenc_pipe fresh sh -c 'cat RAND.BIN | basenc --base16 | cat >OUT.DAT'
  timed pipe_floor fresh sh -c 'cat RAND.HEX | cat >OUT.DAT'
done
for ((i = 0; i < runs; i++)); do
  timed cli_tobin_pipe fresh sh -c "cat RAND.HEX | '$vornake' tobin -q - | cat >OUT.DAT"
  timed basenc_d_pipe fresh sh -c 'cat rand.b16 | basenc --base16 -d | cat >OUT.DAT'
done
timed warm_up kept "$vornake" check -q RAND.HEX
# check is read on every core: many pairs, as its runs are short.
for ((i = 0; i < pairs; i++)); do
  timed cli_check kept "$vornake" check -q RAND.HEX
  timed cli_check_floor kept sh -c 'cat RAND.HEX >/dev/null'
  timed_before cli_check_before kept "$before" check -q RAND.HEX
  timed_before cli_check_now kept "$vornake" check -q RAND.HEX
done
# check -v against check, run by run: what the reader finds costs at most as much again.
for ((i = 0; i < pairs; i++)); do
  timed cli_check_verbose kept "$vornake" check -q -v RAND.HEX
  timed cli_check_plain kept "$vornake" check -q RAND.HEX
  timed_before cli_check_verbose_before kept "$before" check -q -v RAND.HEX
  timed_before cli_check_verbose_now kept "$vornake" check -q -v RAND.HEX
done
# The same on two cores: no slower than before there.
for ((i = 0; i < pairs; i++)); do
  timed cli_check_two kept taskset -c 0,1 "$vornake" check -q RAND.HEX
  timed cli_check_floor_two kept taskset -c 0,1 sh -c 'cat RAND.HEX >/dev/null'
  timed_before cli_check_two_before kept taskset -c 0,1 "$before" check -q RAND.HEX
  timed_before cli_check_two_now kept taskset -c 0,1 "$vornake" check -q RAND.HEX
done
# The same listing saved with LF alone and with CR alone, each against it with
# CR LF, pair by pair. All three are written the same way (tr, then dd in
# pieces of 1 MiB): how a file was written decides how the page cache holds
# it, and that alone can double check's time.
for end in crlf lf cr; do
  case $end in crlf) drop='\000' ;; lf) drop='\r' ;; cr) drop='\n' ;; esac
  tr -d "$drop" <RAND.HEX | dd of="$end.HEX" bs=1M iflag=fullblock status=none
done
timed warm_up kept "$vornake" check -q lf.HEX
for ((i = 0; i < pairs; i++)); do
  for end in lf cr; do
    timed "check_$end" kept "$vornake" check -q "$end.HEX"
    timed "check_${end}_crlf" kept "$vornake" check -q crlf.HEX
  done
  timed check_verbose_lf kept "$vornake" check -q -v lf.HEX
  timed check_plain_lf kept "$vornake" check -q lf.HEX
done
for ((i = 0; i < pairs; i++)); do
  for end in lf cr; do
    timed "tobin_$end" fresh "$vornake" tobin -q -o OUT.DAT "$end.HEX"
    timed "tobin_${end}_crlf" fresh "$vornake" tobin -q -o OUT.DAT crlf.HEX
  done
done
# Every line end gives the file's bytes and a checksum that agrees, and no finding.
for end in crlf lf cr; do
  rm -f OUT.DAT
  "$vornake" tobin -q -o OUT.DAT "$end.HEX" && cmp -s OUT.DAT RAND.BIN ||
    { echo "vornake tobin: $end line ends give other bytes" >&2; exit 1; }
  [ "$("$vornake" check -v "$end.HEX")" = "$end.HEX: CHECKSUM CORRECT" ] ||
    { echo "vornake check -v: $end line ends read otherwise" >&2; exit 1; }
done
rm -f crlf.HEX lf.HEX cr.HEX
# The listing with line sums (tohex --line-sums) against the same listing
# without them, both written alike by dd, pair by pair: checking each line
# against its sum costs check at most a fifth more.
"$vornake" tohex -q --line-sums -o SUMS.TMP RAND.BIN
dd if=SUMS.TMP of=sums.HEX bs=1M iflag=fullblock status=none
dd if=RAND.HEX of=plain.HEX bs=1M iflag=fullblock status=none
rm -f SUMS.TMP
timed warm_up kept "$vornake" check -q sums.HEX
for ((i = 0; i < pairs; i++)); do
  timed check_sums kept "$vornake" check -q sums.HEX
  timed check_no_sums kept "$vornake" check -q plain.HEX
done
[ "$("$vornake" check -v sums.HEX)" = "sums.HEX: CHECKSUM CORRECT" ] ||
  { echo "vornake check -v: a finding on a listing with line sums" >&2; exit 1; }
rm -f OUT.DAT
"$vornake" tobin -q -o OUT.DAT sums.HEX && cmp -s OUT.DAT RAND.BIN ||
  { echo "vornake tobin: line sums give other bytes" >&2; exit 1; }
rm -f sums.HEX plain.HEX OUT.DAT

# The command line writes the jobs' bytes, in files and in pipes.
"$vornake" tohex -q -o CLI.HEX RAND.BIN && cmp -s CLI.HEX RAND.HEX ||
  { echo "vornake tohex: not the job's listing" >&2; exit 1; }
cmp -s <("$vornake" tohex -q - <RAND.BIN) RAND.HEX || { echo "vornake tohex -: other bytes" >&2; exit 1; }
"$vornake" check RAND.HEX | grep -q 'CHECKSUM CORRECT$' || { echo "vornake check: verdict wrong" >&2; exit 1; }
[ "$("$vornake" check -v RAND.HEX)" = "RAND.HEX: CHECKSUM CORRECT" ] ||
  { echo "vornake check -v: a finding on a written listing" >&2; exit 1; }
rm -f CLI.HEX

# The jobs' results are checked once: the listing decodes to the file itself.
"$driver" h2b . RAND.HEX BACK.BIN | grep -q 'CHECKSUM CORRECT' || { echo "checksum verdict wrong" >&2; exit 1; }
cmp -s BACK.BIN RAND.BIN || { echo "hex to binary did not give the file back" >&2; exit 1; }
rm -f BACK.BIN OUT.DAT rand.b16 rand.xxd

echo "== Median wall times of $runs runs, ${size_mib} MiB, fresh output, page cache settled;"
echo "   (fastest to slowest run); job / floor: the median of the ratios of runs made back to back"
row "binary to hex (job)" b2h
row "write floor: dd if=/dev/zero bs=1M, $((listing_bytes >> 20)) MiB" b2h_floor
row "basenc --base16" b2h_basenc
row "xxd -u -p -c 32" b2h_xxd
printf '  job / basenc %s (goal at most 0.25), job / floor %s (goal at most 1.4), job / xxd %s\n' \
  "$(ratio b2h b2h_basenc)" "$(paired_ratio b2h b2h_floor)" "$(ratio b2h b2h_xxd)"
row "hex to binary (job)" h2b
row "floor: cat listing >/dev/null + dd, $((binary_bytes >> 20)) MiB" h2b_floor
row "basenc --base16 -d" h2b_basenc
row "xxd -r -p" h2b_xxd
printf '  job / basenc -d %s (goal at most 0.10), job / floor %s (goal at most 1.4), job / xxd -r %s\n' \
  "$(ratio h2b h2b_basenc)" "$(paired_ratio h2b h2b_floor)" "$(ratio h2b h2b_xxd)"
echo "== The same, replacing an output file of the same size"
row "binary to hex (job), output exists" b2h_existing
row "write floor, output exists" b2h_floor_existing
printf '  job / floor %s\n' "$(paired_ratio b2h_existing b2h_floor_existing)"
row "hex to binary (job), output exists" h2b_existing
row "floor, output exists" h2b_floor_existing
printf '  job / floor %s\n' "$(paired_ratio h2b_existing h2b_floor_existing)"

echo "== The command line, the same file, fresh output, page cache settled"
row "vornake tohex, file to file" cli_tohex
row "write floor" cli_tohex_floor
printf '  tohex / basenc %s (goal at most 0.25), tohex / floor %s (goal at most 1.15)\n' \
  "$(ratio cli_tohex b2h_basenc)" "$(paired_ratio cli_tohex cli_tohex_floor)"
against_before cli_tohex cli_tohex_before
row "vornake tobin, file to file" cli_tobin
row "floor" cli_tobin_floor
printf '  tobin / basenc -d %s (goal at most 0.10), tobin / floor %s (goal at most 1.4)\n' \
  "$(ratio cli_tobin h2b_basenc)" "$(paired_ratio cli_tobin cli_tobin_floor)"
against_before cli_tobin cli_tobin_before
row "cat in | vornake tohex - | cat >out" cli_tohex_pipe
row "cat in | basenc --base16 | cat >out" basenc_pipe
row "cat listing | cat >out (no filter between)" pipe_floor
printf '  tohex / basenc, pipes %s (goal at most 0.35); the two cats alone / basenc %s\n' \
  "$(paired_ratio cli_tohex_pipe basenc_pipe)" "$(paired_ratio pipe_floor basenc_pipe)"
row "cat in | vornake tobin - | cat >out" cli_tobin_pipe
row "cat in | basenc --base16 -d | cat >out" basenc_d_pipe
printf '  tobin / basenc -d, pipes %s (goal at most 0.12)\n' \
  "$(paired_ratio cli_tobin_pipe basenc_d_pipe)"
row "vornake check listing ($pairs pairs)" cli_check
row "cat listing >/dev/null" cli_check_floor
printf '  check / cat %s (goal at most 1.0, moonshot 0.5)\n' "$(paired_ratio cli_check cli_check_floor)"
against_before cli_check_now cli_check_before
row "vornake check -v listing" cli_check_verbose
printf '  check -v / check %s (goal at most 2)\n' "$(paired_ratio cli_check_verbose cli_check_plain)"
against_before cli_check_verbose_now cli_check_verbose_before
row "vornake check listing, on 2 cores (taskset -c 0,1)" cli_check_two
row "cat listing >/dev/null, on 2 cores" cli_check_floor_two
printf '  check / cat on 2 cores %s\n' "$(paired_ratio cli_check_two cli_check_floor_two)"
against_before cli_check_two_now cli_check_two_before

echo "== The same listing with LF alone and with CR alone against it with CR LF, all three"
echo "   written by tr | dd; $pairs pairs run in turn, medians, and the median of the pairs' ratios"
for end in lf cr; do
  name=$(echo "$end" | tr a-z A-Z)
  row "vornake check, $name line ends" "check_$end"
  row "vornake check, CR LF line ends" "check_${end}_crlf"
  printf '  %s / CR LF %s (goal at most 1.2)\n' "$name" "$(paired_ratio "check_$end" "check_${end}_crlf")"
done
row "vornake check -v, LF line ends" check_verbose_lf
printf '  check -v / check, LF line ends %s (goal at most 2)\n' \
  "$(paired_ratio check_verbose_lf check_plain_lf)"
echo "== The listing with line sums (tohex --line-sums) against it without, both written by dd;"
echo "   $pairs pairs run in turn, medians, and the median of the pairs' ratios"
row "vornake check, with line sums" check_sums
row "vornake check, the same listing without" check_no_sums
printf '  with sums / without %s (goal at most 1.2)\n' "$(paired_ratio check_sums check_no_sums)"
for end in lf cr; do
  name=$(echo "$end" | tr a-z A-Z)
  row "vornake tobin, file to file, $name line ends" "tobin_$end"
  row "vornake tobin, file to file, CR LF line ends" "tobin_${end}_crlf"
  printf '  %s / CR LF %s (goal at most 1.2); the same bytes out\n' "$name" \
    "$(paired_ratio "tobin_$end" "tobin_${end}_crlf")"
done

# Peak resident memory in KiB of one run.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "== Peak resident memory (KiB), a 1 MiB job against a ${memory_mib} MiB job"
head -c $((1 << 20)) RAND.BIN >SMALL.BIN
"$driver" b2h . SMALL.BIN SMALL.HEX >/dev/null
rm -f RAND.BIN
mv RAND.HEX MIDDLE.HEX  # for the check rows of two lengths read in pieces
head -c $((memory_mib << 20)) /dev/urandom >LARGE.BIN
small=$(peak "$driver" b2h . SMALL.BIN OUT.HEX)
large=$(peak "$driver" b2h . LARGE.BIN LARGE.HEX)
printf 'b2h: 1 MiB job %s, %s MiB job %s, difference %s (goal at most 1024)\n' \
  "$small" "$memory_mib" "$large" $((large - small))
rm -f OUT.HEX
small=$(peak "$driver" h2b . SMALL.HEX OUT.BIN)
large=$(peak "$driver" h2b . LARGE.HEX OUT.BIN)
printf 'h2b: 1 MiB job %s, %s MiB job %s, difference %s (goal at most 1024)\n' \
  "$small" "$memory_mib" "$large" $((large - small))
# A listing of 8 MiB or more is checked in pieces: beside what one reading in
# turn holds, a buffer of 128 KiB for each kept thread (one fewer than the
# cores, at most 15) and for the reading, and the mapped pages the reading
# reads itself, let go 2 MiB at a time; the rows below give that bound.
pieced_threads=$(($(nproc) - 1 > 15 ? 15 : $(nproc) - 1))
declare -A goal_of=(
  [tohex]="goal at most 1024" [tobin]="goal at most 1024"
  [check]="information; read in pieces, beside one reading's: 128 KiB for each of $pieced_threads kept threads and the reading and 2 MiB of mapped pages, about $(((pieced_threads + 1) * 128 + 2048))"
)
for command in tohex tobin check; do
  case $command in
    tohex) on_small=(SMALL.BIN) on_large=(LARGE.BIN) ;;
    *) on_small=(SMALL.HEX) on_large=(LARGE.HEX) ;;
  esac
  [ $command = check ] || { on_small=(-f -o OUT.DAT "${on_small[@]}") on_large=(-f -o OUT.DAT "${on_large[@]}"); }
  small=$(peak "$vornake" $command -q "${on_small[@]}")
  large=$(peak "$vornake" $command -q "${on_large[@]}")
  printf 'vornake %s: 1 MiB %s, %s MiB %s, difference %s (%s)\n' \
    $command "$small" "$memory_mib" "$large" $((large - small)) "${goal_of[$command]}"
  rm -f OUT.DAT
done
small=$(peak "$vornake" check -q -v SMALL.HEX)
large=$(peak "$vornake" check -q -v LARGE.HEX)
printf 'vornake check -v: 1 MiB %s, %s MiB %s, difference %s (%s)\n' \
  "$small" "$memory_mib" "$large" $((large - small)) "${goal_of[check]}"
# Read in pieces, a listing holds what the pieces in flight need, whatever its
# length: the ${size_mib} MiB file's listing against the ${memory_mib} MiB
# file's, RUNS runs of each in turn, the medians.
declare -A peaks
for ((i = 0; i < runs; i++)); do
  for depth in plain verbose; do
    flags=(-q)
    [ $depth = verbose ] && flags=(-q -v)
    peaks[${depth}_middle]+="$(peak "$vornake" check "${flags[@]}" MIDDLE.HEX) "
    peaks[${depth}_large]+="$(peak "$vornake" check "${flags[@]}" LARGE.HEX) "
  done
done
for depth in plain verbose; do
  middle_peak=$(printf '%s\n' ${peaks[${depth}_middle]} | middle)
  large_peak=$(printf '%s\n' ${peaks[${depth}_large]} | middle)
  printf 'vornake check%s, read in pieces: %s MiB %s, %s MiB %s, difference %s (goal at most 1024)\n' \
    "$([ $depth = verbose ] && echo ' -v')" "$size_mib" "$middle_peak" "$memory_mib" "$large_peak" \
    $((large_peak - middle_peak))
done
rm -f MIDDLE.HEX

((small_files > 0)) || exit 0

# --- Small files: a folder of programs of a few KiB each, in one command and
# one process a file. Every command of a pair runs in turn with the other,
# the page cache settled (sync) and its outputs removed before each run.
rm -f SMALL.BIN SMALL.HEX LARGE.BIN LARGE.HEX
mkdir -p small/src small/tohex small/tobin small/loop small/out
small_bytes=$("$build/bench/make_files" small/src "$small_files" 100 30000 16)
(cd small/src && "$vornake" tohex -q *.COM)
mkdir small/lst
find small/src -name '*.HEX' -exec mv -t small/lst {} +
listing_total=$(du -sb --apparent-size small/lst | cut -f1)
find small/src -name '*.COM' -exec cp -t small/tohex {} +
find small/lst -name '*.HEX' -exec cp -t small/tobin {} +
sources=(small/src/*.COM)
cp -t small/loop "${sources[@]:0:loop_files}"
"$build/bench/make_files" . 1 18000 18000 18 >/dev/null  # F00000.COM, 18,000 bytes

# Runs `clean`, then times the command as `timed` does (sync first).
timed_after() {
  local clean=$1
  shift
  eval "$clean"
  timed "$@"
}
# Each in its folder, as a user types it there.
small_tohex() { (cd small/tohex && "$vornake" tohex -q *.COM); }
small_check() { (cd small/lst && "$vornake" check -q *.HEX); }
small_cat() { (cd small/lst && cat *.HEX >/dev/null); }
small_tobin() { (cd small/tobin && "$vornake" tobin -q *.HEX); }
small_tohex_before() { (cd small/tohex && "$before" tohex -q *.COM); }
small_check_before() { (cd small/lst && "$before" check -q *.HEX); }
small_tobin_before() { (cd small/tobin && "$before" tobin -q *.HEX); }
# One process a file, as a script runs it: FILE converted by vornake and by
# basenc in turn, into OUT.HEX and OUT.B16, each process timed alone by the
# shell's own clock (no process started to read it); basenc first when the
# third argument is 1. The times go to times[$4] and times[$5] in
# microseconds, one pair each call.
one_pair() {
  local f=$1 out=$2 basenc_first=$3 a b c
  if ((basenc_first)); then
    a=${EPOCHREALTIME//[.,]/}
    basenc --base16 -w64 "$f" >"$out.B16"
    b=${EPOCHREALTIME//[.,]/}
    "$loop_binary" tohex -q -o "$out.HEX" "$f"
    c=${EPOCHREALTIME//[.,]/}
    times[$5]+="$((b - a)) " times[$4]+="$((c - b)) "
  else
    a=${EPOCHREALTIME//[.,]/}
    "$loop_binary" tohex -q -o "$out.HEX" "$f"
    b=${EPOCHREALTIME//[.,]/}
    basenc --base16 -w64 "$f" >"$out.B16"
    c=${EPOCHREALTIME//[.,]/}
    times[$4]+="$((b - a)) " times[$5]+="$((c - b)) "
  fi
}
# A median of microseconds in milliseconds, and the sum in seconds.
median_ms() { printf '%s\n' ${times[$1]} | middle | awk '{ printf "%.2f", $1 / 1e3 }'; }
total_s() { printf '%s\n' ${times[$1]} | awk '{ t += $1 } END { printf "%.3f", t / 1e6 }'; }
clean_tohex="find small/tohex -name '*.HEX' -delete"
clean_tobin="find small/tobin \( -name '*.COM' -o -name '*.EXE' \) -delete"
clean_out="rm -rf small/out small/copy && mkdir small/out"

timed_after "$clean_tohex" warm_up kept small_tohex
timed_after "$clean_out" warm_up kept cp -r small/lst small/copy
for ((i = 0; i < runs; i++)); do
  timed_after "$clean_tohex" small_tohex kept small_tohex
  timed_after "$clean_out" small_tohex_floor kept cp -r small/lst small/copy
  timed_after "$clean_out" small_tohex_renamed kept "$build/bench/copy_renamed" small/lst small/copy
  [ -z "$before" ] || timed_after "$clean_tohex" small_tohex_before kept small_tohex_before
done
# The listings tohex made are the ones made before.
[ "$(cat small/tohex/*.HEX | md5sum)" = "$(cat small/lst/*.HEX | md5sum)" ] ||
  { echo "vornake tohex on the folder: other listings" >&2; exit 1; }
timed warm_up kept small_check
for ((i = 0; i < runs; i++)); do
  timed small_check kept small_check
  timed small_check_floor kept small_cat
  timed_before small_check_before kept small_check_before
done
timed_after "$clean_tobin" warm_up kept small_tobin
for ((i = 0; i < runs; i++)); do
  timed_after "$clean_tobin" small_tobin kept small_tobin
  timed_after "$clean_out" small_tobin_floor kept cp -r small/src small/copy
  timed_after "$clean_out" small_tobin_renamed kept "$build/bench/copy_renamed" small/src small/copy
  [ -z "$before" ] || timed_after "$clean_tobin" small_tobin_before kept small_tobin_before
done
# Each file a pair, which of the two goes first changing from file to file;
# a round first that is not counted. (A loop of all the vornakes, then one of
# all the basencs, gives vornake some 20 % less than this: a program run many
# times in a row finds more of itself warm than one run between others, as a
# script runs it.)
for round in warm_up counted; do
  eval "$clean_out"
  sync
  i=0
  for f in small/loop/*.COM; do
    i=$((i + 1))
    one_pair "$f" "small/out/$i" $((i % 2)) "loop_vornake_$round" "loop_basenc_$round"
  done
done
cmp -s small/out/1.HEX <("$vornake" tohex -q - <"${sources[0]}") ||
  { echo "vornake tohex -o: other bytes" >&2; exit 1; }
# One file many times, the same way.
file_pairs=$((2 * pairs - 1))
for ((i = 0; i < file_pairs; i++)); do
  rm -f ONE.HEX ONE.B16
  one_pair F00000.COM ONE $((i % 2)) one_vornake one_basenc
done
# And against the build before, the same way, which goes first changing.
one_process() {
  local name=$1 a b
  shift
  a=${EPOCHREALTIME//[.,]/}
  "$@"
  b=${EPOCHREALTIME//[.,]/}
  times[$name]+="$((b - a)) "
}
if [ -n "$before" ]; then
  for ((i = 0; i < file_pairs; i++)); do
    rm -f ONE.HEX
    if ((i % 2)); then
      one_process one_before "$before" tohex -q -o ONE.HEX F00000.COM
      rm -f ONE.HEX
      one_process one_now "$loop_binary" tohex -q -o ONE.HEX F00000.COM
    else
      one_process one_now "$loop_binary" tohex -q -o ONE.HEX F00000.COM
      rm -f ONE.HEX
      one_process one_before "$before" tohex -q -o ONE.HEX F00000.COM
    fi
  done
fi
rm -f ONE.HEX ONE.B16
# What one process costs the kernel: its system calls (strace -c -f) and page
# faults (GNU time), on the same file.
calls() { strace -c -f -o CALLS.TXT "$@" >/dev/null && awk '$NF == "total" { print $(NF - 2) }' CALLS.TXT; }
faults() { /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -1; }
calls_vornake=$(calls "$loop_binary" tohex -q -f -o ONE.HEX F00000.COM)
calls_basenc=$(calls basenc --base16 -w64 F00000.COM)
faults_vornake=$(faults "$loop_binary" tohex -q -f -o ONE.HEX F00000.COM)
faults_basenc=$(faults basenc --base16 -w64 F00000.COM)
if [ -n "$before" ]; then
  calls_before=$(calls "$before" tohex -q -f -o ONE.HEX F00000.COM)
  faults_before=$(faults "$before" tohex -q -f -o ONE.HEX F00000.COM)
fi
rm -f ONE.HEX CALLS.TXT

echo "== Small files: $small_files files of 100 to 30,000 bytes ($((small_bytes / 1000000)) MB) in one folder,"
echo "   median wall times of $runs runs, outputs removed and the page cache settled before each;"
echo "   / floor: the median of the ratios of runs made back to back"
row "vornake tohex -q *.COM" small_tohex
row "cp -r of the listings ($((listing_total / 1000000)) MB)" small_tohex_floor
row "cp, each file renamed from a temporary" small_tohex_renamed
printf '  tohex / cp -r %s (goal at most 1.1); tohex / renamed copy %s; renamed copy / cp -r %s\n' \
  "$(paired_ratio small_tohex small_tohex_floor)" "$(paired_ratio small_tohex small_tohex_renamed)" \
  "$(paired_ratio small_tohex_renamed small_tohex_floor)"
against_before small_tohex small_tohex_before
row "vornake check -q *.HEX" small_check
row "cat *.HEX >/dev/null" small_check_floor
printf '  check / cat %s (goal at most 0.65)\n' "$(paired_ratio small_check small_check_floor)"
against_before small_check small_check_before
row "vornake tobin -q *.HEX" small_tobin
row "cp -r of the binaries" small_tobin_floor
row "cp, each file renamed from a temporary" small_tobin_renamed
printf '  tobin / cp -r %s (goal at most 1.2); tobin / renamed copy %s; renamed copy / cp -r %s\n' \
  "$(paired_ratio small_tobin small_tobin_floor)" "$(paired_ratio small_tobin small_tobin_renamed)" \
  "$(paired_ratio small_tobin_renamed small_tobin_floor)"
against_before small_tobin small_tobin_before
echo "== One process a file, as a script runs it: each of $loop_files files converted by"
echo "   vornake and by basenc in turn, each process timed alone, OUT a new name each time;"
echo "   $loop_binary (build type ${loop_build:-unknown})"
for tool in vornake basenc; do
  case $tool in
    vornake) what="vornake tohex -q -o OUT FILE" ;;
    *) what="basenc --base16 -w64 FILE >OUT" ;;
  esac
  printf '%-44s %8s ms a file (median), %s s in all\n' "$what" "$(median_ms "loop_${tool}_counted")" \
    "$(total_s "loop_${tool}_counted")"
done
printf '  vornake / basenc %s, the median of the ratios of the %s pairs (goal at most 1.0)\n' \
  "$(paired_ratio loop_vornake_counted loop_basenc_counted)" "$loop_files"
printf '  one 18,000-byte file, %s pairs: vornake %s ms, basenc %s ms (medians), vornake / basenc %s\n' \
  "$file_pairs" "$(median_ms one_vornake)" "$(median_ms one_basenc)" \
  "$(paired_ratio one_vornake one_basenc)"
if [ -n "$before" ]; then
  printf '  the same file, %s pairs: this build %s ms, the build before %s ms, / the build before %s\n' \
    "$file_pairs" "$(median_ms one_now)" "$(median_ms one_before)" "$(paired_ratio one_now one_before)"
fi
printf 'System calls (strace -c -f) of one process on that file: vornake %s, basenc %s%s\n' \
  "$calls_vornake" "$calls_basenc" "${calls_before:+, the build before $calls_before}"
printf 'Page faults (GNU time %%R): vornake %s, basenc %s%s\n' \
  "$faults_vornake" "$faults_basenc" "${faults_before:+, the build before $faults_before}"
small=$(peak "$vornake" tohex -q -f -o OUT.HEX F00000.COM)
version=$(peak "$vornake" --version)
printf 'Peak memory (KiB): vornake tohex on one 18,000-byte file %s, vornake --version %s, difference %s (goal at most 1024)\n' \
  "$small" "$version" $((small - version))
