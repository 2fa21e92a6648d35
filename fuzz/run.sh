#!/usr/bin/env bash
# Runs each fuzz target for a while, starting from the seeds in fuzz/corpus/.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (targets: listing number keys line_editor screen diagnosis arguments engine pieces escaped_name)
# What a target finds is kept in BUILD_DIR/fuzz/corpus/<target> (so later runs go on from there),
# crashing inputs in BUILD_DIR/fuzz/artifacts/, the whole output in BUILD_DIR/fuzz/logs/.
# Replay a crash: BUILD_DIR/fuzz/<target>_fuzz BUILD_DIR/fuzz/artifacts/<target>-crash-...
set -uo pipefail
build=$(realpath -m "${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}")
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(listing number keys line_editor screen diagnosis arguments engine pieces escaped_name)

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
mkdir -p "$build/fuzz/artifacts" "$build/fuzz/logs"
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzz"
  [ -x "$binary" ] || { echo "fuzz: $binary is not built" >&2; exit 2; }
  mkdir -p "$build/fuzz/corpus/$target"
  log="$build/fuzz/logs/$target.log"
  "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/artifacts/$target-" \
    "$build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ $status -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    echo "fuzz $target: FAILED (status $status), log $log; its end:"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failures in ${failed[*]}" >&2; exit 1; }
