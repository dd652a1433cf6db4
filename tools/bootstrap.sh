#!/usr/bin/env bash
# One-stop set-up on Debian 12: installs what is missing, builds, and then
# either starts the program (run) or runs every test through CTest (test).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-run}
case "$mode" in run|test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac

run_packages=(build-essential cmake ninja-build qt6-base-dev qt6-multimedia-dev
              libqt6svg6 qt6-qpa-plugins fonts-liberation2 pulseaudio-utils)
test_packages=(xvfb xauth x11-utils libx11-dev pulseaudio pulseaudio-utils
               clang libclang-rt-14-dev dbus at-spi2-core xdotool appstream desktop-file-utils dpkg-dev file
               python3 binutils-mingw-w64-i686
               weston xwayland kwin-wayland qt6-wayland)
packages=("${run_packages[@]}")
[ "$mode" = test ] && packages+=("${test_packages[@]}")

tools/ensure-packages.sh "${packages[@]}"

jobs=$(nproc)
if [ "$mode" = run ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build-release -j "$jobs"
  exec ./build-release/app/vindoka
fi

# Runs the suite of one build tree; its output is also kept in the tree.
run_tests() {  # run_tests DIR [CTEST-ARG...]
  local dir=$1; shift
  tests/with-servers.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs" "$@" \
    2>&1 | tee "$dir/ctest-output.log"
}
summary() { sed -n '/^[0-9]*% tests passed/,$p' "$1/ctest-output.log"; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VINDOKA_CMAKE_ARGS:-}
cmake --build build -j "$jobs"
plain=0
run_tests build || plain=$?

# The whole suite again under AddressSanitizer, LeakSanitizer and UBSan.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVINDOKA_SANITIZE=ON ${VINDOKA_CMAKE_ARGS:-}
cmake --build build-asan -j "$jobs"
supp=$PWD/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Left out: the fuzz target, which is built with the sanitizers in every tree,
# and the packaging checks, which look at files and at the package (whose
# dependencies would now name the sanitizer runtimes) rather than run our code.
skip=fuzz_strtoint
while read -r name; do skip+="|$name"; done < <(
  ctest --test-dir build-asan/tests/packaging -N | sed -n 's/^ *Test *#[0-9]*: //p')
sanitized=0
run_tests build-asan -E "^($skip)\$" || sanitized=$?

# The output ends with a CTest summary: the failing one when only the first
# run failed.
if [ "$plain" -ne 0 ] && [ "$sanitized" -eq 0 ]; then
  echo
  echo "Without sanitizers (build/ctest-output.log):"
  summary build
fi
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ]
