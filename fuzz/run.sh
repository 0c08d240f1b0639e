#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for the given seconds each (default 60) on
# a copy of its seed corpus, so the seeds in the tree stay as they are. Fails when a target
# finds a crash, a leak, undefined behaviour or a broken invariant; the input that did it is
# kept in build/fuzz/runs/<target>/artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
case $seconds in
  '' | *[!0-9]* | 0)
    echo "usage: fuzz/run.sh [seconds per target]" >&2
    exit 2
    ;;
esac

targets=(tray_description_fuzz template_fuzz request_binding_fuzz icon_fuzz plugin_output_fuzz)

cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  work=$top/build/fuzz/runs/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -R "$top/fuzz/corpus/$target/." "$work/corpus/"
  echo "== $target: ${seconds}s"
  status=0
  "$top/build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  # The last status line has the coverage; the final statistics the speed.
  grep -E '^#[0-9]+' "$work/log" | tail -n 1 || true
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log" || true
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "-- $target failed (exit $status); log: $work/log" >&2
    grep -E -A 30 '^==[0-9]+==ERROR|runtime error|^SUMMARY|deadly signal' "$work/log" | head -n 60 >&2 || true
    ls "$work/artifacts" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#targets[@]} fuzz targets ran ${seconds}s each without a fault"
