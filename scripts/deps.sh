#!/usr/bin/env bash
# Installs the Debian packages a target needs, or names them when we cannot.
# Usage: scripts/deps.sh run|test|bench|fuzz|deb|scan
set -euo pipefail
need=(cmake g++ make pkg-config libncurses-dev)
# vornake-scan's OCR engine with its English data, and poppler for PDF pages.
scan=(libtesseract-dev tesseract-ocr-eng libleptonica-dev libpoppler-cpp-dev)
case "${1:-run}" in
  # ghostscript renders the scanner's test pages, in its own Courier (URW) and DejaVu Sans Mono.
  test) need+=(libgtest-dev libvterm-dev groff-base man-db dpkg-dev lintian
               libtesseract-dev tesseract-ocr-eng libleptonica-dev libpoppler-cpp-dev
               ghostscript fonts-dejavu-core) ;;
  bench) need+=(libbenchmark-dev xxd coreutils time strace util-linux) ;;
  fuzz) need+=(clang libclang-rt-dev libgtest-dev) ;;
  deb) need+=(dpkg-dev lintian "${scan[@]}") ;;
  scan) need+=("${scan[@]}") ;;
esac
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
