#!/usr/bin/env bash
# The library benchmarks (Google Benchmark); prints a Markdown section.
set -euo pipefail
build=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/orvane_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >"$out" 2>&1

echo "## Configuration store, JSON writer, templates"
echo
echo "Command: \`$build/bench/orvane_bench --benchmark_repetitions=3\`; each figure is the median of three."
echo
echo "| Benchmark | Time | CPU | Rate |"
echo "|---|---|---|---|"
grep '_median' "$out" | awk '{
  name=$1; sub(/_median$/, "", name); sub(/^BM_/, "", name);
  rate=""; for (i = 7; i <= NF; i++) rate = rate (rate == "" ? "" : " ") $i;
  printf "| %s | %s %s | %s %s | %s |\n", name, $2, $3, $4, $5, rate }'
echo
echo "- \`WriteConfigOurs\` and \`WriteConfigNlohmannDump\` write the same configuration of 100 hosts (each"
echo "  with a built-in icon and 10 entries, about 14 MB): ours from the records, nlohmann's \`dump()\`"
echo "  from a parsed document of the same text. Target: ours at least as fast."
echo "- \`Save/N\` and \`Load/N\` write and read settings.json with N such hosts; most of each host is its"
echo "  icon (about 140 KB of base64)."
echo "- \`WeatherTemplate\` evaluates \"Weather {{[[0]].City}}, {{[[0]].Country}}\" against the example feed."
echo "  Target: at least one million evaluations per second."
