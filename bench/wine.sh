#!/usr/bin/env bash
# Start-up of the Windows build under Wine, side by side with a plain Qt
# window built the same way (bench/baseline.cpp, the same static Qt and
# toolchain), in one run, taking turns:
#   - exec of `wine PROGRAM.exe` to the window mapped, and to the first
#     exercise painted (bench/startprobe, as bench/run.sh uses it);
#   - the processor time of the Wine process until that paint;
#   - the size of both executables (stripped).
# Prints one table; exits 1 when the first exercise takes more than 1.2 x
# the plain window's time (median). Not part of the test run.
#
#   bench/wine.sh [RUNS]        RUNS start-ups of each program (default 15)
#
# Environment: VINDOKA_BENCH_BUILD (the Linux probe's build folder, default
# /tmp/build-bench), VINDOKA_BENCH_WINDOWS_BUILD (the Windows build folder,
# default /tmp/build-bench-windows).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${VINDOKA_BENCH_BUILD:-/tmp/build-bench}
winbuild=${VINDOKA_BENCH_WINDOWS_BUILD:-/tmp/build-bench-windows}
runs=${1:-15}
case "$runs" in ''|*[!0-9]*) echo "usage: $0 [RUNS]" >&2; exit 2 ;; esac

if [ -z "${VINDOKA_SERVER_DIR:-}" ]; then
  packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools libpulse-dev pkg-config
            libx11-dev libxdamage-dev xvfb x11-utils pulseaudio pulseaudio-utils fonts-liberation
            wine wine64 g++-mingw-w64-x86-64-posix dpkg-dev xz-utils perl)
  "$root/tools/ensure-packages.sh" "${packages[@]}"
  qt=$("$root/tools/windows-qt.sh" x86_64)
  log=$(mktemp)
  if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" --target vindoka_startprobe &&
         cmake -S "$here" -B "$winbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/mingw-w64-x86_64.cmake" \
           -DCMAKE_PREFIX_PATH="$qt" &&
         cmake --build "$winbuild" --target vindoka_bench; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  # A private X server and PulseAudio, with no window manager: the probe
  # takes the program's own window's MapNotify on the root window.
  exec "$root/tests/with-servers.sh" "$0" "$@"
fi

# ---- under the private servers from here on -----------------------------------
. "$root/tests/server-lib.sh"
. "$here/lib.sh"
probe=$build/startprobe
panels=(--panel "408,16,73,57" --panel "536,16,73,57")
out=$(mktemp -d "${TMPDIR:-/tmp}/vindoka-bench-wine.XXXXXX")
# A prefix of the run's own, in the state a user's Wine is in: made,
# settled, Arial standing in as Liberation Sans. Its server ends with the run.
export WINEPREFIX=$out/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'bounded 10 wineserver -k 2>/dev/null; rm -rf "$out"' EXIT
bounded 120 wineboot -i >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; exit 1; }
bounded 30 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ \
  /d 'Liberation Sans' /f >/dev/null 2>&1
bounded 60 wineserver -w

names=(baseline vindoka)
declare -A program=([baseline]=$winbuild/baseline.exe [vindoka]=$winbuild/vindoka/vindoka.exe)
for n in "${names[@]}"; do
  [ -f "${program[$n]}" ] || { echo "bench/wine.sh: ${program[$n]} was not built" >&2; exit 1; }
done
# The prefix's first start of a program (and its fonts) is left out.
take_turns "$runs" "$out" bounded 60 "$probe" --timeout 30000 "${panels[@]}" -- wine

ratio() { awk -v v="$(median "$out/vindoka" "$1")" -v b="$(median "$out/baseline" "$1")" \
            'BEGIN { printf "%.2f", v / b }'; }
# The stripped size of an executable, in MB.
size_mb() {
  x86_64-w64-mingw32-strip -o "$out/stripped.exe" "$1"
  stat -c %s "$out/stripped.exe" | awk '{ printf "%.2f MB", $1 / 1e6 }'
}
limit=$(awk -v b="$(median "$out/baseline" 2)" 'BEGIN { printf "%.1f", 1.2 * b }')
result=$(awk -v v="$(median "$out/vindoka" 2)" -v l="$limit" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }')

echo "Vindoka under Wine, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, $(wine --version)"
echo "$runs start-ups of each program, median (min-max), taking turns in one warm prefix"
echo
printf '%-24s %-26s %-26s %s\n' figure vindoka.exe baseline.exe "ratio, target"
printf '%-24s %-26s %-26s %s\n' "window mapped" "$(cell "$out/vindoka" 1 1 ms)" \
  "$(cell "$out/baseline" 1 1 ms)" "$(ratio 1) x"
printf '%-24s %-26s %-26s %s\n' "first exercise painted" "$(cell "$out/vindoka" 2 1 ms)" \
  "$(cell "$out/baseline" 2 1 ms)" "$(ratio 2) x; <= 1.2 x = $limit ms: $result"
printf '%-24s %-26s %-26s %s\n' "CPU time until painted" "$(cell "$out/vindoka" 4 1 ms)" \
  "$(cell "$out/baseline" 4 1 ms)" "$(ratio 4) x"
printf '%-24s %-26s %-26s\n' "exe, stripped" "$(size_mb "${program[vindoka]}")" \
  "$(size_mb "${program[baseline]}")"
[ "$result" = PASS ]
