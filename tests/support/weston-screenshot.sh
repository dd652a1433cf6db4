#!/usr/bin/env bash
# Saves weston's whole desktop as a PNG file: weston-screenshot.sh FILE
# (weston must run with --debug; the shooter writes into its working folder).
set -euo pipefail
out=$(realpath -m "$1")
# In the run's own folder, which goes with the run however it ends.
work=$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
timeout -k 2 10 weston-screenshooter >/dev/null || status=$?
case $status in
  0) ;;
  124|137) echo "weston-screenshooter gave no answer within 10 s" >&2; exit 1 ;;
  *) exit "$status" ;;
esac
shot=$(ls wayland-screenshot-*.png 2>/dev/null | head -n1)
[ -n "$shot" ] || { echo "weston-screenshooter saved nothing" >&2; exit 1; }
mv "$shot" "$out"
