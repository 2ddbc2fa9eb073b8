#!/usr/bin/env bash
# Runs the end-to-end tests (ui/vitest.e2e.config.ts, Debian's Chromium) against the Windows
# program, pivoine.exe --serve, under Wine, in a prefix of the run's own (scripts/wine-session.sh).
# Its arguments go to Vitest: test files, or --reporter options; none runs the whole suite.
#
#   scripts/wine-e2e.sh [vitest arguments...]
#
# PIVOINE_WINDOWS_BIN names the program (by default build-windows/pivoine.exe, made by
# scripts/windows-build.sh). With PIVOINE_TARGET=windows the tests' harness
# (ui/tests/support/program.ts) starts it through Wine, gives each run a profile of its own
# through the prefix's application-data folders, asks it to end with a Ctrl+C, and hands it the
# paths of this machine as Windows names them (Z:\ is this machine's root).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${PIVOINE_WINDOWS_BIN:-$root/build-windows/pivoine.exe}
if [ ! -f "$program" ]; then
  echo "No Windows program at $program: build it with scripts/windows-build.sh" >&2
  exit 1
fi
cd "$root/ui" || exit 1
PIVOINE_TARGET=windows PIVOINE_BIN=$program exec "$root/scripts/wine-session.sh" \
  npx vitest run --config vitest.e2e.config.ts "$@"
