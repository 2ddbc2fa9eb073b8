#!/usr/bin/env bash
# Runs a Windows test program under Wine on a screen of its own (Xvfb), in a Wine prefix of its
# own (scripts/wine-session.sh): for the cases that show windows, which Wine makes only with a
# display. Its application-data folders are fresh folders of the run.
#
#   tests/scripts/on_wine_screen.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pivoine-screen.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/roaming" "$work/local"
# Z:\ is this machine's root in the prefix.
windows_name() { printf 'Z:%s' "${1//\//\\}"; }
PIVOINE_WINE_ROAMING=$(windows_name "$work/roaming")
PIVOINE_WINE_LOCAL=$(windows_name "$work/local")
export PIVOINE_WINE_ROAMING PIVOINE_WINE_LOCAL
"$root/scripts/wine-session.sh" xvfb-run -a -s "-screen 0 1366x768x24" wine "$@"
