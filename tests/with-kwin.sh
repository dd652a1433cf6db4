#!/usr/bin/env bash
# Runs CMD as a native Wayland client of a private KWin (KDE's compositor)
# on a private session bus, then stops KWin and returns CMD's exit status.
# Exits 77 (skip) when KWin or a helper is not installed.
#
#   with-kwin.sh KWINSHOT CMD [ARG...]
#
# KWin runs on its virtual output (its X11-window output has no OpenGL under
# Xvfb, and its screenshots need OpenGL). It has no keyboard or mouse there but
# still activates windows, so input is simulated inside the client while the
# keyboard focus is KWin's. KWINSHOT is the screenshot helper
# (tests/support/kwinshot.cpp).
#
# Exported for CMD: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM=wayland,
#   VINDOKA_SCREENSHOT (saves the screen as PNG to $1), VINDOKA_DESKTOP=kwin
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}
if [ "${1:-}" != --on-bus ]; then
  [ $# -ge 2 ] || { echo "usage: $0 KWINSHOT CMD [ARG...]" >&2; exit 2; }
  for tool in kwin_wayland dbus-run-session; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  # Made before the bus, so that its guard watches the process the runner
  # started and the bus daemon is marked as the run's.
  make_run_dir kwin || exit 1
  exec dbus-run-session -- "$0" --on-bus "$dir" "$@"
fi
dir=$2
kwinshot=$3
shift 3

# KWin writes its settings and caches into these: keep them private.
export XDG_RUNTIME_DIR=$dir HOME=$dir/home XDG_CONFIG_HOME=$dir/config
export XDG_CACHE_HOME=$dir/cache XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
# The window's cues go nowhere rather than to the user's speakers.
no_sound_server "$dir"

kwin_pid=
cleanup() {
  stop_children $kwin_pid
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

# The installed binary carries a file capability that exec refuses where the
# tests run without it; a plain copy runs the same.
cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
env -u DISPLAY -u WAYLAND_DISPLAY KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM= \
  "$dir/kwin_wayland" --virtual --width 1280 --height 800 \
  --socket wayland-vindoka --no-lockscreen --no-global-shortcuts --no-kactivities \
  </dev/null >"$dir/kwin.log" 2>&1 &
kwin_pid=$!
await "$kwin_pid" 200 test -S "$dir/wayland-vindoka" || fail "KWin did not start"

export WAYLAND_DISPLAY=wayland-vindoka QT_QPA_PLATFORM=wayland VINDOKA_DESKTOP=kwin
export VINDOKA_SCREENSHOT=$kwinshot
unset DISPLAY
# The screenshot service is up once KWin has taken its bus name: up to 40 s,
# each shot bounded.
deadline=$((SECONDS + 40))
while [ "$SECONDS" -lt "$deadline" ]; do
  bounded 10 "$kwinshot" "$dir/probe.png" 2>"$dir/kwinshot.log" && break
  sleep 0.2
done
[ -s "$dir/probe.png" ] || { cat "$dir/kwinshot.log" >&2; fail "KWin's screenshot service does not answer"; }

run_command "$@"
