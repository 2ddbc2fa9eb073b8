#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit tests (CTest), the same for the Windows build
# of the host under Wine (scripts/windows-build.sh), page-side tests against
# the real host (Vitest), end-to-end tests in Chromium (playwright-core), a set of them against
# the Windows program under Wine (scripts/wine-e2e.sh) and the desktop
# smoke test under Xvfb (WebKitWebDriver), then the Debian package installed on this machine and
# removed again. Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh" || { echo "0 passed, 1 failed"; exit 1; }
# CI sets CI=true: warnings are errors there.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
if ! "$root/scripts/build.sh" -DPIVOINE_WERROR=$werror; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

export PIVOINE_BIN="$root/build/pivoine"
export PIVOINE_ARTIFACTS="$root/test-artifacts"
mkdir -p "$PIVOINE_ARTIFACTS"
logs=$(mktemp -d)
passed=0
failed=0
stage_failed=0

count() {  # count <passed> <failed>
  passed=$((passed + ${1:-0}))
  failed=$((failed + ${2:-0}))
}

run_ctest() {  # run_ctest <build folder> <log name>
  ctest --test-dir "$1" --output-on-failure -j2 2>&1 | tee "$logs/$2.txt"
  local status=${PIPESTATUS[0]} line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$2.txt" | tail -n1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  count $(( ${total:-0} - ${bad:-0} )) "${bad:-0}"
  if [ "$status" -ne 0 ]; then
    stage_failed=1
    [ -n "$line" ] || count 0 1
  fi
}

echo "== C++ unit tests"
run_ctest build ctest

echo "== Windows: the host and the program cross-built with MinGW-w64, the unit tests under Wine"
# The pages the Linux build made just now are embedded as they are.
windows_built=""
if "$root/scripts/windows-build.sh" -DPIVOINE_WERROR=$werror -DPIVOINE_PAGES_DIST="$root/build/ui-dist"; then
  windows_built=1
  run_ctest build-windows ctest-windows
  echo "== Windows: the installer under Wine, in a prefix of its own"
  node --test --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$logs/windows.tap" tests/windows/ 2>&1
  status=$?
  count "$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/windows.tap" 2>/dev/null | tail -n1)" \
        "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/windows.tap" 2>/dev/null | tail -n1)"
  [ $status -eq 0 ] || stage_failed=1
else
  echo "Windows build failed"
  stage_failed=1
  count 0 1
fi

count_vitest() {  # count_vitest <name> <status>: the counts of Vitest's JSON report
  if [ -f "$logs/$1.json" ]; then
    count "$(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests)' "$logs/$1.json")" \
          "$(node -e 'const r=require(process.argv[1]);console.log(r.numFailedTests)' "$logs/$1.json")"
  fi
  if [ "$2" -ne 0 ]; then
    stage_failed=1
    [ -f "$logs/$1.json" ] || count 0 1
  fi
}

run_vitest() {  # run_vitest <name> <config> [vitest arguments...]
  local name=$1 config=$2
  shift 2
  echo "== $name"
  (cd ui && npx vitest run --config "$config" --reporter=default --reporter=json --outputFile.json="$logs/$name.json" "$@")
  count_vitest "$name" $?
}

echo "== Type check of the pages"
if ! (cd ui && npx vue-tsc --noEmit -p tsconfig.json); then stage_failed=1; count 0 1; fi

if [ -f ui/vitest.config.ts ]; then run_vitest page-tests vitest.config.ts; fi
if [ -f ui/vitest.e2e.config.ts ]; then run_vitest end-to-end vitest.e2e.config.ts; fi

# The same tests against the Windows program under Wine, for the paths a teacher takes: the
# browser mode's own rules, a first start, a classroom from a model, pupils, results with a JPEG
# and a HEIC photo through the picker, the print window's data, a notebook file exported and
# imported, a backup and its restore, a data-folder move. (scripts/wine-e2e.sh runs them all.)
windows_e2e=()
for name in browser-mode shell-startup classroom-management add-students pupil-view print-window notebook-file \
  safety-net data-folder-move; do
  windows_e2e+=("tests/e2e/$name.test.ts")
done
echo "== End-to-end tests against the Windows program (pivoine.exe --serve under Wine)"
if [ -n "$windows_built" ]; then
  "$root/scripts/wine-e2e.sh" --reporter=default --reporter=json --outputFile.json="$logs/windows-end-to-end.json" \
    "${windows_e2e[@]}"
  count_vitest windows-end-to-end $?
else
  echo "No Windows program to test"
  stage_failed=1
  count 0 1
fi

if ls tests/desktop/*.test.mjs >/dev/null 2>&1; then
  echo "== Desktop smoke test (Xvfb, WebKitWebDriver)"
  # One file at a time: the files share one display, and a test counts the windows it shows.
  xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$logs/desktop.tap" tests/desktop/ 2>&1
  status=$?
  count "$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/desktop.tap" 2>/dev/null | tail -n1)" \
        "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/desktop.tap" 2>/dev/null | tail -n1)"
  [ $status -eq 0 ] || stage_failed=1
fi

echo "== Debian package: build, lintian, install, start, removal"
scripts/package-test.sh "$logs/package.tap"
status=$?
count "$(grep -c '^ok ' "$logs/package.tap" 2>/dev/null)" "$(grep -c '^not ok ' "$logs/package.tap" 2>/dev/null)"
[ $status -eq 0 ] || stage_failed=1

# The failures again at the end, where a CI log's tail shows them.
if [ $failed -ne 0 ] || [ $stage_failed -ne 0 ]; then
  echo "== What failed"
  for f in "$logs"/ctest*.txt; do
    [ -f "$f" ] && sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$f"
  done
  for f in "$logs"/*.json; do
    [ -f "$f" ] && node -e '
      const r = require(process.argv[1]);
      for (const file of r.testResults ?? [])
        for (const t of file.assertionResults ?? [])
          if (t.status === "failed") console.log(`${file.name}: ${t.fullName}`);
      ' "$f"
  done
  for f in "$logs"/*.tap; do
    [ -f "$f" ] && grep -E '^\s*not ok ' "$f"
  done
fi

rm -rf "$logs"
if [ $stage_failed -ne 0 ] && [ $failed -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
