#!/usr/bin/env bash
# Prints why each skipped test was skipped: ctest names skipped tests but does
# not show their output, where GoogleTest writes the reason.
# Usage: scripts/skip-reasons.sh BUILD_DIR (after ctest ran there)
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { number = $1; sub(/\/.*/, "", number); name = $3; reason = ""; grab = 0; next }
  # GoogleTest: "FILE:LINE: Skipped", the message, then "[  SKIPPED ] NAME".
  /: Skipped$/ { grab = 1; next }
  grab && /^\[  SKIPPED \]/ { grab = 0; next }
  grab { reason = reason (reason == "" ? "" : " ") $0; next }
  /^Skip regular expression found in output/ {
    if (!count++) print "\nWhy the skipped tests did not run:"
    printf "\t%3d - %s: %s\n", number, name, (reason == "" ? "(no reason given)" : reason)
  }
' "$log"
