#!/usr/bin/env bash
# Runs CMD on a private session bus with the accessibility bus up, so that Qt's
# AT-SPI bridge switches on as it does when a screen reader is running.
set -uo pipefail
if [ -z "${VINDOKA_IN_SESSION_BUS:-}" ]; then
  export VINDOKA_IN_SESSION_BUS=1
  exec dbus-run-session -- "$0" "$@" 2>/dev/null
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill $launcher 2>/dev/null; wait $launcher 2>/dev/null' EXIT
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
