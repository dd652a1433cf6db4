#!/usr/bin/env bash
# Installs the built vindoka .deb with apt (which brings in what it depends
# on), starts the installed /usr/bin/vindoka on an X server of its own,
# waits for its window, then stops it and removes every package the install
# added. It changes the machine, so it runs only on CI (CI=true); elsewhere it
# exits 77, which CTest reports as skipped.
#
#   deb-install-test.sh DEB_DIR
set -uo pipefail

skip=77
if [ "${CI:-}" != true ]; then
  echo "skipped: installs a package system-wide, so it runs only with CI=true"
  exit $skip
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 DEB_DIR" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
servers=$here/../with-servers.sh
# It gets an X server and a sound server of its own, never a desktop's.
if [ -z "${VINDOKA_DEB_TEST_SERVERS:-}" ]; then
  export VINDOKA_DEB_TEST_SERVERS=1
  exec "$servers" "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

shopt -s nullglob
debs=("$1"/vindoka_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one vindoka_*.deb in $1, found ${#debs[@]}"
deb=$(realpath "${debs[0]}")

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo -n"
fi
export DEBIAN_FRONTEND=noninteractive

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort
}

if dpkg-query -W -f='${db:Status-Abbrev}' vindoka 2>/dev/null | grep -q '^.i'; then
  fail "vindoka is already installed; this test would replace and then remove it"
fi

before=$(mktemp)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
  fi
  # Whatever apt added for the package goes again with it.
  mapfile -t added < <(comm -13 "$before" <(installed_packages))
  if [ ${#added[@]} -gt 0 ]; then
    $sudo apt-get remove -y -qq "${added[@]}" >/dev/null ||
      echo "FAIL: could not remove ${added[*]}" >&2
  fi
  rm -f "$before"
}
trap cleanup EXIT

installed_packages >"$before"
$sudo apt-get install -y -qq "$deb" || fail "apt-get install $deb failed"

[ -x /usr/bin/vindoka ] || fail "/usr/bin/vindoka is not installed"
for f in /usr/share/applications/hu.vindoka.Vindoka.desktop \
         /usr/share/metainfo/hu.vindoka.Vindoka.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/hu.vindoka.Vindoka.svg; do
  [ -f "$f" ] || fail "$f is not installed"
done

# It plays its greeting on the test run's sound server; the suites that
# record what is heard have servers of their own.
/usr/bin/vindoka >vindoka-installed.log 2>&1 &
app_pid=$!

# Its main window, shown and titled, owned by this very process.
window=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$app_pid" --name '^Vindóka$' | head -n1)
if [ -z "$window" ]; then
  cat vindoka-installed.log >&2
  fail "no visible window titled Vindóka appeared within 30 s"
fi
# A message box would carry the same title; the main window is a normal,
# not a transient, window.
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_NORMAL ||
  fail "window $window is not a normal top-level window"
xprop -id "$window" WM_TRANSIENT_FOR | grep -q 'not found' ||
  fail "window $window is a transient (dialog) window"
kill -0 "$app_pid" 2>/dev/null || fail "vindoka quit after showing its window"
echo "installed vindoka showed window $window: $(xdotool getwindowname "$window")"
