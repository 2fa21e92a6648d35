#!/usr/bin/env bash
# Holds every layer's includes to its library's links: a file under src/X/
# may include "Y/..." only when vornake_X links vornake_Y (directly or
# through another layer). The links are read from the top CMakeLists.txt.
#
#   layers_test.sh SOURCE_DIR           checks the tree
#   layers_test.sh SOURCE_DIR --self    also plants a stray include in a copy
#                                       and expects the check to catch it
set -euo pipefail
root=${1:?usage: layers_test.sh SOURCE_DIR [--self]}

check() {
  local tree=$1
  # "layer: linked layers" from each target_link_libraries(vornake_X ...) line;
  # the terminal backend is console's own library.
  declare -A direct=()
  while read -r line; do
    local name rest
    name=$(sed -E 's/^target_link_libraries\(vornake_([a-z]+) .*/\1/' <<<"$line")
    rest=$(sed -E 's/^target_link_libraries\(vornake_[a-z]+ (PUBLIC|PRIVATE|INTERFACE)? ?//; s/\).*$//' <<<"$line")
    for dep in $rest; do
      [[ $dep == vornake_* ]] && direct[$name]+=" ${dep#vornake_}"
    done
  done < <(grep -E '^target_link_libraries\(vornake_[a-z]+ ' "$tree/CMakeLists.txt")

  reach() { # every layer that $1 reaches, itself included
    local -A seen=()
    local queue=("$1")
    while ((${#queue[@]})); do
      local l=${queue[0]}
      queue=("${queue[@]:1}")
      [[ -n ${seen[$l]:-} ]] && continue
      seen[$l]=1
      for d in ${direct[$l]:-}; do queue+=("$d"); done
    done
    echo "${!seen[@]}"
  }

  local status=0
  for dir in "$tree"/src/*/; do
    local layer
    layer=$(basename "$dir")
    local allowed=" $(reach "$layer") "
    while IFS=: read -r file lineno include; do
      local target
      target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$include")
      [[ -d $tree/src/$target ]] || continue
      if [[ $allowed != *" $target "* ]]; then
        echo "${file#"$tree"/}:$lineno: includes $target/, which vornake_$layer does not link"
        status=1
      fi
    done < <(grep -nE '^#include "[a-z_]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null |
      grep -vE '/main\.cpp:' || true)
  done
  return $status
}

check "$root"

if [[ ${2:-} == --self ]]; then
  # Two planted faults, each in a fresh copy: a screen include below the
  # screen, and a room that moves bytes reaching up to the host's files.
  plant() {
    local file=$1 include=$2 scratch
    scratch=$(mktemp -d)
    cp -r "$root/src" "$root/CMakeLists.txt" "$scratch/"
    echo "#include \"$include\"" >>"$scratch/src/$file"
    if check "$scratch" >/dev/null; then
      rm -rf "$scratch"
      echo "a stray include of $include in src/$file went unnoticed"
      exit 1
    fi
    rm -rf "$scratch"
  }
  plant files/drives.cpp console/screen.h
  plant io/read_ahead.cpp host/host_folder.h
fi
