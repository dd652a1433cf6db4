#!/usr/bin/env bash
# Runs CMD as a native Wayland client of a private KWin (KDE's compositor)
# on a private session bus, then stops KWin and returns CMD's exit status.
# Exits 77 (skip) when KWin or a helper is not installed.
#
#   with-kwin.sh XROOTSHOT CMD [ARG...]
#
# KWin shows its output as a window on a private X server (Xvfb), composited
# in software: KWin 6 composites with OpenGL only on a GPU's render node,
# which a headless machine lacks, and then its own screenshot service is
# missing. A picture of that X server's root window is the desktop as KWin
# drew it. KWin activates windows there, and input is simulated inside the
# client while the keyboard focus is KWin's. XROOTSHOT is the screenshot
# helper (tests/support/xrootshot.cpp).
#
# Exported for CMD: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM=wayland,
#   VINDOKA_SCREENSHOT (saves the screen as PNG to $1), VINDOKA_DESKTOP=kwin
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"
enter_run "$0" "$@"

skip() {
  echo "SKIP: $*"
  exit 77
}
if [ "${1:-}" != --on-bus ]; then
  [ $# -ge 2 ] || { echo "usage: $0 XROOTSHOT CMD [ARG...]" >&2; exit 2; }
  for tool in kwin_wayland dbus-run-session Xvfb; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  # Made before the bus: the script runs again on it, in this folder.
  make_run_dir kwin || exit 1
  exec dbus-run-session -- "$0" --on-bus "$dir" "$@"
fi
dir=$2
xrootshot=$3
shift 3

# KWin writes its settings and caches into these: keep them private.
export XDG_RUNTIME_DIR=$dir HOME=$dir/home XDG_CONFIG_HOME=$dir/config
export XDG_CACHE_HOME=$dir/cache XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
# The window's cues go nowhere rather than to the user's speakers.
no_sound_server "$dir"

kwin_pid=
xvfb_pid=
cleanup() {
  stop_children $kwin_pid $xvfb_pid
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'stop_command 130' INT
trap 'stop_command 143' TERM
fail() {
  echo "with-kwin.sh: $*" >&2
  [ -f "$dir/kwin.log" ] && tail -n 30 "$dir/kwin.log" >&2
  exit 1
}

start_xvfb "$dir" 1280x800 || fail "Xvfb did not start"

# The installed binary carries a file capability that exec refuses where the
# tests run without it; a plain copy runs the same.
cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
env -u WAYLAND_DISPLAY DISPLAY="$xvfb_display" QT_QPA_PLATFORM= \
  "$dir/kwin_wayland" --x11-display "$xvfb_display" --width 1280 --height 800 \
  --socket wayland-vindoka --no-lockscreen --no-global-shortcuts --no-kactivities \
  </dev/null >"$dir/kwin.log" 2>&1 &
kwin_pid=$!
await "$kwin_pid" 200 test -S "$dir/wayland-vindoka" || fail "KWin did not start"

export WAYLAND_DISPLAY=wayland-vindoka QT_QPA_PLATFORM=wayland VINDOKA_DESKTOP=kwin
printf '#!/bin/sh\nDISPLAY=%s exec %q "$1"\n' "$xvfb_display" "$xrootshot" >"$dir/screenshot"
chmod +x "$dir/screenshot"
export VINDOKA_SCREENSHOT=$dir/screenshot
unset DISPLAY
# KWin's output is up once its window is on the X server: up to 40 s, each
# shot bounded.
deadline=$((SECONDS + 40))
while [ "$SECONDS" -lt "$deadline" ]; do
  DISPLAY=$xvfb_display bounded 10 xwininfo -root -children 2>/dev/null | grep -q '^ *1 child' &&
    bounded 10 "$VINDOKA_SCREENSHOT" "$dir/probe.png" 2>"$dir/xrootshot.log" && break
  sleep 0.2
done
[ -s "$dir/probe.png" ] || { cat "$dir/xrootshot.log" >&2; fail "KWin's output did not show"; }

run_command "$@"
