#!/usr/bin/env bash
# Runs CMD with the screen reader Orca listening, in Hungarian, its speech
# going through speech-dispatcher and espeak-ng to a silent sound device.
# Needs an X server and the accessibility bus already up (inside
# with-servers.sh --a11y-bus).
#
#   with-screen-reader.sh [--python] CMD [ARG...]
#
# With --python, CMD is a Python script run by the Python that Orca runs on,
# which has Orca's accessibility bindings (pyatspi) too.
#
# Exported for CMD:
#   VINDOKA_ORCA_LOG   Orca's debug log, written line by line: every
#                      "SPEECH OUTPUT: '...'" is what Orca sent to be spoken
#   LANG, LOCPATH      a Hungarian locale made for the run
#
# Orca, speech-dispatcher and the locale are the run's own: nothing of the
# user's settings is read or written, and no Orca of anyone else's is looked
# at or stopped. Where Orca, speech-dispatcher, espeak-ng or the Hungarian
# locale's source is not installed the run is reported skipped (77).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/server-lib.sh"
enter_run "$0" "$@"

python=
[ "${1:-}" = --python ] && { python=yes; shift; }
if [ $# -eq 0 ]; then
  echo "usage: $0 [--python] CMD [ARG...]" >&2
  exit 2
fi

skip() {
  echo "with-screen-reader.sh: skipped: $*"
  exit 77
}
# Orca's own interpreter, from its launcher's first line: another python3
# on PATH (a virtual environment) has no Orca.
orca=$(command -v orca) || skip "Orca is not installed (orca)"
# Orca 48's first line has a blank after "#!".
read -r orca_python _ < <(sed -n '1s/^#! *//p' "$orca")
bounded 30 "$orca_python" -c 'import orca.orca_platform, pyatspi' 2>/dev/null
case $? in
  0) ;;
  124) echo "with-screen-reader.sh: $orca_python did not import Orca's modules within 30 s" >&2; exit 1 ;;
  *) skip "Orca's Python modules are not installed (orca, python3-pyatspi)" ;;
esac
command -v speech-dispatcher >/dev/null || skip "speech-dispatcher is not installed"
espeak_module=
for d in /usr/lib/speech-dispatcher-modules /usr/lib/*/speech-dispatcher-modules; do
  [ -x "$d/sd_espeak-ng" ] && espeak_module=$d/sd_espeak-ng
done
[ -n "$espeak_module" ] || skip "speech-dispatcher's espeak-ng module is not installed (speech-dispatcher-espeak-ng)"
command -v localedef >/dev/null && [ -f /usr/share/i18n/locales/hu_HU ] \
  || skip "the Hungarian locale's source is not installed (locales)"
[ -n "${DISPLAY:-}" ] || { echo "with-screen-reader.sh: no DISPLAY" >&2; exit 1; }

make_run_dir screenreader || exit 1
speechd_pid=
orca_pid=
cleanup() {
  stop_children $orca_pid
  # speech-dispatcher ends at once on SIGTERM; one whose output module has
  # died ignores it, and is killed after 3 s.
  if [ -n "$speechd_pid" ]; then
    kill "$speechd_pid" 2>/dev/null
    for _ in $(seq 30); do running "$speechd_pid" || break; sleep 0.1; done
    kill -KILL "$speechd_pid" 2>/dev/null
    wait "$speechd_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'stop_command 130' INT
trap 'stop_command 143' TERM

fail() {
  for log in "$dir"/speechd-log/*.log "$dir/orca.err"; do
    [ -s "$log" ] && { echo "---- $log"; tail -n 20 "$log"; }
  done >&2
  echo "with-screen-reader.sh: $*" >&2
  exit 1
}

# A home of the run's own: Orca's and speech-dispatcher's settings, and any
# setting written through GSettings, stay in it.
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_DATA_HOME=$dir/home/.local/share
export XDG_CACHE_HOME=$dir/home/.cache GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# Hungarian, as on a Hungarian child's desktop, without touching the system's
# locales: Orca speaks its own words in Hungarian and picks a Hungarian voice.
mkdir -p "$dir/locale"
bounded 120 localedef -i hu_HU -f UTF-8 "$dir/locale/hu_HU.UTF-8" >"$dir/localedef.log" 2>&1 \
  || { cat "$dir/localedef.log" >&2; fail "the Hungarian locale could not be made"; }
export LOCPATH=$dir/locale LANG=hu_HU.UTF-8
unset LC_ALL LANGUAGE

# speech-dispatcher with a copy of the system's settings. The default output
# (PulseAudio) would play on the test's sound server, and where there is none
# its output module dies and the daemon then ignores SIGTERM: espeak-ng
# synthesises for ALSA's null device instead, which plays nothing.
cp -r /etc/speech-dispatcher "$dir/speechd"
cat >>"$dir/speechd/speechd.conf" <<EOF
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "hu"
EOF
mkdir -p "$dir/speechd-log"
socket=$dir/speechd.sock
speech-dispatcher --run-single --timeout 0 --config-dir "$dir/speechd" \
  --communication-method unix_socket --socket-path "$socket" --log-dir "$dir/speechd-log" \
  --pid-file "$dir/speechd.pid" </dev/null >"$dir/speechd.out" 2>&1 &
speechd_pid=$!
await "$speechd_pid" 100 test -S "$socket" || fail "speech-dispatcher did not start"
# Orca's speech client connects to this one, ready by now; it would start one
# of its own otherwise, with the system's settings.
export SPEECHD_ADDRESS=unix_socket:$socket

export VINDOKA_ORCA_LOG=$dir/orca.log
"$orca_python" "$here/support/orca-launch.py" "$VINDOKA_ORCA_LOG" "$dir/orca-prefs" \
  </dev/null >"$dir/orca.err" 2>&1 &
orca_pid=$!
# Ready once it has spoken its greeting: it listens to the desktop by then.
await "$orca_pid" 300 grep -q "SPEECH OUTPUT" "$VINDOKA_ORCA_LOG" 2>/dev/null \
  || fail "Orca did not start"

if [ -n "$python" ]; then
  run_command "$orca_python" "$@"
else
  run_command "$@"
fi
