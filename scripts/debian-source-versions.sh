# Sourced by windows-build.sh (and its test, tests/scripts/source_versions_test.sh): which of
# the versions of a source package Debian lists to build, in order.

# Debian versions, newest first (dpkg's order, which sort -V does not quite follow).
newest_first() {  # stdin: one version a line
  local sorted=() version i
  while read -r version; do
    [ -n "$version" ] || continue
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "${sorted[i - 1]}" ge "$version" && break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$version
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# The other sources to try for a package whose machine's version is <version>: newer ones,
# newest first, then older ones, newest first.
source_candidates() {  # source_candidates <version>; stdin: the versions Debian lists
  local listed version
  listed=$(newest_first)
  while read -r version; do
    if [ -n "$version" ] && dpkg --compare-versions "$version" gt "$1"; then echo "$version"; fi
  done <<<"$listed"
  while read -r version; do
    if [ -n "$version" ] && dpkg --compare-versions "$version" lt "$1"; then echo "$version"; fi
  done <<<"$listed"
}
