#!/usr/bin/env bash
# Builds the benchmark (Release) and measures Vindóka on this machine, side by
# side with a plain Qt window, under a private Xvfb and PulseAudio:
#   - exec to window mapped, and to the first exercise painted;
#   - peak resident set, from start until killed 1 s after that paint, and
#     the processor time used until that paint (less disturbed than the
#     wall-clock figures by other load on the machine);
#   - cue onset: a cue request to its first sound at the null sink's monitor.
# Prints one table with each figure's target and PASS or MISS; exits 1 when
# any target is missed. The start-up targets are relative to the plain
# window measured in the same run, as the machine's speed varies.
#
#   bench/run.sh [RUNS]        RUNS start-ups of each program (default 15)
#
# Environment: VINDOKA_BENCH_BUILD (build folder, default /tmp/build-bench),
# VINDOKA_BENCH_OTHER (another vindoka executable, measured alongside),
# VINDOKA_BENCH_CUES (cue requests, default 24).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${VINDOKA_BENCH_BUILD:-/tmp/build-bench}
runs=${1:-15}
cues=${VINDOKA_BENCH_CUES:-24}
case "$runs" in ''|*[!0-9]*) echo "usage: $0 [RUNS]" >&2; exit 2 ;; esac

if [ -z "${VINDOKA_SERVER_DIR:-}" ]; then
  packages=(build-essential cmake ninja-build qt6-base-dev libpulse-dev pkg-config qt6-qpa-plugins
            fonts-liberation2 libx11-dev libxdamage-dev xvfb x11-utils pulseaudio pulseaudio-utils
            dbus-daemon)
  "$root/tools/ensure-packages.sh" "${packages[@]}"
  # Quiet unless the build fails.
  log=$(mktemp)
  if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" --target vindoka_bench; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  # A session bus of its own, as on a desktop: without one, the first Qt
  # program on the display would start one through dbus-launch and leave
  # it running after the benchmark.
  exec "$root/tests/with-servers.sh" dbus-run-session -- "$0" "$@"
fi

# ---- under the private servers from here on -----------------------------------
. "$here/lib.sh"
probe=$build/startprobe
# The two number panels of the window, in window coordinates.
panels=(--panel "408,16,73,57" --panel "536,16,73,57")
out=$(mktemp -d "${TMPDIR:-/tmp}/vindoka-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

# What is started: the plain window, this build of Vindóka and, to compare
# two builds (before and after a change), the one in VINDOKA_BENCH_OTHER.
names=(baseline vindoka)
declare -A program=([baseline]=$build/baseline [vindoka]=$build/vindoka/app/vindoka)
if [ -n "${VINDOKA_BENCH_OTHER:-}" ]; then
  names+=(other)
  program[other]=$VINDOKA_BENCH_OTHER
fi

take_turns "$runs" "$out" "$probe" "${panels[@]}" --
"$build/cueonset" "$cues" >"$out/cues" 2>"$out/cues.log" || { cat "$out/cues.log" >&2; exit 1; }

# verdict VALUE LIMIT: PASS when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }

# The targets: mapped within 1.15 x the plain window's time, the first
# exercise within 1.10 x, and at most 3 MiB more memory than it.
limit_map=$(awk -v b="$(median "$out/baseline" 1)" 'BEGIN { printf "%.1f", 1.15 * b }')
limit_paint=$(awk -v b="$(median "$out/baseline" 2)" 'BEGIN { printf "%.1f", 1.10 * b }')
limit_rss=$(awk -v b="$(median "$out/baseline" 3 1024)" 'BEGIN { printf "%.1f", b + 3 }')
cpu_ratio=$(awk -v v="$(median "$out/vindoka" 4)" -v b="$(median "$out/baseline" 4)" 'BEGIN { printf "%.2f", v / b }')
read -r c_med c_min c_max c_n <"$out/cues"
results=("$(verdict "$(median "$out/vindoka" 1)" "$limit_map")"
         "$(verdict "$(median "$out/vindoka" 2)" "$limit_paint")"
         "$(verdict "$(median "$out/vindoka" 3 1024)" "$limit_rss")"
         "$(verdict "$c_med" 25)")

# row FIGURE COL DIV UNIT TARGET RESULT: one start-up figure of every program.
row() {
  local line
  line=$(printf '%-24s' "$1")
  for n in vindoka baseline ${VINDOKA_BENCH_OTHER:+other}; do
    line+=$(printf ' %-23s' "$(cell "$out/$n" "$2" "$3" "$4")")
  done
  printf '%s %-30s %s\n' "$line" "$5" "$6"
}

echo "Vindoka benchmark, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?')"
echo "$runs start-ups of each program, median (min-max); $c_n cue requests"
[ -n "${VINDOKA_BENCH_OTHER:-}" ] && echo "other: $VINDOKA_BENCH_OTHER"
echo
header=$(printf '%-24s %-23s %-23s' figure vindoka baseline)
[ -n "${VINDOKA_BENCH_OTHER:-}" ] && header+=$(printf ' %-23s' other)
printf '%s %-30s %s\n' "$header" target result
row "window mapped" 1 1 ms "<= 1.15 x baseline = $limit_map" "${results[0]}"
row "first exercise painted" 2 1 ms "<= 1.10 x baseline = $limit_paint" "${results[1]}"
row "peak RSS" 3 1024 MiB "<= baseline + 3 = $limit_rss" "${results[2]}"
row "CPU time until painted" 4 1 ms "$cpu_ratio x baseline; no target" ""
printf '%-24s %-23s %-23s' "cue onset" "$c_med ms ($c_min-$c_max)" "-"
[ -n "${VINDOKA_BENCH_OTHER:-}" ] && printf ' %-23s' "-"
printf ' %-30s %s\n' "<= 25 ms median" "${results[3]}"

case " ${results[*]} " in *" MISS "*) exit 1 ;; esac
exit 0
