#!/usr/bin/env bash
# Runs CMD with a private Wine: a Wine prefix of its own, made for the run,
# on a private X server (Xvfb) with a window manager (openbox) and a private
# PulseAudio whose null sink Wine's sound driver plays into
# (tests/with-servers.sh). Then ends the Wine server and every Windows
# program of the prefix, stops the servers and returns CMD's exit status.
#
#   with-wine.sh CMD [ARG...]
#
# CMD is a Linux command (a test that starts `$VINDOKA_WINE program.exe`, or
# tests/wine-exe.sh for a Windows test program). The prefix has Liberation
# Sans in place of Arial, as the window's layout is drawn in Arial's
# metrics. A missing tool is a skip (77) with the reason; with CI=true a
# missing Wine is a failure instead, so that CI never passes with its Windows
# part left out. However the run ends, timed out or interrupted too, the Wine
# server and the prefix go with it (server-lib.sh).
#
# Exported for CMD, besides with-servers.sh's (DISPLAY, PULSE_SERVER,
# VINDOKA_TEST_SINK, VINDOKA_SERVER_DIR ...):
#   WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES
#   VINDOKA_WINE        the command that runs a Windows program in the prefix
#   VINDOKA_WINE_DIR    the run's own folder (the prefix is in it)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/server-lib.sh"
enter_run "$0" "$@"

# In CI the Windows part must run: what it lacks fails the run.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "with-wine.sh: $* (CI=true: a Windows test may not be skipped)" >&2
    exit 1
  fi
  echo "with-wine.sh: skipped: $*"
  exit 77
}
need() {  # need TOOL PACKAGE
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed ($2)"
}

if [ "${1:-}" != --in-servers ]; then
  if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
  fi
  need wine wine
  need wineboot wine
  need wineserver wine
  # Debian's wine runs 64-bit programs through wine64's loader.
  [ -x /usr/lib/wine/wine64 ] || [ -x /usr/lib/wine/wine ] || skip "Wine's loader is not installed (wine64)"
  need openbox openbox
  need xprop x11-utils
  need fc-list fontconfig
  [ -n "$(fc-list 'Liberation Sans' family 2>/dev/null)" ] ||
    skip "Liberation Sans is not installed (fonts-liberation)"
  # What with-servers.sh would skip for: in CI a failure here as well.
  need Xvfb xvfb
  need xdpyinfo x11-utils
  need pulseaudio pulseaudio
  need pactl pulseaudio-utils
  exec "$here/with-servers.sh" "$0" --in-servers "$@"
fi
shift

make_run_dir wine || exit 1
export VINDOKA_WINE_DIR=$dir
# Wine writes into HOME and the XDG folders (the prefix's user folders link
# there): all of them private. Its server's socket goes into a folder of
# the prefix's own under /tmp. TMPDIR is unset: Debian 13's Wine 10 crashes
# making a prefix whenever it is set, to anything (/tmp itself included).
# VINDOKA_TMPDIR keeps the temporary directory the run was given, by which
# check-servers-end.sh tells the run's processes.
export VINDOKA_TMPDIR=${VINDOKA_TMPDIR:-${TMPDIR:-/tmp}}
export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache XDG_DATA_HOME=$dir/data
unset TMPDIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Mono or Gecko, and no menu entries or file
# associations written for the user's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
VINDOKA_WINE=$(command -v wine)
export VINDOKA_WINE

openbox_pid=
wineserver_pid=
cleanup() {
  # wineserver -k ends every program of the prefix; the server then goes
  # with its pid.
  if [ -n "$wineserver_pid" ] && running "$wineserver_pid"; then
    bounded 10 wineserver -k 2>/dev/null
  fi
  stop_children $wineserver_pid $openbox_pid
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'stop_command 130' INT
trap 'stop_command 143' TERM
fail() {
  echo "with-wine.sh: $*" >&2
  for log in "$dir"/*.log; do
    [ -s "$log" ] && { echo "---- ${log##*/}:"; tail -n 30 "$log"; } >&2
  done
  exit 1
}

# A window manager: without one a top-level window under Wine is slow to
# close, and nothing is activated.
openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
openbox_pid=$!
wm_up() {
  bounded "$probe_limit" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
await "$openbox_pid" 100 wm_up || fail "openbox did not start"

# The prefix: wineboot makes it and starts its services. Right after that
# they are still settling, and a program started then was seen to have its
# sound requests blocked for seconds: so the run waits until all of them
# have ended (wineserver -w).
bounded 120 wineboot -i >"$dir/wineboot.log" 2>&1 || fail "wineboot could not make the prefix"
bounded 30 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ \
  /d 'Liberation Sans' /f >>"$dir/wineboot.log" 2>&1 || fail "the font replacement could not be set"
bounded 60 wineserver -w || fail "the prefix's services did not settle"

# The run's own Wine server, a child of this script that stays up until the
# run ends (-p), so that it is stopped by its pid.
wineserver -f -p </dev/null >"$dir/wineserver.log" 2>&1 &
wineserver_pid=$!
# Up once it listens. Debian's Wine keeps its socket in a folder under /tmp
# that the prefix's file wineserver names (without a newline); Wine as its
# authors ship it, in /tmp/.wine-UID/server-DEV-INODE of the prefix.
server_listens() {
  local tmp
  if tmp=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) && [ -n "$tmp" ]; then
    compgen -G "/tmp/$tmp/server-*/socket" >/dev/null
  else
    # shellcheck disable=SC2046
    test -S "/tmp/.wine-$(id -u)/server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/socket"
  fi
}
await "$wineserver_pid" 50 server_listens || fail "the Wine server did not start"

run_command "$@"
