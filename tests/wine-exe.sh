#!/usr/bin/env bash
# Runs a Windows test program in the Wine of tests/with-wine.sh and returns
# its exit status: CTest's emulator for the Windows tree
# (CMAKE_CROSSCOMPILING_EMULATOR is with-wine.sh, then this script).
#
#   wine-exe.sh PROGRAM.exe [ARG...]
#
# Wine hands a Windows program every variable of the environment except
# Qt's own (QT_*), which would be meant for a Linux Qt; it hands WINEQT_FOO
# on as QT_FOO. So the test's QT_* settings go over as WINEQT_*. QTest
# writes to the debugger's channel on Windows unless told to use stderr.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM.exe [ARG...]" >&2
  exit 2
fi
if [ -z "${VINDOKA_WINE:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exe.sh: run through tests/with-wine.sh" >&2
  exit 2
fi

export QT_FORCE_STDERR_LOGGING=1
while IFS='=' read -r -d '' name value; do
  [[ $name == QT_* ]] && export "WINE$name=$value"
done < <(env -0)

exec "$VINDOKA_WINE" "$@"
