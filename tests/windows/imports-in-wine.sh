#!/usr/bin/env bash
# The exe's imports, each one a DLL of the run's fresh Wine prefix (Windows'
# own, as Wine provides them). Run by tests/with-wine.sh.
#   imports-in-wine.sh PYTHON3 CHECK_PACKAGE.py EXE OBJDUMP
set -uo pipefail
[ -n "${WINEPREFIX:-}" ] || { echo "imports-in-wine.sh: run through tests/with-wine.sh" >&2; exit 2; }
system32=$WINEPREFIX/drive_c/windows/system32
[ -d "$system32" ] || { echo "imports-in-wine.sh: the prefix has no system32 folder" >&2; exit 1; }
exec "$1" "$2" imports "$3" "$4" "$system32"
