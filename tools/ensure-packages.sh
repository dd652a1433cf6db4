#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing (through sudo
# when not root). Quiet when nothing is missing.
#   ensure-packages.sh [--missing] PACKAGE...
# --missing only lists the missing ones, a line each, and installs nothing.
set -euo pipefail
list_only=0
[ "${1:-}" = --missing ] && { list_only=1; shift; }
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$list_only" -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt run (an unattended upgrade, a parallel set-up)
# instead of failing on its lock.
lock=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
