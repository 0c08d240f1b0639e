#!/usr/bin/env bash
# Builds and runs every benchmark and rewrites BENCHMARKS.md with the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build=build/default
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
{
  echo "# Benchmarks"
  echo
  echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d): $(nproc) cores ($cpu), $(free -g | awk '/Mem:/{print $2}') GiB,"
  echo "$(uname -sr), $(g++ --version | head -1), build preset \`default\` (RelWithDebInfo)."
  echo
  bench/core.sh "$build"
  echo
  bench/server.sh "$build"
  echo
  echo "## Tray process"
  echo
  echo "Command: \`bench/menulet_memory.sh $build 60\` (private session bus, a watcher, the tray tests'"
  echo "stand-in server; RSS counts every shared library page the process touched, USS what it alone holds)."
  echo
  echo "| Measure | Figure | Target |"
  echo "|---|---|---|"
  bench/menulet_memory.sh "$build" 60 | grep '^| '
  bench/panel_memory.sh "$build" 60 | grep '^| Resident' |
    sed 's/^| Resident memory of one idle menulet with the default menu/| The same under a real panel (`bench\/panel_memory.sh`: xfce4-panel under Xvfb)/'
  echo
  echo "- The floor row is what libc, sd-bus and libpng weigh in any process that opens the bus; above it"
  echo "  menulet holds its own code (the C++ runtime linked in), its menu, the icon's pixmaps (the sizes"
  echo "  a panel can ask for, up to 64 px) and its threads' stacks."
  echo "- The weather feed is fetched by libcurl in a short-lived copy of menulet, so the resident process"
  echo "  never maps libcurl and its TLS stack (about 8 MB of touched pages); the last row is what those"
  echo "  copies cost, counted once menulet has collected them."
  echo
  echo "## Live entries fed by a command"
  echo
  echo "Commands: \`$build/bench/orvane_bench --benchmark_filter=RunTrue\` (\`self_cpu_ms_per_run\`: the"
  echo "caller's own CPU time per run of /bin/true, from getrusage(RUSAGE_SELF); target under 2 ms) and"
  echo "\`bench/command_entry.sh $build 60\` (an idle menulet without and with an entry running /bin/date"
  echo "every second; target: within +0.5 MB resident)."
  echo
  echo '```'
  "$build/bench/orvane_bench" --benchmark_filter=RunTrue 2>&1 | grep '^BM_'
  bench/command_entry.sh "$build" 60
  echo '```'
  echo
  echo "## Plugin hosts"
  echo
  echo "Commands: \`$build/bench/orvane_bench --benchmark_filter=ShowPluginOutput\` (\`self_cpu_ms_per_output\`:"
  echo "the tray process's own CPU time to read a 200-line output and show it; target under 2 ms) and"
  echo "\`bench/plugin_host.sh $build 60\` (an idle menulet whose eight links are its own, and one whose"
  echo "same eight links a plugin prints; target: within +0.5 MB resident)."
  echo
  echo '```'
  "$build/bench/orvane_bench" --benchmark_filter=ShowPluginOutput 2>&1 | grep '^BM_'
  bench/plugin_host.sh "$build" 60
  echo '```'
  echo
  echo "### Twenty plugin hosts"
  echo
  echo "Command: \`bench/plugins.sh $build 60\` (the real orvane with twenty plugins, each printing a title and"
  echo "ten links, run every 10 s and then every 1 s, beside twenty hand-made hosts of ten links; targets for"
  echo "orvane and its tray processes: PSS under 40 MB, CPU under 1 % of a core at 10 s and 3 % at 1 s)."
  echo
  bench/plugins.sh "$build" 60
} >BENCHMARKS.md.new
mv BENCHMARKS.md.new BENCHMARKS.md
echo "BENCHMARKS.md written"
