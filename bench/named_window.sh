#!/usr/bin/env bash
# How long a temporary name stands beside an output that is replaced: the
# time from the link of the unnamed file under its .vornake-XXXXXX name to
# the end of its rename onto the output, as strace times the two calls, and
# the whole run's wall time. A SIGKILL in that window leaves the temporary
# file; anywhere else it leaves none.
#
# Usage: bench/named_window.sh <vornake> [MiB]   (default 496: a 1 GiB listing)
# RUNS (default 3) the runs; TMPDIR the folder for the work files (it needs
# three times the listing's size free, on the file system to be measured).
set -euo pipefail

vornake=$(realpath "${1:?usage: bench/named_window.sh <vornake> [MiB]}")
mib=${2:-496}
runs=${RUNS:-3}
command -v strace >/dev/null || { echo "bench/named_window.sh: strace is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vornake-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((mib << 20)) /dev/urandom >IN.COM
"$vornake" tohex -q -o OUT.HEX IN.COM
echo "== replacing a $(stat -c %s OUT.HEX)-byte listing on $(stat -f -c %T .)"
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  strace -f -qq -ttt -T -e trace=linkat,renameat,renameat2 -o trace \
    "$vornake" tohex -q -f -o OUT.HEX IN.COM
  end=$(date +%s.%N)
  # The link of the temporary name starts the window, the rename's end closes it.
  awk -v wall="$start $end" '
    / linkat\(.*\.vornake-/ && !opened { opened = $2 }
    / rename(at|at2)\(.*\.vornake-/ {
      took = $NF; gsub(/[<>]/, "", took); closed = took + 0; renamed = $2 + closed }
    END {
      if (!opened) { print "no temporary name was linked"; exit 1 }
      split(wall, t, " ")
      printf "run: window %.3f ms (the rename %.3f ms), whole run %.2f s\n",
             (renamed - opened) * 1000, closed * 1000, t[2] - t[1] }' trace
  sync
done
