#!/usr/bin/env bash
# Builds a static Qt for Windows (Core, Gui, Widgets, Test; the windows and
# offscreen platform plugins) from Debian's own qt6-base source of the running
# release, cross-compiled with Debian's mingw-w64 (posix thread model) against
# Debian's Qt host tools (moc, rcc, uic of the same version), and prints its
# prefix. The prefix is a cache folder outside the clone:
#   ${VINDOKA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vindoka}/qt-windows/<key>
# <key> names Debian's qt6-base version, the cross compiler's version, the
# target and a short hash of the configure options. A prefix holding
# .complete (written last) is reused as it is; anything else there is built
# afresh.
#   windows-qt.sh [x86_64|i686]      (default x86_64)
# Needs: g++-mingw-w64-<arch>-posix, qt6-base-dev, qt6-base-dev-tools, cmake,
# ninja-build, dpkg-dev, perl; tools/bootstrap.sh windows installs them.
# VINDOKA_QT_JOBS sets the build's jobs (default: the processors available).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

arch=${1:-x86_64}
case "$arch" in
  x86_64) mingw_package=g++-mingw-w64-x86-64-posix ;;
  i686)   mingw_package=g++-mingw-w64-i686-posix ;;
  *) echo "usage: $0 [x86_64|i686]" >&2; exit 2 ;;
esac
triplet=$arch-w64-mingw32
toolchain=$repo/cmake/windows/mingw-w64-$arch.cmake
jobs=${VINDOKA_QT_JOBS:-$(nproc)}

say() { echo "windows-qt: $*" >&2; }
die() { say "$*"; exit 1; }

installed_version() {  # installed_version PACKAGE
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}
qt_version=$(installed_version qt6-base-dev-tools)
[ -n "$qt_version" ] || die "Debian's Qt host tools are missing (apt-get install qt6-base-dev qt6-base-dev-tools)"
[ "$(installed_version qt6-base-dev)" = "$qt_version" ] ||
  die "qt6-base-dev and qt6-base-dev-tools differ in version; the host tools must match the source"
compiler_version=$(installed_version "$mingw_package")
[ -n "$compiler_version" ] || die "the cross compiler is missing (apt-get install $mingw_package)"
command -v "$triplet-g++-posix" >/dev/null || die "$triplet-g++-posix not found"

# What the program and its test suites use, and no more: every module and
# feature that would only add size is off. Changing this list changes the
# key, so a new Qt is built beside the old one.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DFEATURE_optimize_size=ON
  # Each function and datum a section of its own, so that the program's
  # link (--gc-sections) drops what it never reaches.
  "-DCMAKE_C_FLAGS=-ffunction-sections -fdata-sections"
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections"
  -DBUILD_SHARED_LIBS=OFF
  -DFEATURE_static_runtime=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_dynamicgl=OFF   # stays on without OpenGL, and then breaks the windows plugin
  -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_mimetype_database=OFF
  -DFEATURE_tabletevent=OFF # Debian's source has no src/3rdparty/wintab
  -DFEATURE_testlib=ON
  -DFEATURE_sessionmanager=OFF
  -DFEATURE_imageformatplugin=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_ico=OFF
  -DFEATURE_pdf=OFF
  -DFEATURE_textodfwriter=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_cssparser=ON
  -DFEATURE_filedialog=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_datetimeedit=OFF
  -DFEATURE_dial=OFF
  -DFEATURE_lcdnumber=OFF
  -DFEATURE_undoview=OFF
  -DFEATURE_undocommand=OFF
  -DFEATURE_columnview=OFF
  -DFEATURE_dockwidget=OFF
  -DFEATURE_systemtrayicon=OFF
  -DFEATURE_fontcombobox=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_style_fusion=ON
  -DFEATURE_style_windows=ON
  -DFEATURE_style_windowsvista=ON
  -DFEATURE_accessibility=ON
)
hash=$( { printf '%s\n' "${options[@]}"; cat "$toolchain" "$repo/cmake/windows/mingw-w64-common.cmake"; } |
        sha256sum | cut -c1-10)
key=$qt_version-mingw$compiler_version-$arch-$hash
cache_root=${VINDOKA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vindoka}/qt-windows
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
# One build of a key at a time; a second caller waits, then reuses it.
exec 9>"$cache_root/.lock-$key"
timeout 7200 flock 9 || die "another build of $key held the lock for two hours"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$cache_root/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# Debian's source of the running release, the version of the host tools.
# The deb-src entry lives only in this run's own apt configuration (its own
# source list and package lists), so the system's apt is left as it was.
say "fetching Debian's qt6-base $qt_version source"
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/prefs"
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Each deb822 stanza that serves binary packages, as a source stanza.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ &&
         !/(^|\n)Enabled:[ \t]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f"
  done
} >"$apt_dir/sources.sources"
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done
} >"$apt_dir/sources.list"
apt_options=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)"
  -o Acquire::Languages=none
  -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false
)
cp "$apt_dir/sources.sources" "$apt_dir/parts/"
timeout 600 apt-get "${apt_options[@]}" -qq update ||
  die "apt-get update for the deb-src entry failed"
(cd "$work" && timeout 900 apt-get "${apt_options[@]}" -qq source "qt6-base=$qt_version" >/dev/null) ||
  die "apt-get source qt6-base=$qt_version failed"
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || die "no unpacked qt6-base source in $work"
rm -rf "$apt_dir" "$work"/*.tar.* "$work"/*.dsc
say "source in $((SECONDS - started)) s; configuring"

configured=$SECONDS
timeout 900 cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 60 "$work/configure.log" >&2; die "configuring Qt failed (the log: $work/configure.log)"; }
say "configured in $((SECONDS - configured)) s; building with $jobs jobs"

built=$SECONDS
timeout 7200 cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B 2 -A 10 'error\|FAILED' "$work/build.log" >&2 || tail -n 60 "$work/build.log" >&2
    trap - EXIT; die "building Qt failed (the tree is kept: $work)"; }
say "built in $((SECONDS - built)) s; installing"
timeout 900 cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log" >&2; die "installing Qt failed"; }

# What a copy of the program must carry beside the program: Qt's licence
# texts, and where the source it was built from comes from.
mkdir -p "$prefix/vindoka"
for f in "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-3.0-only.txt \
         "$src"/LICENSE.LGPL3 "$src"/LICENSE.GPL3; do
  [ -f "$f" ] && cp "$f" "$prefix/vindoka/"
done
cp "$src/debian/copyright" "$prefix/vindoka/debian-copyright"
{
  echo "source_package=qt6-base"
  echo "source_version=$qt_version"
  echo "qt_version=$(sed -n 's/^ *set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$src/.cmake.conf")"
  echo "compiler=$mingw_package $compiler_version"
  echo "target=$triplet"
  echo "options=${options[*]}"
} >"$prefix/vindoka/build-info.txt"
ls "$prefix"/vindoka/*GPL* >/dev/null 2>&1 || die "no LGPL text in the Qt source"

rm -rf "$work"
trap - EXIT
touch "$prefix/.complete"
say "done in $((SECONDS - started)) s: $prefix"
echo "$prefix"
