// The body the tray process gets from GET /tray/<id>, through everything it does with it short
// of drawing and starting tasks: the description, its icon on either tray, and every menu line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/base64.h"
#include "common/json_record.h"
#include "common/model.h"
#include "common/templates.h"
#include "menulet/actions.h"
#include "menulet/app.h"
#include "menulet/menu.h"
#include "menulet/notify_parts.h"
#include "menulet/sni_parts.h"

namespace {

using namespace orvane;
using namespace orvane::menulet;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A poll answer of the shape the server's example feed has, for the API lines' templates.
const nlohmann::json& feed() {
  static const nlohmann::json document = nlohmann::json::parse(R"([
    {"City":"Paris","Country":"France","Coordinates":{"Long":"2.3522219","Lat":"48.856614"},
     "Temperature":{"celcius":22,"farenheit":71.6,"kelvin":295.15}},
    {"City":"Brussels","Country":"Belgium","Coordinates":{"Long":"4.34878","Lat":"50.85045"},
     "Temperature":{"celcius":20,"farenheit":68,"kelvin":293.15}}])");
  return document;
}

void icon(const Response& description) {
  std::string b64 = description.Icon.B64;
  std::erase_if(b64, [](char c) { return c == '\r' || c == '\n'; });
  const auto ico = Base64Decode(b64);
  if (!ico) return;
  const std::span bytes(reinterpret_cast<const unsigned char*>(ico->data()), ico->size());
  (void)DecodeIco(bytes);
  if (auto images = ReadIconDirectory(bytes)) (void)IconGroupDirectory(*images);
}

void apiLine(const ApiGetData& data) {
  (void)PollInterval(data.Interval);
  const Parser document{feed()};
  for (const std::string* tmpl : {&data.TemplateName, &data.TemplateTooltip}) {
    (void)document.ParseTemplate(*tmpl);
  }
  if (auto url = document.ParseTemplate(data.TemplateUrl)) (void)ApiAddress(data.TemplateUrl, *url);
  (void)document.ParseCommand(data.TemplateCommand);
}

void planned(const std::vector<PlannedLine>& lines) {
  for (const auto& line : lines) {
    (void)MenuLabel(line.title);
    (void)MenuText(line.title);
    std::visit(Overloaded{
                   [](const SeparatorLine&) {},
                   [](const TextLine&) {},
                   [](const OpenSettings&) {},
                   [](const OpenUrl& url) { (void)cleanUrl(url.location); },
                   [](const OpenFolder& folder) {
                     (void)FolderForOpening(folder.location, '/');
                     (void)FolderForOpening(folder.location, '\\');
                   },
                   [](const RunCommand&) {},
                   [](const ApiDriven& api) { apiLine(api.data); },
                   [](const SubmenuLine& submenu) { planned(submenu.lines); },
               },
               line.action);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto description = DecodeDescription(body);
  if (!description) return 0;

  icon(*description);
  (void)FitTooltip(description->Tooltip);
  (void)SettingsAddress(":28100", description->ID);
  (void)LivenessPath(description->HID);
  planned(PlanMenu(*description));

  // The server writes descriptions with our writer and the tray reads them back: whatever was
  // read must survive a second trip. Compared as values: -0 written as "-0" reads back as 0.
  const std::string written = ToJson(*description);
  const auto reread = DecodeDescription(written);
  const auto first = ParseJson(written);
  const auto second = ParseJson(reread ? ToJson(*reread) : std::string());
  if (!reread || !first || !second || *first != *second) std::abort();
  return 0;
}
