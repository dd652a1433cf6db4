#!/usr/bin/env bash
# Runs CMD with a private X server (Xvfb) and a private PulseAudio server
# whose default sink is a mono 44.1 kHz null sink, then stops both and
# returns CMD's exit status. Quiet unless something goes wrong.
#
#   with-servers.sh [--sound-only] [--pipewire] [--session-bus] [--a11y-bus] CMD [ARG...]
#
# --sound-only starts no X server. A test that records what the server
# plays, or restarts it, runs under a server of its own this way, even
# inside an outer with-servers.sh, so parallel suites cannot disturb it.
# --pipewire serves the sound through PipeWire and pipewire-pulse instead
# (tests/pipewire-server.sh). --session-bus runs servers and CMD on a
# private session bus, as in a desktop session; without it they have no
# session bus at all. --a11y-bus adds the session bus and, on it, the
# accessibility bus, started by D-Bus activation as in a desktop session,
# and switches Qt's AT-SPI bridge on as a running screen reader does; where
# at-spi2-core is missing the run is skipped. The test command gets no
# display but the private X server. However the run ends, timed out or interrupted too, its servers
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
a11y_bus=no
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
    --a11y-bus) session_bus=yes; a11y_bus=yes; options+=("$1"); shift ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--sound-only] [--pipewire] [--session-bus] [--a11y-bus] CMD [ARG...]" >&2
  exit 2
fi

if [ -z "$dir" ]; then
  if [ "$session_bus" = yes ] && ! command -v dbus-run-session >/dev/null; then
    echo "with-servers.sh: skipped: dbus-run-session is not installed (dbus-daemon)"
    exit 77
  fi
  # Made before the bus: the script runs again on it, in this folder.
  make_run_dir servers || exit 1
  if [ "$session_bus" = yes ]; then
    # The bus daemon's messages (and those of what it activates) go to a log,
    # shown when the accessibility bus fails to start; CMD gets the real
    # stderr back on fd 3.
    exec 3>&2
    exec dbus-run-session -- "$0" --on-bus "$dir" "${options[@]}" "$@" 2>>"$dir/bus.log"
  fi
fi
[ "$on_bus" = no ] || exec 2>&3 3>&-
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
[ "$a11y_bus" = no ] || need dbus-send dbus-bin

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

if [ "$a11y_bus" = yes ]; then
  # What the bus activates gets the private display and runtime folder, so
  # that the accessibility bus's socket lies in this run's folder.
  bounded "$probe_limit" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.UpdateActivationEnvironment \
      "dict:string:string:DISPLAY,${DISPLAY:-},XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR" \
      >/dev/null 2>"$dir/probe.err" || { cat "$dir/probe.err" >&2; fail "the session bus does not answer"; }
  # Asking for its address starts the bus. Up to 10 s, each question
  # bounded: a bus that takes it and never answers is given up on too.
  deadline=$((SECONDS + 10))
  until bounded "$probe_limit" dbus-send --session --print-reply --dest=org.a11y.Bus \
          /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>"$dir/probe.err"; do
    if grep -q ServiceUnknown "$dir/probe.err"; then
      echo "with-servers.sh: skipped: the accessibility bus is not installed (at-spi2-core)"
      exit 77
    fi
    [ "$SECONDS" -lt "$deadline" ] ||
      { cat "$dir/bus.log" "$dir/probe.err" >&2; fail "the accessibility bus did not start within 10 s"; }
    sleep 0.1
  done
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi

run_command "$@"
