#!/usr/bin/env bash
# Builds and starts Pivoine: the desktop window when a display is available, otherwise
# browser mode, whose address (secret included) is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting browser mode; open the address below in a browser."
fi
exec "$root/build/pivoine" "$@"
