#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each for a fixed time from the seed corpus in fuzz/corpus/.
#   scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]     (default 600 s, every harness; 0: build only)
# Two harnesses run at a time, one job each. What a run finds is written under
# build-fuzz/findings/<harness>/ (crash-*, leak-*, timeout-*); the corpus it grew stays in
# build-fuzz/corpus/<harness>/ and is not committed. Exits non-zero when anything was found.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(call_fuzzer sql_store_fuzzer picture_import_fuzzer settings_files_fuzzer notebook_file_fuzzer)

build="$root/build-fuzz"
# -O1 with line tables: sanitized code compiles much faster than at -O2 and still fuzzes fast.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVOINE_BUILD_FUZZERS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DPIVOINE_BUILD_UI=OFF -DPIVOINE_BUILD_DESKTOP=OFF -DPIVOINE_BUILD_TESTS=OFF -DPIVOINE_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}" || exit 1
[ "$seconds" != 0 ] || exit 0  # 0 seconds: build only

run() {  # run <harness>
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name"
  local work="$build/run/$name"
  mkdir -p "$corpus" "$findings" "$work"
  rm -f "$work"/fuzz-*.log
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  # -jobs=1 runs the harness in a child process whose output goes to fuzz-0.log in $work.
  (cd "$work" && "$build/fuzz/$name" "$corpus" "$root/fuzz/corpus/$name" "${dict[@]}" -jobs=1 -workers=1 \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$build/$name.log" 2>&1)
  local status=$?
  local execs
  execs=$(grep -hE '^stat::number_of_executed_units' "$build/$name.log" "$work"/fuzz-*.log 2>/dev/null | tail -n1 | awk '{print $2}')
  local found
  found=$(find "$findings" -type f | wc -l)
  echo "$name: ${execs:-?} executions in ${seconds} s, $found finding(s), exit $status (log: $work/fuzz-0.log)"
  [ "$found" -eq 0 ] && [ $status -eq 0 ]
}

failed=0
pids=()
for name in "${harnesses[@]}"; do
  run "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
