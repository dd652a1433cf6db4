#!/usr/bin/env bash
# Starts, stops or restarts the private PipeWire stack of a test run:
# pipewire, wireplumber and pipewire-pulse (which serves PulseAudio's
# protocol), with a mono null sink as the only and default sink. Everything
# lives in $VINDOKA_SERVER_DIR (made by with-servers.sh): runtime directory,
# configuration, state, home, pids and logs.
#
#   pipewire-server.sh start|stop|restart
#
# Besides the null sink there is <sink>_pipe, whose real output goes into
# the FIFO <sink>_pipe.fifo in that folder; idle sinks suspend after a
# second. restart replaces pipewire-pulse alone, as restarting that service on a
# desktop does; stop and start take the whole stack. Exits 77 when the
# stack is not installed. Run it inside a session bus (with-servers.sh
# --session-bus), as on a desktop: pipewire-pulse announces itself there.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/server-lib.sh"

dir=${VINDOKA_SERVER_DIR:?VINDOKA_SERVER_DIR is not set; run through tests/with-servers.sh}
sink=${VINDOKA_TEST_SINK:-vindoka_null}
pw=$dir/pipewire
socket=$dir/pulse/native

for program in pipewire wireplumber pipewire-pulse pactl; do
  if ! command -v "$program" >/dev/null; then
    echo "pipewire-server.sh: skipped: $program is not installed"
    exit 77
  fi
done

stop_one() {  # stop_one NAME
  stop_pidfile "$pw/$1.pid"
}

start_one() {  # start_one NAME [ARG...]
  local name=$1
  # Private folders, so nothing is read from or written to the user's. The
  # lock (fd 9) stays here: a daemon holding it would block the next call.
  XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$pw/config XDG_STATE_HOME=$pw/state HOME=$pw/home \
    "$@" </dev/null >>"$pw/$name.log" 2>&1 9>&- &
  record_pid "$pw/$name.pid" $!
}

# Answers with our sink as the default one; 124 when pipewire-pulse took the
# connection and gave no answer within the limit.
ready() {
  local info status=0
  info=$(PULSE_SERVER=unix:$socket bounded "$probe_limit" pactl info 2>/dev/null) || status=$?
  [ "$status" -eq 0 ] || return "$status"
  grep -qx "Default Sink: $sink" <<<"$info"
}

# Up to 20 s: a loaded machine can take that long to bring up the three
# daemons. A server that accepts the connection and does not answer is not
# waited for: it is stopped or stuck. Now and then a pipewire-pulse just
# started never answers its first client (seen once in a soak under
# `ctest -j2`, and as a 285 s hang before the probes had a limit), so it
# gets one more start.
wait_ready() {
  local deadline=$((SECONDS + 20)) status started_again=no
  while :; do
    status=0
    ready || status=$?
    [ "$status" -ne 0 ] || return 0
    if [ "$status" -eq 124 ]; then
      if [ "$started_again" = yes ]; then
        echo "pipewire-server.sh: pipewire-pulse took pactl's connection but gave no answer within $probe_limit s; its logs:" >&2
        break
      fi
      echo "pipewire-server.sh: pipewire-pulse gave pactl no answer within $probe_limit s; starting it once more" >&2
      stop_one pipewire-pulse
      start_one pipewire-pulse pipewire-pulse
      started_again=yes
      deadline=$((deadline > SECONDS + 10 ? deadline : SECONDS + 10))
      continue
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "pipewire-server.sh: PipeWire did not come up within 20 s; its logs:" >&2
      break
    fi
    sleep 0.1
  done
  tail -n 20 "$pw"/*.log >&2
  return 1
}

stop() {
  stop_one pipewire-pulse
  stop_one wireplumber
  stop_one pipewire
}

start() {
  stop
  mkdir -p "$pw/config/pipewire/pipewire.conf.d" "$pw/state" "$pw/home" "$dir/pulse"
  # The null sink belongs to the PipeWire daemon, so it outlives a restart
  # of pipewire-pulse. Mono; the graph keeps its usual 48 kHz and resamples
  # the clips, as on a desktop.
  cat >"$pw/config/pipewire/pipewire.conf.d/vindoka-null-sink.conf" <<EOF
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "$sink"
      node.description = "Vindoka test sink"
      media.class      = Audio/Sink
      audio.position   = [ MONO ]
      object.linger    = true
      monitor.channel-volumes = true
      session.suspend-timeout-seconds = 1
    }
  }
]
EOF
  # A sink whose real output goes into a FIFO (see pulse-server.sh).
  cat >"$pw/config/pipewire/pipewire.conf.d/vindoka-pipe-sink.conf" <<EOF
context.modules = [
  { name = libpipewire-module-pipe-tunnel
    args = {
      tunnel.mode    = sink
      pipe.filename  = "$dir/${sink}_pipe.fifo"
      audio.format   = S16LE
      audio.rate     = 44100
      audio.channels = 1
      audio.position = [ MONO ]
      stream.props = {
        node.name        = "${sink}_pipe"
        node.description = "Vindoka test pipe sink"
        session.suspend-timeout-seconds = 1
      }
    }
  }
]
EOF
  start_one pipewire pipewire
  # wireplumber and pipewire-pulse connect to the daemon's socket.
  for _ in $(seq 50); do
    [ -S "$dir/pipewire-0" ] && break
    sleep 0.05
  done
  start_one wireplumber wireplumber
  start_one pipewire-pulse pipewire-pulse
  wait_ready || { stop; return 1; }
}

restart_pulse() {
  stop_one pipewire-pulse
  start_one pipewire-pulse pipewire-pulse
  wait_ready
}

# One change at a time. A call holds the lock for a bounded time (under a
# minute), so a longer wait means a caller that hangs.
exec 9>"$dir/pipewire.lock"
if ! flock -w 90 9; then
  echo "pipewire-server.sh: another call held the lock for 90 s" >&2
  exit 1
fi

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) restart_pulse ;;
  *) echo "usage: $0 start|stop|restart" >&2; exit 2 ;;
esac
