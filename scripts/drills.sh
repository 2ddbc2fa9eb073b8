#!/usr/bin/env bash
# The long reliability drills, against build/pivoine (build it first with scripts/build.sh):
#   - killed mid-save, PIVOINE_DRILL_KILLS times (default 100);
#   - disk full (root only: it mounts a small tmpfs);
#   - browser mode under load (PIVOINE_DRILL_PAGES pages x PIVOINE_DRILL_CALLS calls), and the
#     desktop transport under load (tests/drills/desktop-load.mjs);
#   - the fuzzers, FUZZ_SECONDS each (default 600; 0 skips them), through scripts/fuzz.sh.
# The figures are printed and written under test-artifacts/drills/. CI runs only the short
# kill drill and the disk-full drill, as part of scripts/test.sh.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PIVOINE_BIN=${PIVOINE_BIN:-$root/build/pivoine}
export PIVOINE_ARTIFACTS=${PIVOINE_ARTIFACTS:-$root/test-artifacts}
export PIVOINE_DRILL_KILLS=${PIVOINE_DRILL_KILLS:-100}
[ -x "$PIVOINE_BIN" ] || { echo "build the program first: scripts/build.sh"; exit 1; }
failed=0

cd "$root/ui"
echo "== Killed mid-save ($PIVOINE_DRILL_KILLS kills) and disk full"
npx vitest run --config vitest.config.ts tests/drills/ || failed=1
echo "== Browser mode under load"
npx vitest run --config vitest.drills.config.ts || failed=1
echo "== Desktop transport under load (Xvfb, WebKitWebDriver)"
(cd "$root" && xvfb-run -a -s "-screen 0 1920x1080x24" node tests/drills/desktop-load.mjs) || failed=1

if [ "${FUZZ_SECONDS:-600}" != 0 ]; then
  echo "== Fuzzers (${FUZZ_SECONDS:-600} s each)"
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-600}" || failed=1
fi
[ $failed -eq 0 ] && echo "drills passed" || echo "drills failed"
exit $failed
