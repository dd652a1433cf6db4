#!/usr/bin/env bash
# One-stop set-up on Debian 12 (bookworm) or 13 (trixie): installs what is
# missing, builds, and then either starts the program (run) or runs every test
# through CTest (test); or (windows) builds the Windows program, its zip and
# its installer in build-windows/. Package names are the ones both releases share; where
# a name carries a version (the clang runtime), it is read off the release.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-run}
case "$mode" in run|test|windows) ;; *) echo "usage: $0 run|test|windows" >&2; exit 2 ;; esac

run_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libpulse-dev libx11-dev
              libqt6svg6 qt6-qpa-plugins qt6-wayland fonts-liberation2 pulseaudio-utils scdoc)
# What the test build compiles against: clang for the fuzz target and the
# sanitizer tree, llvm for llvm-symbolizer (a leak is matched against the
# suppressions by the names in its stack), and the sanitizer runtimes of that
# clang, whose package name carries clang's major version (14 on Debian 12,
# 19 on Debian 13).
test_build_packages=(clang llvm)
# What the tests run: servers, desktops, window managers (openbox and KWin for
# Alt+F4, openbox for Wine), the tools that check the package, and eu-stack
# (elfutils), which shows where a suite that hangs waits.
test_run_packages=(xvfb xauth x11-utils openbox kwin-x11 pulseaudio pulseaudio-utils dbus at-spi2-core xdotool
                   elfutils
                   appstream desktop-file-utils dpkg-dev file python3 binutils-mingw-w64-i686
                   pipewire pipewire-pulse wireplumber weston xwayland kwin-wayland
                   devscripts lintian man-db
                   orca python3-pyatspi gir1.2-atspi-2.0 speech-dispatcher speech-dispatcher-espeak-ng
                   espeak-ng locales
                   wine wine64 fonts-liberation)

# The Windows build: Debian's mingw-w64 (posix thread model), Debian's
# qt6-base source and host tools for the static Qt (tools/windows-qt.sh),
# nsis for the installer, zip for the zip (and unzip, with which the installer
# test compares what it installed).
windows_packages=(cmake ninja-build qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils perl
                  g++-mingw-w64-x86-64-posix nsis zip unzip)

jobs=$(nproc)
if [ "$mode" = windows ]; then
  tools/ensure-packages.sh "${windows_packages[@]}"
  qt=$(tools/windows-qt.sh x86_64)
  # A tree configured against another Qt (a new key) starts afresh: its
  # cache holds that Qt's package paths.
  if [ -f build-windows/CMakeCache.txt ] &&
     ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" build-windows/CMakeCache.txt; then
    rm -rf build-windows
  fi
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH="$qt" \
    ${VINDOKA_CMAKE_ARGS:-}
  cmake --build build-windows -j "$jobs"
  ls -l build-windows/vindoka.exe build-windows/vindoka-*-win64.zip build-windows/vindoka-*-win64-setup.exe
  exit 0
fi
if [ "$mode" = run ]; then
  tools/ensure-packages.sh "${run_packages[@]}"
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build-release -j "$jobs"
  exec ./build-release/app/vindoka
fi

tools/ensure-packages.sh "${run_packages[@]}" "${test_build_packages[@]}" "${windows_packages[@]}"
tools/ensure-packages.sh "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

# Configures DIR with GENERATOR; a tree made by another generator is started
# afresh, since CMake cannot switch generators in place.
configure() {  # configure DIR GENERATOR [CMAKE-ARG...]
  local dir=$1 generator=$2; shift 2
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" -G "$generator" "$@" ${VINDOKA_CMAKE_ARGS:-}
}

# Runs the suite of one build tree, as anyone would run it (the tests start
# their servers themselves); its output is also kept in the tree.
# Three suites a core: they spend most of their time waiting for servers,
# sounds and timeouts, not computing.
run_tests() {  # run_tests DIR [CTEST-ARG...]
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$((3 * jobs))" "$@" \
    2>&1 | tee "$dir/ctest-output.log"
}
summary() { sed -n '/^[0-9]*% tests passed/,$p' "$1/ctest-output.log"; }

# Work overlaps where it leaves the processor idle: the test run's packages
# (hundreds, mostly the desktops') install while the first tree compiles, which
# is then configured again to find the test tools (that compiles nothing new);
# the second tree compiles, at the lowest priority, while the first tree's
# suites run, since those mostly wait for servers, sounds and timeouts.
# (Compiling the second tree from the start, beside the first, was slower.)
install_log=$(mktemp)
asan_log=$(mktemp)
trap 'rm -f "$install_log" "$asan_log"' EXIT
installing=
if [ -n "$(tools/ensure-packages.sh --missing "${test_run_packages[@]}")" ]; then
  # Any password is asked for here, not in the middle of the build's output.
  [ "$(id -u)" -eq 0 ] || sudo -v
  tools/ensure-packages.sh "${test_run_packages[@]}" </dev/null >"$install_log" 2>&1 &
  installing=$!
fi

# Two generators and two compilers, as packagers and IDEs use them: CMake's
# default (Unix Makefiles) and the system compiler for build/; Ninja
# Multi-Config and clang for build-asan/, which runs the whole suite again
# under AddressSanitizer, LeakSanitizer and UBSan (clang compiles the
# instrumented tree in half the time g++ takes, and adds its warnings). The
# fuzz target carries the sanitizers in every tree: build-asan/ leaves it out.
# Both trees keep line tables only (-g1): every backtrace still names file and
# line, and g++ compiles in two thirds of the time.
configure_plain() {
  configure build "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
}
configure_asan() {
  configure build-asan "Ninja Multi-Config" -DCMAKE_CONFIGURATION_TYPES=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCMAKE_CXX_COMPILER="$(command -v clang++)" \
    -DVINDOKA_SANITIZE=ON -DVINDOKA_FUZZ=OFF
}

# The sanitizer tree is configured now, beside the first: configuring at the
# lowest priority later took almost a minute beside the first tree's suites,
# against 14 s here. Once the test packages are in, configuring again takes
# a second.
configure_asan </dev/null >"$asan_log" 2>&1 &
configuring_asan=$!
configure_plain
if ! wait "$configuring_asan"; then
  cat "$asan_log" >&2
  echo "$0: configuring build-asan failed" >&2
  exit 1
fi
cmake --build build -j "$jobs"
if [ -n "$installing" ]; then
  if ! wait "$installing"; then
    cat "$install_log" >&2
    echo "$0: installing the test run's packages failed" >&2
    exit 1
  fi
  configure_plain >/dev/null
  cmake --build build -j "$jobs"
fi

(
  renice -n 19 -p "$BASHPID" >/dev/null
  configure_asan
  cmake --build build-asan --config Debug -j "$jobs"
) </dev/null >>"$asan_log" 2>&1 &
building_asan=$!

# The Windows tree: the program and the suites that need no Linux server,
# cross-built against a static Qt for Windows, which tools/windows-qt.sh
# builds once into a cache outside the clone; the suites run under Wine
# (tests/with-wine.sh), the real program among them, driven from Linux. Qt
# and the tree build at the lowest priority too, while the suites above run.
windows_log=$(mktemp)
trap 'rm -f "$install_log" "$asan_log" "$windows_log"' EXIT
(
  renice -n 19 -p "$BASHPID" >/dev/null
  qt=$(tools/windows-qt.sh x86_64) || exit 1
  # Against another Qt (a new key) the tree starts afresh, as build-windows/.
  if [ -f build-windows-tests/CMakeCache.txt ] &&
     ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" build-windows-tests/CMakeCache.txt; then
    rm -rf build-windows-tests
  fi
  configure build-windows-tests Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH="$qt"
  cmake --build build-windows-tests -j "$jobs"
) </dev/null >"$windows_log" 2>&1 &
building_windows=$!

plain=0
run_tests build || plain=$?

built_asan=0
wait "$building_asan" || built_asan=$?
echo
echo "Sanitizer tree, configured and built:"
cat "$asan_log"
[ "$built_asan" -eq 0 ] || exit "$built_asan"

supp=$PWD/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Left out: the packaging checks, which look at files and at the package
# (whose dependencies would now name the sanitizer runtimes) rather than run
# our code. The PipeWire soak is left out too: it takes minutes without the
# sanitizers; the same player soaks sanitized against PulseAudio, and the
# PipeWire recovery suite runs sanitized. So is the check of the server
# scripts, which builds nothing of ours, and the screen reader's run of the
# program: the accessibility suite runs the same announcements sanitized.
skip='soak_pipewire|servers_end_with_their_test|screenreader'
while read -r name; do skip+="|$name"; done < <(
  ctest --test-dir build-asan/tests/packaging -C Debug -N | sed -n 's/^ *Test *#[0-9]*: //p')
sanitized=0
run_tests build-asan -C Debug -E "^($skip)\$" || sanitized=$?

built_windows=0
wait "$building_windows" || built_windows=$?
echo
echo "Windows tree, Qt for Windows, configured and built:"
cat "$windows_log"
windows=$built_windows
[ "$built_windows" -ne 0 ] || run_tests build-windows-tests || windows=$?

# The output ends with a CTest summary: that of a run that failed when the
# last one passed or did not build.
if [ "$windows" -eq 0 ] || [ "$built_windows" -ne 0 ]; then
  for tree in build:"$plain" build-asan:"$sanitized"; do
    [ "${tree#*:}" -eq 0 ] && continue
    echo
    echo "${tree%%:*}/ctest-output.log:"
    summary "${tree%%:*}"
  done
fi
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ] && [ "$windows" -eq 0 ]
