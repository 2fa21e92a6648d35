#!/usr/bin/env bash
# Installs into a temporary prefix, checks both files and the manual page,
# then removes them again with the install manifest.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
manifest="$build/install_manifest.txt"
# Keep the manifest of a real install, so `make uninstall` still works after the tests.
[ -f "$manifest" ] && cp "$manifest" "$prefix.manifest"
restore() {
  if [ -f "$prefix.manifest" ]; then mv "$prefix.manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$prefix"
}
trap restore EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/vornake" || { echo "bin/vornake missing"; exit 1; }
page="$prefix/share/man/man1/vornake.1"
test -f "$page" || { echo "share/man/man1/vornake.1 missing"; exit 1; }

completion="$prefix/share/bash-completion/completions/vornake"
test -f "$completion" || { echo "share/bash-completion/completions/vornake missing"; exit 1; }
bash -c "source '$completion' && complete -p vornake" >/dev/null

"$prefix/bin/vornake" --version | grep -q '^vornake [0-9]'

# The page renders without a single warning.
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff: $warnings"; exit 1; }
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man: $warnings"; exit 1; }
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'HEX LISTING FORMAT'
fi

# Everything the install wrote is in the manifest, so uninstall can remove it.
xargs -d '\n' rm -f < "$manifest"
[ -z "$(find "$prefix" -type f)" ] || { echo "left after uninstall:"; find "$prefix" -type f; exit 1; }
echo "install test passed"
