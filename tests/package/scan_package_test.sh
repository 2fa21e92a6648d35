#!/usr/bin/env bash
# Builds the vornake-scan package from a build folder into a scratch folder
# and checks what it holds, what it depends on, and that lintian reports no
# error. Exits 77 (skipped) when the tools it needs are missing.
# Usage: scan_package_test.sh BUILD_DIR
set -euo pipefail
build=$1

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || skip "$tool not found (install dpkg-dev and lintian)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackScanConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "vornake-scan_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name $(basename "$deb")"

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
expected='./usr/bin/vornake-scan
./usr/share/doc/vornake-scan/changelog.gz
./usr/share/doc/vornake-scan/copyright
./usr/share/man/man1/vornake-scan.1.gz'
[ "$files" = "$expected" ] || fail "package files:"$'\n'"$files"
depends=$(dpkg-deb -f "$deb" Depends)
for need in "vornake (= $version)" tesseract-ocr-eng libtesseract5 liblept5 libpoppler-cpp0v5; do
  grep -Fq "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

status=0
report=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges is not recommended' <<<"$report" || true
[ $status -eq 0 ] || fail "lintian reports errors"
echo "vornake-scan package: files, Depends and lintian as expected"
