#!/usr/bin/env bash
# A long practice session under a restless sound server, on PulseAudio and
# on PipeWire: the server is killed and kept away for 0-10 s, or restarted
# at once, CHANGES times, while cues are asked for all along. Every cue asked
# for a second or more after the server is back must be heard whole (at the
# sink's monitor and at its real output), the player must not hang, and its
# threads, open files and memory must not grow from the first restart to the
# last. The driver is the recovery suite's soak (tests/tst_soundrecovery.cpp);
# CTest runs a short one (soak_pulseaudio, soak_pipewire).
#
#   bench/soak.sh [CHANGES]     CHANGES per server (default 120)
#
# Environment: VINDOKA_SOAK_BUILD (a configured and built folder, default
# ./build), VINDOKA_SOAK_MAX_OUTAGE_MS (default 10000), VINDOKA_SOAK_SEED,
# VINDOKA_SOAK_SERVERS (default "pulseaudio pipewire").
# Logs go to soak-<server>.log in the current folder; the figures are
# printed at the end.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${VINDOKA_SOAK_BUILD:-$root/build}
changes=${1:-120}
case "$changes" in ''|*[!0-9]*) echo "usage: $0 [CHANGES]" >&2; exit 2 ;; esac
driver=$build/tests/tst_soundrecovery
[ -x "$driver" ] || { echo "soak.sh: $driver is not built" >&2; exit 2; }

status=0
# The whole soak is one test function: lift QtTest's five-minute limit.
export QTEST_FUNCTION_TIMEOUT=$(( (changes * 15 + 300) * 1000 ))
for server in ${VINDOKA_SOAK_SERVERS:-pulseaudio pipewire}; do
  option=()
  [ "$server" = pipewire ] && option=(--pipewire)
  log=soak-$server.log
  start=$(date +%s)
  VINDOKA_SOAK_CHANGES=$changes "$root/tests/with-servers.sh" --sound-only "${option[@]}" --session-bus \
    "$driver" soak >"$log" 2>&1
  result=$?
  echo "== $server: exit $result after $(( $(date +%s) - start )) s (log: $log)"
  grep -E 'soak: |FAIL|left to the output|dropout|lost' "$log" | sed 's/^QINFO  : TestSoundRecovery::soak() //'
  [ "$result" -eq 0 ] || status=1
done
exit "$status"
