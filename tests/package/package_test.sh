#!/usr/bin/env bash
# Builds the Debian package from a build folder into a scratch folder, then
#   install: installs it with dpkg into a scratch root, runs the installed
#            program, removes the package and checks that nothing is left;
#   lint:    runs lintian on it, which must report no error.
# Exits 77 (skipped) when the tools it needs are missing.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR install|lint
set -euo pipefail
source_dir=$1
build=$2
mode=$3

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in dpkg dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool not found (not a Debian system)"
done
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps not found (install dpkg-dev)"
[ "$mode" = lint ] && { command -v lintian >/dev/null || skip "lintian not found"; }
# dpkg sets owners as it unpacks, so it must be (or seem to be) root.
as_root=()
if [ "$mode" = install ] && [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || skip "installing needs root or fakeroot"
  as_root=(fakeroot)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Packing must leave the manifest of a real install alone: `make uninstall` removes what it lists.
manifest_before=$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
[ "$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)" = "$manifest_before" ] ||
  fail "packing changed $build/install_manifest.txt"
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "vornake_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name $(basename "$deb")"

if [ "$mode" = lint ]; then
  status=0
  report=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  grep -v '^running with root privileges is not recommended' <<<"$report" || true
  [ $status -eq 0 ] || fail "lintian reports errors"
  echo "lintian: no errors"
  exit 0
fi

# What the package holds and what it needs.
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
expected='./usr/bin/vornake
./usr/share/bash-completion/completions/vornake
./usr/share/doc/vornake/changelog.gz
./usr/share/doc/vornake/copyright
./usr/share/man/man1/vornake.1.gz'
[ "$files" = "$expected" ] || fail "package files:"$'\n'"$files"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libtinfo6; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# A root with an empty package database of its own. The libraries the program
# needs are not installed there (so --force-depends), and it runs with the
# system's. --log keeps the system's dpkg log out of it; --path-include undoes
# any path-exclude of the system's dpkg configuration (minimal images drop
# /usr/share/doc and manual pages).
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status" "$admin/available"
export PATH=$PATH:/usr/sbin:/sbin # dpkg looks for ldconfig and start-stop-daemon
in_root() {
  "${as_root[@]}" dpkg --root="$root" --log=/dev/null --path-include='*' "$@" >>"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg $*"; }
}
status() { dpkg-query --admindir="$admin" -W -f '${Status}' vornake 2>/dev/null || true; }

in_root --force-depends --install "$deb"
[ "$(status)" = "install ok installed" ] || fail "status after install: $(status)"
installed=$(cd "$root" && find . -path ./var -prune -o -type f -print | sort)
[ "$installed" = "$expected" ] || fail "installed files:"$'\n'"$installed"
out=$("$root/usr/bin/vornake" --version) || fail "installed vornake --version failed"
grep -qF "$version" <<<"$out" || fail "installed vornake --version: $out (package $version)"
cmp -s <(gzip -dc "$root/usr/share/man/man1/vornake.1.gz") "$source_dir/doc/vornake.1" ||
  fail "the installed manual page is not doc/vornake.1"
gzip -dc "$root/usr/share/doc/vornake/changelog.gz" | head -n 1 | grep -qF "vornake ($version)" ||
  fail "changelog does not start with version $version"

in_root --remove vornake
[ -z "$(status)" ] || fail "status after remove: $(status)"
left=$(cd "$root" && find . -path ./var -prune -o ! -name . -print)
[ -z "$left" ] || fail "left after remove:"$'\n'"$left"
left=$(find "$admin/info" -name 'vornake.*')
[ -z "$left" ] || fail "left in the package database:"$'\n'"$left"
echo "package test passed: vornake $version installed, run and removed"
