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
               python3 binutils-mingw-w64-i686)
packages=("${run_packages[@]}")
[ "$mode" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
if [ "$mode" = run ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build-release -j "$jobs"
  exec ./build-release/app/vindoka
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VINDOKA_CMAKE_ARGS:-}
cmake --build build -j "$jobs"
exec tests/with-servers.sh ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
