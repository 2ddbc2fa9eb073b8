#!/usr/bin/env bash
# Builds the Debian package build/pivoine_VERSION_amd64.deb: the build first (arguments go to
# build.sh), then CPack's DEB generator, which strips the program and computes its dependencies
# with dpkg-shlibdeps. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$@"
cd "$root/build"
# A package of an earlier version left here would be taken for this one's.
rm -f pivoine_*.deb
cpack -G DEB --config CPackConfig.cmake >/dev/null
ls "$root"/build/pivoine_*.deb
