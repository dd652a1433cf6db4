#!/usr/bin/env bash
# Runs CMD with a private X server (Xvfb) and a private PulseAudio server
# whose default sink is a mono 44.1 kHz null sink, then stops both and
# returns CMD's exit status. Quiet unless something goes wrong.
#
#   with-servers.sh [--sound-only] [--pipewire] [--session-bus] CMD [ARG...]
#
# --sound-only starts no X server. A test that records what the server
# plays, or restarts it, runs under a server of its own this way, even
# inside an outer with-servers.sh, so parallel suites cannot disturb it.
# --pipewire serves the sound through PipeWire and pipewire-pulse instead
# (tests/pipewire-server.sh). --session-bus runs servers and CMD on a
# private session bus, as in a desktop session; without it they have no
# session bus at all. The test command gets no display but the private X
# server. However the run ends, timed out or interrupted too, its servers
# and folder go with it (server-lib.sh).
#
# Exported for CMD:
#   DISPLAY, XDG_RUNTIME_DIR, PULSE_SERVER
#   VINDOKA_TEST_SINK    name of the null sink (record from <name>.monitor)
#   VINDOKA_PULSE_CTL    script taking start|stop|restart for the sound server
#   VINDOKA_SERVER_DIR   the private directory holding both servers' files
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/server-lib.sh"
enter_run "$0" "$@"
with_x=yes
session_bus=no
sound_ctl=$here/pulse-server.sh
options=()
dir=
on_bus=no
# Inside the session bus the script runs again, in the folder it made before.
if [ "${1:-}" = --on-bus ]; then
  on_bus=yes
  dir=$2
  shift 2
fi
while [ $# -gt 0 ]; do
  case "$1" in
    --sound-only) with_x=no; options+=("$1"); shift ;;
    --pipewire) sound_ctl=$here/pipewire-server.sh; options+=("$1"); shift ;;
    --session-bus) session_bus=yes; shift ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--sound-only] [--pipewire] [--session-bus] CMD [ARG...]" >&2
  exit 2
fi

if [ -z "$dir" ]; then
  if [ "$session_bus" = yes ] && ! command -v dbus-run-session >/dev/null; then
    echo "with-servers.sh: skipped: dbus-run-session is not installed (dbus-daemon)"
    exit 77
  fi
  # Made before the bus: the script runs again on it, in this folder.
  make_run_dir servers || exit 1
  [ "$session_bus" = no ] || exec dbus-run-session -- "$0" --on-bus "$dir" "${options[@]}" "$@"
fi
export VINDOKA_SERVER_DIR=$dir
export XDG_RUNTIME_DIR=$dir
export VINDOKA_TEST_SINK=vindoka_null
export VINDOKA_PULSE_CTL=$sound_ctl
export PULSE_SERVER=unix:$dir/pulse/native
# Clients must neither autospawn a server of their own nor look for a cookie
# in the user's home.
export PULSE_CLIENTCONFIG=$dir/client.conf
printf 'autospawn = no\ncookie-file = %s/cookie\n' "$dir" >"$PULSE_CLIENTCONFIG"

# Nothing is drawn on the user's display: the test gets the private X
# server or none. Nor does it reach the user's session bus: it has a private
# one (--session-bus) or none.
unset DISPLAY WAYLAND_DISPLAY
[ "$on_bus" = yes ] || no_session_bus "$dir"

xvfb_pid=
cleanup() {
  "$VINDOKA_PULSE_CTL" stop
  stop_children $xvfb_pid
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'stop_command 130' INT
trap 'stop_command 143' TERM

fail() {
  echo "with-servers.sh: $*" >&2
  exit 1
}

# A server that is not installed cannot be had: CTest reports the test
# skipped (77), with the reason.
need() {
  command -v "$1" >/dev/null 2>&1 && return
  echo "with-servers.sh: skipped: $1 is not installed ($2)"
  exit 77
}
[ "$with_x" = no ] || { need Xvfb xvfb; need xdpyinfo x11-utils; }
[ "$sound_ctl" != "$here/pulse-server.sh" ] || need pulseaudio pulseaudio
need pactl pulseaudio-utils

if [ "$with_x" = yes ]; then
  start_xvfb "$dir" 1920x1200 || fail "Xvfb did not start"
  export DISPLAY=$xvfb_display
  bounded "$probe_limit" xdpyinfo >/dev/null 2>"$dir/xdpyinfo.err" ||
    { cat "$dir/xvfb.log" "$dir/xdpyinfo.err" >&2; fail "Xvfb does not answer on $DISPLAY"; }
fi

"$VINDOKA_PULSE_CTL" start
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || fail "the sound server did not start"

run_command "$@"
