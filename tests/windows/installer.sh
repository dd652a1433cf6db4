#!/usr/bin/env bash
# The installer as a teacher would use it, silently, in the Wine of
# tests/with-wine.sh (a fresh prefix of the run's own):
#   setup.exe /S         puts the program in the user's own programs folder,
#                        a Start-menu entry and an uninstaller registered
#                        under the user's key, and asks for no administrator
#   QuietUninstallString (what Windows' Apps list runs) removes all of it
#                        and leaves the user's folders and registry as they
#                        were before (Temp aside, where the uninstaller runs
#                        from a copy of itself)
#
#   with-wine.sh installer.sh SETUP.exe ZIP
# ZIP is the build's zip: the installed files must be its files.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/server-lib.sh"

setup=$1 zip=$2
if [ -z "${VINDOKA_WINE:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "installer.sh: run through tests/with-wine.sh" >&2
  exit 2
fi
for tool in unzip winepath; do
  command -v "$tool" >/dev/null || { echo "installer.sh: skipped: $tool is not installed"; exit 77; }
done

failed=0
check() {  # check WHAT CMD [ARG...]
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
wine_run() { bounded 120 "$VINDOKA_WINE" "$@"; }
# A Windows folder variable of the prefix's user, as a Linux path.
user_folder() {
  local windows
  windows=$(wine_run cmd /c echo "%$1%" 2>/dev/null | tr -d '\r') || return 1
  bounded 30 winepath -u "$windows" 2>/dev/null
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vindoka'
# A string value of the uninstall key, read from an export of it (UTF-16):
# reg query prints in the console's code page, which has no "ó".
reg_value() {  # reg_value NAME
  rm -f "$scratch/key.reg"
  wine_run reg export "$uninstall_key" "$scratch_windows\\key.reg" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$scratch/key.reg" | tr -d '\r' |
    sed -n "s/^\"$1\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\(.\)/\1/g'
}
# The user's folders and registry, as a list to compare: file names (Temp
# left out) and every registry line that names the program.
user_state() {
  (cd "$profile" && find . \( -path ./Temp -o -path ./AppData/Local/Temp \) -prune -o -print |
     LC_ALL=C sort)
  wine_run reg export HKCU "$scratch_windows\\hkcu.reg" /y >/dev/null 2>&1 ||
    echo "(the registry could not be exported)"
  iconv -f UTF-16LE -t UTF-8 "$scratch/hkcu.reg" 2>/dev/null | tr -d '\r' | grep -i vind
}

scratch=$VINDOKA_WINE_DIR/installer-test
mkdir -p "$scratch/zip"
scratch_windows=$(bounded 30 winepath -w "$scratch")
bounded 60 unzip -q "$zip" -d "$scratch/zip" || { echo "installer.sh: cannot unpack $zip" >&2; exit 1; }

profile=$(user_folder USERPROFILE) && [ -d "$profile" ] ||
  { echo "installer.sh: the prefix has no user folder" >&2; exit 1; }
programs=$(user_folder LOCALAPPDATA)/Programs/Vindoka
start_menu=$(user_folder APPDATA)/Microsoft/Windows/"Start Menu"/Programs
user_state >"$scratch/before.txt"

cp "$setup" "$scratch/setup.exe"
wine_run "$(bounded 30 winepath -w "$scratch/setup.exe")" /S
status=$?
check "the silent install ends with status 0 (it was $status)" [ "$status" -eq 0 ]
for f in "$scratch"/zip/*; do
  check "installed: ${f##*/}, the zip's own" cmp -s "$f" "$programs/${f##*/}"
done
check "installed: the uninstaller" [ -f "$programs/Uninstall.exe" ]
link=$start_menu/Vindóka.lnk
check "a Start-menu entry for the user" [ -f "$link" ]
# A shell link keeps its target's path as text (ANSI, and UTF-16 too).
check "the entry starts the installed vindoka.exe" \
  bash -c 'grep -qa "Programs.Vindoka.vindoka\.exe" "$1" ||
           iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null | grep -qa "Programs.Vindoka.vindoka\.exe"' _ "$link"
check "the Start menu of all users is untouched" \
  bash -c '! find "$1" -iname "vind*" 2>/dev/null | grep -q .' _ "$(user_folder ProgramData)"

name=$(reg_value DisplayName)
version=$(reg_value DisplayVersion)
quiet=$(reg_value QuietUninstallString)
check "registered for the user: DisplayName Vindóka ($name)" [ "$name" = Vindóka ]
check "registered for the user: DisplayVersion ${VINDOKA_VERSION:-1.0.0.0} ($version)" \
  [ "$version" = "${VINDOKA_VERSION:-1.0.0.0}" ]
check "a quiet uninstall command is registered ($quiet)" \
  bash -c '[[ $1 == *Uninstall.exe*" /S" ]]' _ "$quiet"

# The registered command, as Windows runs it: the quoted program, then /S.
uninstaller=${quiet%\" /S}
uninstaller=${uninstaller#\"}
wine_run "$uninstaller" /S
status=$?
check "the silent uninstall starts with status 0 (it was $status)" [ "$status" -eq 0 ]
# The uninstaller goes on from a copy of itself in Temp, so that it can
# delete itself: wait for its work to be done, however long it takes.
gone() { [ ! -e "$programs" ] && [ ! -e "$link" ]; }
for _ in $(seq 600); do gone && break; sleep 0.1; done
check "uninstalled: the program's folder is gone" [ ! -e "$programs" ]
check "uninstalled: the Start-menu entry is gone" [ ! -e "$link" ]
left=$(reg_value DisplayName)
check "uninstalled: no longer registered" [ -z "$left" ]
user_state >"$scratch/after.txt"
if ! diff "$scratch/before.txt" "$scratch/after.txt" >"$scratch/left.txt"; then
  cat "$scratch/left.txt"
fi
check "the user's folders and registry are as before the install" \
  cmp -s "$scratch/before.txt" "$scratch/after.txt"
exit "$failed"
