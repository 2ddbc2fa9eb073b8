#!/usr/bin/env bash
# Runs the end-to-end tests (ui/vitest.e2e.config.ts, Debian's Chromium) against the Windows
# program, pivoine.exe --serve, under Wine. Its arguments go to Vitest: test files, or
# --reporter options; none runs the whole suite.
#
#   scripts/wine-e2e.sh [vitest arguments...]
#
# PIVOINE_WINDOWS_BIN names the program (by default build-windows/pivoine.exe, made by
# scripts/windows-build.sh); the Wine prefix is a fresh copy of the one the Windows build made
# (in its cache, PIVOINE_WINDOWS_CACHE), in a temporary folder with HOME and the XDG folders, so
# that nothing of the run lands in the machine's home or menus. In that prefix the user's roaming
# and local application-data folders are named by the variables PIVOINE_WINE_ROAMING and
# PIVOINE_WINE_LOCAL, which the tests' harness sets for each program it starts (a fresh profile
# each, as on Linux). The harness (ui/tests/support/program.ts) also hands the program paths of
# this machine as Windows names them (Z:\ is this machine's root) when PIVOINE_TARGET=windows.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${PIVOINE_WINDOWS_BIN:-$root/build-windows/pivoine.exe}
cache=${PIVOINE_WINDOWS_CACHE:-$HOME/.cache/pivoine-windows}

if [ ! -f "$program" ]; then
  echo "No Windows program at $program: build it with scripts/windows-build.sh" >&2
  exit 1
fi
source_prefix=$cache/wine-$(dpkg-query -W -f='${Version}' wine64 | tr -c 'A-Za-z0-9.\n' '_')
if [ ! -f "$source_prefix/system.reg" ]; then
  echo "No Wine prefix at $source_prefix: scripts/windows-build.sh makes it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pivoine-wine-e2e.XXXXXX")
export WINEPREFIX=$work/prefix HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR="" WINEDEBUG=-all \
  WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
finish() {
  # Every program of the prefix ends with the tests; one a test left running is ended, then
  # the server of the prefix is waited for.
  wineserver -k >/dev/null 2>&1
  wineserver --wait >/dev/null 2>&1
  rm -rf "$work"
}
trap finish EXIT
trap "exit 130" INT TERM

# The whole prefix copied (well under a second; nothing in the cache changes). Its user folders
# that link to a home of the machine become folders of its own.
cp -a "$source_prefix" "$WINEPREFIX"
find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l -exec sh -c 'rm "$1" && mkdir "$1"' _ {} \;
# The application-data folders are redirected to each test's profile, as a school network's
# folder redirection does.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$folders" /v AppData /t REG_EXPAND_SZ /d '%PIVOINE_WINE_ROAMING%' /f >/dev/null &&
  wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%PIVOINE_WINE_LOCAL%' /f >/dev/null || {
  echo "Cannot set up the Wine prefix's folders" >&2
  exit 1
}
# One server for the whole run, kept between the tests' programs, and with no pipe of theirs.
wineserver -k >/dev/null 2>&1
wineserver --wait >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1

cd "$root/ui" || exit 1
NPM_CONFIG_UPDATE_NOTIFIER=false PIVOINE_TARGET=windows PIVOINE_BIN=$program npx vitest run --config vitest.e2e.config.ts "$@"
