#!/usr/bin/env bash
# Installs the Debian packages that are missing for each purpose named, from
# tools/packages-PURPOSE.txt (through sudo when not root):
#   run      running the two programs and making the demo's sample video
#   build    building them
#   test     the tests, benchmarks, sanitizer and fuzz builds
#   windows  cross-building for Windows and testing under Wine
# Usage: setup.sh [PURPOSE ...] (default: run build test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(run build test)

declare -A seen=()
wanted=()
for purpose in "${purposes[@]}"; do
  list="$here/packages-$purpose.txt"
  if [ ! -f "$list" ]; then
    echo "setup.sh: no purpose '$purpose' (run, build, test or windows)" >&2
    exit 2
  fi
  while read -r p; do
    [ -n "$p" ] && [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    wanted+=("$p")
  done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list")
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# A package of another architecture (wine32:i386) needs that architecture known.
for p in "${missing[@]}"; do
  case $p in
  *:*)
    arch=${p##*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $sudo dpkg --add-architecture "$arch"
    fi
    ;;
  esac
done
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
