#!/usr/bin/env bash
# Stands in for a sound server (linked as pulseaudio or pipewire-pulse in a
# folder put first on PATH): starts the real one of that name with its
# socket elsewhere, stops it with SIGSTOP once it listens there, and only
# then links its socket to $VINDOKA_SERVER_DIR/pulse/native. Clients'
# connections are taken by the kernel and never answered, as by a stuck
# server, and none can reach it before it is stopped. SIGTERM resumes and
# ends it.
#
#   VINDOKA_REAL_PATH   the PATH without this folder, to find the real one
#   VINDOKA_STOP_ONCE   if set, a file: only the start before it exists is
#                       stopped (it is made then); later starts run as usual
set -uo pipefail

name=${0##*/}
real=$(PATH=$VINDOKA_REAL_PATH command -v "$name") || { echo "$name is not installed" >&2; exit 77; }
socket=$VINDOKA_SERVER_DIR/pulse/native
hidden=$VINDOKA_SERVER_DIR/stopped-$name
mkdir -p "$hidden"

if [ -n "${VINDOKA_STOP_ONCE:-}" ]; then
  if [ -e "$VINDOKA_STOP_ONCE" ]; then
    rm -f "$socket"
    exec "$real" "$@"
  fi
  : >"$VINDOKA_STOP_ONCE"
fi

# A start after a stopped one (the control script tries twice) must not be
# reachable through the link the first one left before it is stopped too:
# on a busy machine a client would get there in the moment between its
# listening and this script's noticing it.
rm -f "$socket"

# pipewire-pulse puts its socket in PULSE_RUNTIME_PATH; pulseaudio is told
# its socket's path by the script.
args=()
for arg in "$@"; do args+=("${arg//socket=$socket /socket=$hidden/native }"); done
PULSE_RUNTIME_PATH=$hidden "$real" "${args[@]}" &
server=$!
trap 'kill -CONT "$server"; kill "$server"; wait "$server"; exit 143' TERM

# Listening: the socket is in /proc/net/unix with the accepting flag (0x10000).
for _ in $(seq 2000); do
  kill -0 "$server" 2>/dev/null || exit 1
  if awk -v path="$hidden/native" '$8 == path && $4 == "00010000" { found = 1 } END { exit !found }' \
       /proc/net/unix; then
    kill -STOP "$server"
    ln -sfn "$hidden/native" "$socket"
    echo "$name: stopped once it listened" >&2
    break
  fi
  sleep 0.01
done
wait "$server"
