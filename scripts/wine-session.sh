#!/usr/bin/env bash
# Runs a command beside a Wine prefix of its own, for the Windows program's end-to-end tests and
# benchmarks: a fresh copy of the prefix the Windows build made (in its cache,
# PIVOINE_WINDOWS_CACHE), in a temporary folder that also holds HOME and the XDG folders, so that
# nothing lands in the machine's home or menus. In that prefix the user's roaming and local
# application-data folders are named by the variables PIVOINE_WINE_ROAMING and PIVOINE_WINE_LOCAL
# (Windows paths of existing folders), which whoever starts the program sets: each run of it may
# have a fresh profile of its own, as XDG_CONFIG_HOME gives one on Linux. One Wine server serves
# the whole session; it is ended, and waited for, with the command.
#
#   scripts/wine-session.sh COMMAND [ARGUMENT...]
set -uo pipefail
cache=${PIVOINE_WINDOWS_CACHE:-$HOME/.cache/pivoine-windows}
source_prefix=$cache/wine-$(dpkg-query -W -f='${Version}' wine64 | tr -c 'A-Za-z0-9.\n' '_')
if [ ! -f "$source_prefix/system.reg" ]; then
  echo "No Wine prefix at $source_prefix: scripts/windows-build.sh makes it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pivoine-wine.XXXXXX")
export WINEPREFIX=$work/prefix HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR="" WINEDEBUG=-all \
  WINEDLLOVERRIDES='mscoree,mshtml=' NPM_CONFIG_UPDATE_NOTIFIER=false
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
finish() {
  # A program the command left running is ended; then the prefix's server is waited for.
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
# The application-data folders are redirected, as a school network's folder redirection does.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$folders" /v AppData /t REG_EXPAND_SZ /d '%PIVOINE_WINE_ROAMING%' /f >/dev/null &&
  wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%PIVOINE_WINE_LOCAL%' /f >/dev/null || {
  echo "Cannot set up the Wine prefix's folders" >&2
  exit 1
}
# One server for the whole session, kept between the programs, holding no pipe of theirs.
wineserver -k >/dev/null 2>&1
wineserver --wait >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1

"$@"
