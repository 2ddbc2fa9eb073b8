#!/usr/bin/env bash
# Builds everything, then runs every benchmark; each prints its figures next to a reference
# measured in the same run. Nothing here asserts a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/build.sh" -DPIVOINE_BUILD_BENCH=ON
export PIVOINE_BIN="$root/build/pivoine"

echo "== SQL store bridge against raw SQLite"
build/bench/sqlstore_bench
echo "== Picture import against ImageMagick and libvips"
build/bench/picture_import_bench
echo "== HEIC import against ImageMagick and heif-convert"
build/bench/heic_import_bench
echo "== Browser mode start-up"
node bench/browser_startup.mjs 10
echo "== Desktop start-up under Xvfb"
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/desktop_startup.mjs 5
echo "== Print window on a full year under Xvfb"
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/print_notebook.mjs 5
echo "== A classroom of 28 pupils printed and exported as PDF files under Xvfb"
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/print_classroom.mjs 3
echo "== Pupil page, browser mode and desktop window"
node bench/pupil_view.mjs browser 15
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/pupil_view.mjs desktop 15
echo "== Data layer and classroom statistics through the real bridge"
(cd ui && npx vitest run --config tests/support/bench.config.ts)
