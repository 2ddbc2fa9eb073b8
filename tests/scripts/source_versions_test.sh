#!/usr/bin/env bash
# The order in which the Windows build tries Debian's sources of a library: a source newer than
# the machine's before any older one, newest first, whatever order the archives list them in.
set -euo pipefail
source "$(dirname "$0")/../../scripts/debian-source-versions.sh"

failures=0
check() {  # check <label> <machine's version> <listed, space-separated> <expected, space-separated>
  local got
  got=$(tr ' ' '\n' <<<"$3" | source_candidates "$2" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$4" ]; then
    echo "FAIL $1: got '$got', expected '$4'"
    failures=$((failures + 1))
  fi
}

# The main archive's point release is listed before the security archive's newer update.
check "a newer security update, listed last" 1.15.1-1+deb12u3 "1.15.1-1+deb12u1 1.15.1-1+deb12u4" \
  "1.15.1-1+deb12u4 1.15.1-1+deb12u1"
check "only older sources" 1.0.11-1+deb12u4 "1.0.11-1+deb12u2 1.0.11-1+deb12u1" "1.0.11-1+deb12u2 1.0.11-1+deb12u1"
check "the machine's version itself is not repeated" 1.6.39-2+deb12u4 "1.6.39-2+deb12u4 1.6.39-2+deb12u6 1.6.39-2+deb12u5" \
  "1.6.39-2+deb12u6 1.6.39-2+deb12u5"
# dpkg's order: u10 after u9, "~" before the release it precedes, an epoch above all.
check "dpkg's order" 1.2-1+deb12u9 "1.2-1+deb12u10 1.2-1~bpo1 1:1.0-1 1.2-1" "1:1.0-1 1.2-1+deb12u10 1.2-1 1.2-1~bpo1"
check "nothing listed" 1.0-1 "" ""

[ "$failures" -eq 0 ] && echo "source versions: all cases pass"
exit "$failures"
