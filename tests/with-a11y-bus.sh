#!/usr/bin/env bash
# Runs CMD on a private session bus with the accessibility bus up, so that Qt's
# AT-SPI bridge switches on as it does when a screen reader is running.
#
#   with-a11y-bus.sh CMD [ARG...]
#
# dbus-run-session gives CMD a session bus that ends with it. The accessibility
# bus is started on it by D-Bus activation, as in a desktop session, when its
# address is first asked for. Without dbus-run-session or the accessibility
# bus's service (at-spi2-core) the test cannot run and is reported skipped
# (77). The buses' own messages go to a log that is shown only when they fail
# to start; CMD's output is left alone.
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"
enter_run "$0" "$@"

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

if [ "$1" != --on-session-bus ]; then
  if ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "with-a11y-bus.sh: skipped: dbus-run-session is not installed (dbus-daemon)"
    exit 77
  fi
  # The bus daemon and everything it activates are in the run's process
  # namespace, so they end with the run even when dbus-run-session is killed
  # before it can stop them.
  make_run_dir a11y || exit 1
  # The daemon's stderr is the log; CMD gets the real one back on fd 3.
  exec 3>&2
  exec dbus-run-session -- "$0" --on-session-bus "$dir" "$@" 2>>"$dir/bus.log"
fi

dir=$2
shift 2
exec 2>&3 3>&-

# Asking for its address activates the launcher, which starts the bus. Up to
# 10 s, each question bounded: a bus that takes it and never answers is
# given up on too.
deadline=$((SECONDS + 10))
until bounded "$probe_limit" dbus-send --session --print-reply --dest=org.a11y.Bus \
        /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>"$dir/probe.err"; do
  if grep -q ServiceUnknown "$dir/probe.err"; then
    echo "with-a11y-bus.sh: skipped: the accessibility bus is not installed (at-spi2-core)"
    exit 77
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    cat "$dir/bus.log" "$dir/probe.err" >&2
    echo "with-a11y-bus.sh: the accessibility bus did not start within 10 s" >&2
    exit 1
  fi
  sleep 0.1
done

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$@"
