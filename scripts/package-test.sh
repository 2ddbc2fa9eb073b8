#!/usr/bin/env bash
# Tests the Debian package on this machine as a teacher would get it: builds it, checks it
# with lintian, installs it with apt-get, runs tests/package/ against the installed program
# with a temporary home, removes it again and checks that the machine is as it found it.
# Runs as root or through sudo. Refuses when a pivoine package is already on the machine.
#   package-test.sh [TAP file]   one "ok"/"not ok" line per check, appended to the file too
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
results=${1:-/dev/null}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Waits for another apt-get or dpkg of the machine to finish rather than fail at once.
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
failed=0
check() {  # check <what> <status>
  local line="ok - $1"
  [ "$2" -eq 0 ] || { line="not $line"; failed=1; }
  echo "$line" | tee -a "$results"
}
packages() { dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort; }

state=$(dpkg-query -W -f='${db:Status-Abbrev}' pivoine 2>/dev/null)
if [ -n "${state// /}" ] && [ "${state:0:2}" != "un" ]; then
  echo "A pivoine package is already on this machine (dpkg state '${state% }'). This test installs" \
       "and removes the package, so it stops rather than replace that one. Remove it first" \
       "(apt-get purge pivoine) or run the test on another machine."
  check "no pivoine package on the machine before the test" 1
  exit 1
fi

work=$(mktemp -d)
installed=0
remove_package() {
  [ $installed -eq 1 ] || return 0
  installed=0
  apt purge pivoine >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }
  # What apt-get brought in with the package goes too, and only that: other developers'
  # apt-get runs on this machine meanwhile are none of this test's business.
  local pulled
  pulled=$(grep -vx pivoine "$work/new" 2>/dev/null)
  if [ -n "$pulled" ]; then apt purge $pulled >>"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }; fi
}
cleanup() {
  remove_package
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "-- building the package"
"$root/scripts/package.sh" >"$work/package.log" 2>&1
status=$?
deb=$(tail -n1 "$work/package.log")
[ $status -eq 0 ] || cat "$work/package.log"
version=$(dpkg-deb -f "$deb" Version 2>/dev/null)
check "the package builds as build/pivoine_${version}_amd64.deb" \
  "$([ $status -eq 0 ] && [ -n "$version" ] && [ "$deb" = "$root/build/pivoine_${version}_amd64.deb" ]; echo $?)"
[ $status -eq 0 ] || exit 1
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
dpkg-deb -f "$deb" Package Version Architecture Depends Section Priority Maintainer

echo "-- lintian"
lintian --fail-on error,warning --display-info "$deb"
check "lintian finds no error and no warning" $?
controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
check "the package has no maintainer script (control files: $controls)" \
  "$([ "$controls" = "control md5sums " ]; echo $?)"

echo "-- installing"
packages >"$work/before"
# The packages the install adds (not those it would upgrade), known before it starts so that
# an interrupted test removes them too.
apt install -s --no-install-recommends "$deb" 2>/dev/null | awk '/^Inst / && $3 !~ /^\[/ {print $2}' >"$work/new"
echo "apt-get installs: $(tr '\n' ' ' <"$work/new")"
installed=1
apt install --no-install-recommends "$deb" >"$work/install.log" 2>&1
status=$?
[ $status -eq 0 ] || cat "$work/install.log"
check "apt-get install ./build/$(basename "$deb")" $status
dpkg-query -L pivoine >"$work/files"
mkdir -p "$work/home"

if [ $status -eq 0 ]; then
  echo "-- the installed program"
  PIVOINE_PACKAGE_HOME="$work/home" PIVOINE_PACKAGE_VERSION="$version" \
    node --test --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$work/node.tap" tests/package/
  node_status=$?
  grep -E '^(not )?ok ' "$work/node.tap" >>"$results"
  [ $node_status -eq 0 ] || failed=1
fi

echo "-- removing"
remove_package
check "apt-get purge pivoine" $?
packages >"$work/after"
changed=$(comm -23 "$work/before" "$work/after"; grep -Fx -f "$work/new" <(cut -d' ' -f1 "$work/after"))
[ -z "$changed" ] || echo "not as before: $changed"
check "the machine's packages are as before the test" "$([ -z "$changed" ]; echo $?)"
left=$(while read -r file; do [ -f "$file" ] || [ -L "$file" ] && echo "$file"; done <"$work/files"
  for folder in /usr/lib/pivoine /usr/share/pivoine /usr/share/doc/pivoine; do [ -e "$folder" ] && echo "$folder"; done)
[ -z "$left" ] || echo "left behind: $left"
check "no file of the package is left" "$([ -z "$left" ]; echo $?)"
check "the user's configuration folder is left alone" \
  "$([ -f "$work/home/config/fr.pivoine-app/config.json" ]; echo $?)"
exit $failed
