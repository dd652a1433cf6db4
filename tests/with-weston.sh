#!/usr/bin/env bash
# Runs CMD as a client of a private weston (a Wayland desktop), then stops
# weston and returns CMD's exit status. Exits 77 (skip) when weston, or a
# part the chosen mode needs, is not installed.
#
#   with-weston.sh [--input] [--xwayland] CMD [ARG...]
#
# Without --input weston runs headless: it has no keyboard or mouse, so it
# never activates a window. --input runs weston's X11 backend full-screen in
# a private Xvfb instead; keys and clicks sent there with xdotool reach
# weston's seat. --xwayland adds weston's X server, and CMD then talks X11
# through it; the whole run goes into private mount and network namespaces
# with its own X sockets' folder, so that X server's sockets are nobody
# else's.
#
# Exported for CMD:
#   WAYLAND_DISPLAY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM (wayland, or xcb with
#     DISPLAY set to weston's X server under --xwayland)
#   VINDOKA_SCREENSHOT      command that saves the whole desktop as PNG to $1
#   VINDOKA_INPUT_DISPLAY   the Xvfb whose input weston reads (--input only)
#   VINDOKA_DESKTOP         "weston" or "weston-xwayland"
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/server-lib.sh"
enter_run "$0" "$@"
input=no
xwayland=no
while [ $# -gt 0 ]; do
  case "$1" in
    --input) input=yes; shift ;;
    --xwayland) xwayland=yes; shift ;;
    --in-namespace) in_namespace=yes; shift ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--input] [--xwayland] CMD [ARG...]" >&2
  exit 2
fi

skip() {
  echo "SKIP: $*"
  exit 77
}
command -v weston >/dev/null || skip "weston is not installed"
command -v weston-screenshooter >/dev/null || skip "weston-screenshooter is not installed"
if [ "$input" = yes ]; then
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  command -v xdotool >/dev/null || skip "xdotool is not installed"
fi

if [ "$xwayland" = yes ] && [ "${in_namespace:-no}" != yes ]; then
  command -v Xwayland >/dev/null || skip "Xwayland is not installed"
  flags=(--xwayland)
  [ "$input" = yes ] && flags+=(--input)
  # As root the namespaces need no user namespace; otherwise map to root in
  # one. Either way the X sockets' folder becomes a fresh tmpfs, and the
  # network namespace has abstract sockets of its own, so that X server
  # reaches no other and no other reaches it. /tmp itself stays shared, as
  # the sources and the build may lie there; weston gets one of its own
  # (below).
  userns=()
  [ "$(id -u)" -ne 0 ] && userns=(--user --map-root-user)
  unshare "${userns[@]}" --mount --net true 2>/dev/null ||
    skip "cannot make private namespaces for weston's X server"
  exec unshare "${userns[@]}" --mount --net -- bash -c \
    'mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' \
    bash "$0" --in-namespace "${flags[@]}" "$@"
fi

# Inside the namespaces this is still the process the runner started.
make_run_dir weston || exit 1
export XDG_RUNTIME_DIR=$dir
export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The window's cues go nowhere rather than to the user's speakers, and it
# has no session bus.
no_sound_server "$dir"
no_session_bus "$dir"

xvfb_pid=
weston_pid=
cleanup() {
  stop_children $weston_pid $xvfb_pid
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'stop_command 130' INT
trap 'stop_command 143' TERM
fail() {
  echo "with-weston.sh: $*" >&2
  [ -f "$dir/weston.log" ] && tail -n 30 "$dir/weston.log" >&2
  exit 1
}

# No panel, a plain ground, no screen lock, no on-screen keyboard popping
# up over the lower screen at the first key, and no fade in from black at
# start: that fade takes about 0.7 s, and a screenshot taken before it is
# over has every colour a shade too dark.
cat >"$dir/weston.ini" <<EOF
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff202040
locking=false
startup-animation=none
[input-method]
path=/bin/true
EOF

args=(--config="$dir/weston.ini" --socket=wayland-vindoka --idle-time=0 --debug
      --log="$dir/weston.log" --width=1280 --height=800)
weston=(weston)
[ "$xwayland" = yes ] && args+=(--xwayland)
if [ "$xwayland" = yes ] && [ "$VINDOKA_RUN_NS" != none ]; then
  # weston picks its X display by the lock files in /tmp, and removes a lock
  # whose process it cannot see as stale: from the run's process namespace
  # that is every other X server's. So it gets a /tmp of its own, where its
  # locks and its X sockets' files are nobody else's and go with it; clients
  # reach its X server by its abstract socket, in the run's network
  # namespace. (The run's folder is in the run's tmpfs, not in /tmp.)
  # shellcheck disable=SC2016
  weston=(unshare --mount -- sh -c \
    'mount -t tmpfs -o mode=1777 tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix && exec "$@"' sh weston)
fi
if [ "$input" = yes ]; then
  start_xvfb "$dir" 1300x820 || fail "Xvfb did not start"
  export VINDOKA_INPUT_DISPLAY=$xvfb_display
  # Without a window manager weston's output window sits at 0,0: the Xvfb
  # and the desktop share their coordinates. The Xvfb is a little larger, so
  # that the pointer can enter weston's window from outside.
  args+=(--backend=x11-backend.so --use-pixman)
  DISPLAY=$VINDOKA_INPUT_DISPLAY "${weston[@]}" "${args[@]}" </dev/null >/dev/null 2>&1 &
  weston_pid=$!
else
  args+=(--backend=headless-backend.so --use-pixman)
  env -u DISPLAY "${weston[@]}" "${args[@]}" </dev/null >/dev/null 2>&1 &
  weston_pid=$!
fi
await "$weston_pid" 100 test -S "$dir/wayland-vindoka" || fail "weston did not start"
export WAYLAND_DISPLAY=wayland-vindoka
unset DISPLAY
export QT_QPA_PLATFORM=wayland VINDOKA_DESKTOP=weston
export VINDOKA_SCREENSHOT=$here/support/weston-screenshot.sh

if [ "$xwayland" = yes ]; then
  # weston opens the X display's sockets at once and starts Xwayland on the
  # first connection.
  for _ in $(seq 100); do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" | head -n1)
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || fail "weston's X server did not come up"
  export DISPLAY=$display QT_QPA_PLATFORM=xcb VINDOKA_DESKTOP=weston-xwayland
fi

run_command "$@"
