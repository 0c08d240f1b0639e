#!/usr/bin/env bash
# Builds the benchmarks, runs them all and rewrites BENCHMARKS.md with the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target orvane_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
./build/default/bench/orvane_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=console 2>&1 | tee "$out"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
{
  echo "# Benchmarks"
  echo
  echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d): $(nproc) cores ($cpu), $(free -g | awk '/Mem:/{print $2}') GiB,"
  echo "$(uname -sr), $(g++ --version | head -1), build preset \`default\` (RelWithDebInfo)."
  echo "Each figure is the median of three repetitions."
  echo
  echo "| Benchmark | Time | CPU | Rate |"
  echo "|---|---|---|---|"
  grep '_median' "$out" | awk '{
    name=$1; sub(/_median$/, "", name);
    rate=""; for (i = 7; i <= NF; i++) rate = rate (rate == "" ? "" : " ") $i;
    printf "| %s | %s %s | %s %s | %s |\n", name, $2, $3, $4, $5, rate }'
  echo
  echo "- \`WriteConfigOurs\` and \`WriteConfigNlohmannDump\` write the same configuration of 100 hosts (each"
  echo "  with a built-in icon and 10 entries, about 14 MB): ours from the records, nlohmann's \`dump()\`"
  echo "  from a parsed document of the same text."
  echo "- \`Save/N\` and \`Load/N\` write and read settings.json with N such hosts; most of each host is its"
  echo "  icon (about 140 KB of base64)."
  echo "- \`WeatherTemplate\` evaluates \"Weather {{[[0]].City}}, {{[[0]].Country}}\" against the example feed."
} > BENCHMARKS.md
echo "BENCHMARKS.md written"
