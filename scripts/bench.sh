#!/usr/bin/env bash
# Builds everything, then runs every benchmark; each prints its figures next to a reference
# (or its target) measured in the same run, with their ratio. Nothing here asserts a time: a
# benchmark fails only when the work it times failed, and then the others still run and the
# script ends with the list of those that failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/build.sh" -DPIVOINE_BUILD_BENCH=ON || exit 1
export PIVOINE_BIN="$root/build/pivoine"

failed=()
bench() {
  local title=$1
  shift
  echo "== $title"
  "$@" || failed+=("$title")
}
on_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

bench "SQL store bridge against raw SQLite" build/bench/sqlstore_bench
bench "Picture import against ImageMagick and libvips" build/bench/picture_import_bench
bench "HEIC import against ImageMagick and heif-convert" build/bench/heic_import_bench
bench "Browser mode start-up" node bench/browser_startup.mjs 10
bench "Browser mode's server: start to address, a call's round trip" node bench/browser_server.mjs 5
bench "Desktop start-up under Xvfb" on_display node bench/desktop_startup.mjs 5
bench "Print window on a full year under Xvfb" on_display node bench/print_notebook.mjs 5
bench "A classroom of 28 pupils printed and exported as PDF files under Xvfb" on_display node bench/print_classroom.mjs 3
bench "Pupil page, browser mode" node bench/pupil_view.mjs browser 15
bench "Pupil page, desktop window" on_display node bench/pupil_view.mjs desktop 15
bench "Data layer, classroom statistics and observations, notebook files and the new school year through the real bridge" \
  bash -c 'cd ui && npx vitest run --config tests/support/bench.config.ts'

if ((${#failed[@]} > 0)); then
  printf 'benchmarks whose work failed (their figures are not to be trusted):\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
