#!/usr/bin/env bash
# Runs a command of the project's (by default the README's test command) in a
# fresh Debian 13 (trixie) system: made from Debian's packages by mmdebstrap,
# entered with bwrap, with this work tree copied in (what git tracks and what
# it would track: nothing that is built or ignored).
#
#   tools/in-debian13.sh [--keep DIR] [-- COMMAND...]
#
# --keep DIR  makes the system in DIR, or reuses the one there, and leaves it
#             there afterwards (to look around or to run again); without it
#             the system is made in a temporary folder and removed at the end.
# COMMAND     what to run in the copy's folder; ./tools/bootstrap.sh test
#             when none is given.
#
# It must run as root (it re-runs itself through sudo otherwise): the system
# is made with chroot, and the suites in it start servers in namespaces of
# their own, which bwrap allows only with the capabilities it keeps for root.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CI "$0" "$@"
fi

keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--keep DIR] [-- COMMAND...]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || set -- ./tools/bootstrap.sh test

tools/ensure-packages.sh mmdebstrap bubblewrap </dev/null

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d /var/tmp/vindoka-debian13.XXXXXX)
  # The system holds some 2 GB once the test packages are in.
  trap 'rm -rf --one-file-system "$work"' EXIT
fi
root=$work/root

if [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf --one-file-system "$root"
  echo "Making a Debian 13 system in $root"
  # The smallest system that has apt: whatever else the project needs, its
  # own set-up must install.
  timeout 600 mmdebstrap --quiet --variant=apt trixie "$root" \
    "deb http://deb.debian.org/debian trixie main" \
    "deb http://deb.debian.org/debian trixie-updates main" \
    "deb http://deb.debian.org/debian-security trixie-security main"
fi

copy=$root/root/vindoka
rm -rf --one-file-system "$copy"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$copy"

# A system of its own: its own processes (all of them go with the command),
# its own /tmp and /dev/shm; the network and the kernel's devices are the
# host's, so that apt reaches Debian's servers. Root keeps its capabilities
# in there, so apt, dpkg and the suites' own namespaces work as on a machine.
echo "Running in Debian $(cat "$root/etc/debian_version"): $*"
status=0
bwrap --bind "$root" / --dev /dev --proc /proc \
  --perms 1777 --tmpfs /tmp --perms 1777 --tmpfs /dev/shm \
  --ro-bind /etc/resolv.conf /etc/resolv.conf \
  --unshare-pid --unshare-ipc --unshare-uts --hostname debian13 \
  --die-with-parent --cap-add ALL --clearenv \
  --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  --setenv HOME /root --setenv LANG C.UTF-8 --setenv CI "${CI:-}" \
  --chdir /root/vindoka \
  -- "$@" </dev/null || status=$?
exit "$status"
