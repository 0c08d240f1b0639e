// Benchmarks of the configuration store, the JSON writer, the templates, a command entry's run
// and a plugin's output read into the tray's menu.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/plugin_output.h"
#include "common/templates.h"
#include "menulet/plugin_host.h"
#include "menulet/tray.h"
#include "orvane/config/cfg.h"
#include "platform/launch.h"

namespace orvane {
namespace {

// The example feed's first record, as the settings server serves it.
constexpr std::string_view kExampleFeed =
    R"([{"City":"Paris","Country":"France","Coordinates":{"Long":"2.3522219","Lat":"48.856614"},)"
    R"("Temperature":{"celcius":22,"farenheit":71.6,"kelvin":295.15}},)"
    R"({"City":"Brussels","Country":"Belgium","Coordinates":{"Long":"4.34878","Lat":"50.85045"},)"
    R"("Temperature":{"celcius":20,"farenheit":68,"kelvin":293.15}}])";

// A scratch settings folder for one benchmark.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_; }

 private:
  std::string path_;
};

// A loaded configuration with `hosts` hosts, each with a built-in icon and 10 entries.
std::unique_ptr<Base> makeConfig(const std::string& root, std::int64_t hosts) {
  auto cfg = std::make_unique<Base>(shortdir::AppDataDir(root), "/opt/orvane/");
  if (!cfg->Load()) std::abort();
  const Host defaults = *cfg->Registry.GetHost(5);
  cfg->Registry.Delete(5);
  for (std::int64_t i = 0; i < hosts; ++i) {
    Host host = defaults;
    Response& tray = host.Description;
    tray.ID = cfg->NewID();
    tray.Name = "Host " + std::to_string(tray.ID);
    tray.Icon.Defaultname = i % 2 == 0 ? "kestrel" : "brick";
    tray.AddEntry(Entry{.Name = "Run", .Type = "command", .Data = EntryCommandData{"ping -c 1 127.0.0.1"}});
    cfg->Registry.Update(host);
  }
  cfg->Registry.FillBuiltInIcons();
  return cfg;
}

void BM_WriteConfigOurs(benchmark::State& state) {
  Scratch dir;
  auto cfg = makeConfig(dir.str(), 100);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = cfg->Encode();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteConfigOurs)->Unit(benchmark::kMillisecond);

void BM_WriteConfigNlohmannDump(benchmark::State& state) {
  Scratch dir;
  auto cfg = makeConfig(dir.str(), 100);
  const nlohmann::json document = nlohmann::json::parse(cfg->Encode());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = document.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteConfigNlohmannDump)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  Scratch dir;
  auto cfg = makeConfig(dir.str(), state.range(0));
  for (auto _ : state) {
    if (!cfg->Save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  Scratch dir;
  if (!makeConfig(dir.str(), state.range(0))->Save()) std::abort();
  for (auto _ : state) {
    Base cfg(shortdir::AppDataDir(dir.str()), "/opt/orvane/");
    if (!cfg.Load()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(cfg.Registry.items().size());
  }
}
BENCHMARK(BM_Load)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_WeatherTemplate(benchmark::State& state) {
  const Parser parser{nlohmann::json::parse(kExampleFeed)};
  for (auto _ : state) {
    auto text = parser.ParseTemplate("Weather {{[[0]].City}}, {{[[0]].Country}}");
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WeatherTemplate);

// Our own CPU time, user and system: the caller's share of a run, without the child's.
double selfCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One run of a command entry as the tray process makes it: start, read to the end, collect.
void BM_RunTrue(benchmark::State& state) {
  const ProgramAndArguments command{"/bin/true", {}};
  const double before = selfCpuSeconds();
  for (auto _ : state) {
    auto run = platform::RunToEnd(command, {.timeout = std::chrono::seconds(10)});
    if (!run || run->status != 0) state.SkipWithError("/bin/true failed");
  }
  state.counters["self_cpu_ms_per_run"] = (selfCpuSeconds() - before) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond);

// The menu as the tray keeps it, without a system tray behind it.
class MenuOnly final : public menulet::Tray {
 public:
  void Run(std::function<void()>) override {}
  Result<void> SetIcon(std::span<const unsigned char>) override { return {}; }
  void SetTooltip(const std::string&) override {}
  void SetLabel(const std::string&) override {}
  void SetIconText(const menulet::IconText&) override {}
  void Remove() override {}

 protected:
  void layoutChanged() override {}
  void lineChanged(std::int32_t) override {}
};

// A plugin's output of 200 lines as such outputs go: a title, links, commands, a submenu.
std::string pluginOutput() {
  std::string out = "CPU 12% | color=green\n---\n";
  for (int i = 0; i < 190; ++i) {
    out += "Process " + std::to_string(i) + " 1.2% | bash=/usr/bin/kill param1=" + std::to_string(1000 + i) +
           " terminal=false\n";
  }
  out += "More\n";
  for (int i = 0; i < 7; ++i)
    out += "--Site " + std::to_string(i) + " | href=https://example.org/" + std::to_string(i) + "\n";
  return out;
}

// What the tray process does with one output: read it, turn it into the tray's lines, replace
// the menu's, and copy the menu once as an answer to GetLayout does.
void BM_ShowPluginOutput(benchmark::State& state) {
  const std::string output = pluginOutput();
  MenuOnly tray;
  const double before = selfCpuSeconds();
  for (auto _ : state) {
    auto menu = ReadPluginOutput(output);
    auto lines = menulet::ToTrayLines(menu.lines);
    benchmark::DoNotOptimize(tray.ReplacePluginLines(std::move(lines.lines), std::move(lines.parents)));
    benchmark::DoNotOptimize(tray.Menu());
  }
  state.counters["self_cpu_ms_per_output"] =
      (selfCpuSeconds() - before) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowPluginOutput)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

// `orvane_bench --write-settings N ROOT` writes the settings of N such hosts below ROOT instead,
// for the server benchmark.
int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--write-settings") {
    return orvane::makeConfig(argv[3], std::stoll(argv[2]))->Save() ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
