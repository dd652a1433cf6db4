#!/usr/bin/env bash
# Runs CMD on a private session bus with the accessibility bus up, so that Qt's
# AT-SPI bridge switches on as it does when a screen reader is running.
#
#   with-a11y-bus.sh CMD [ARG...]
#
# The bus launcher is $VINDOKA_AT_SPI_BUS_LAUNCHER (the build finds it) or
# at-spi-bus-launcher on PATH. Without it or dbus-daemon the test cannot run
# and is reported skipped (77). The two buses' own messages go to a log that is
# shown only when they fail to start; CMD's output is left alone.
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

launcher=${VINDOKA_AT_SPI_BUS_LAUNCHER:-}
case "$launcher" in ''|*NOTFOUND) launcher=$(command -v at-spi-bus-launcher) ;; esac
if [ -z "$launcher" ] || [ ! -x "$launcher" ]; then
  echo "with-a11y-bus.sh: skipped: at-spi-bus-launcher is not installed (at-spi2-core)"
  exit 77
fi
if ! command -v dbus-daemon >/dev/null 2>&1; then
  echo "with-a11y-bus.sh: skipped: dbus-daemon is not installed (dbus)"
  exit 77
fi

make_run_dir a11y || exit 1
bus_pid=
launcher_pid=
cleanup() {
  stop_children $launcher_pid $bus_pid
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  cat "$dir/bus.log" >&2
  echo "with-a11y-bus.sh: $*" >&2
  exit 1
}

dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$dir/address" </dev/null >>"$dir/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do
  [ -s "$dir/address" ] && break
  sleep 0.1
done
[ -s "$dir/address" ] || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/address")
export DBUS_SESSION_BUS_ADDRESS

"$launcher" --launch-immediately </dev/null >>"$dir/bus.log" 2>&1 &
launcher_pid=$!
# Up to 10 s, each question bounded: a bus that takes it and never answers
# is given up on too.
up=no
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ]; do
  if bounded "$probe_limit" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
       org.a11y.Bus.GetAddress >/dev/null 2>"$dir/probe.err"; then
    up=yes
    break
  fi
  sleep 0.1
done
[ "$up" = yes ] || { cat "$dir/probe.err" >&2; fail "the accessibility bus did not start within 10 s"; }

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
