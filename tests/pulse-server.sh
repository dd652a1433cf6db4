#!/usr/bin/env bash
# Starts, stops or restarts the private PulseAudio server of a test run.
# Everything lives in $VINDOKA_SERVER_DIR (made by with-servers.sh): the
# socket, the pid, the log and the server's own state, so nothing leaks
# into the user's home. Tests call it through $VINDOKA_PULSE_CTL to kill
# the server mid-clip and bring it back.
#
# Besides the null sink there is a pipe sink, <sink>_pipe, which writes what
# it plays into the FIFO <sink>_pipe.fifo in that folder: a sink's real
# output, for telling what a listener hears from what its monitor shows.
# Idle sinks suspend after a second, as on a desktop (after five there).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"

dir=${VINDOKA_SERVER_DIR:?VINDOKA_SERVER_DIR is not set; run through tests/with-servers.sh}
sink=${VINDOKA_TEST_SINK:-vindoka_null}
pidfile=$dir/pulse.pid
socket=$dir/pulse/native

stop() {
  stop_pidfile "$pidfile"
}

start() {
  stop
  mkdir -p "$dir/pulse" "$dir/pulse-state" "$dir/pulse-home"
  rm -f "$socket"
  # As root pulseaudio warns that it is meant for --system, but a per-user
  # instance works; HOME and the state paths keep its files in $dir. Once
  # this script has returned the server is nobody's child: it is in the
  # run's process namespace (server-lib.sh), which ends it with the run if
  # the run ends without stopping it.
  HOME=$dir/pulse-home PULSE_RUNTIME_PATH=$dir/pulse PULSE_STATE_PATH=$dir/pulse-state \
    pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
      --use-pid-file=no --realtime=no --high-priority=no --enable-memfd=no \
      --log-target=stderr --log-level=error \
      -L "module-native-protocol-unix socket=$socket auth-anonymous=1 auth-cookie-enabled=0" \
      -L "module-null-sink sink_name=$sink rate=44100 channels=1 format=s16le" \
      -L "module-pipe-sink sink_name=${sink}_pipe file=$dir/${sink}_pipe.fifo use_system_clock_for_timing=yes rate=44100 channels=1 format=s16le" \
      -L "module-suspend-on-idle timeout=1" \
      </dev/null >>"$dir/pulse.log" 2>&1 &
  record_pid "$pidfile" $!
  # The server usually answers within 100 ms; up to 20 s on a loaded
  # machine. One that takes the connection and does not answer is not
  # waited for: it is stopped or stuck.
  local deadline=$((SECONDS + 20)) status
  while :; do
    status=0
    PULSE_SERVER=unix:$socket bounded "$probe_limit" pactl info >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      PULSE_SERVER=unix:$socket bounded "$probe_limit" pactl set-default-sink "$sink" >/dev/null 2>&1 \
        && return 0
      status=$?
    fi
    if [ "$status" -eq 124 ]; then
      echo "pulse-server.sh: PulseAudio took pactl's connection but gave no answer within $probe_limit s; its log:" >&2
      break
    fi
    if ! pidfile_running "$pidfile"; then
      echo "pulse-server.sh: PulseAudio ended as it started; its log:" >&2
      break
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "pulse-server.sh: PulseAudio did not start within 20 s; its log:" >&2
      break
    fi
    sleep 0.1
  done
  cat "$dir/pulse.log" >&2
  stop
  return 1
}

# One change at a time, even when a test and the script's caller overlap. A
# call holds the lock for a bounded time (under a minute), so a longer wait
# means a caller that hangs.
exec 9>"$dir/pulse.lock"
if ! flock -w 90 9; then
  echo "pulse-server.sh: another call held the lock for 90 s" >&2
  exit 1
fi

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) stop; start ;;
  *) echo "usage: $0 start|stop|restart" >&2; exit 2 ;;
esac
