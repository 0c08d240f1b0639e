// A template (the first line) evaluated against a JSON document (the rest), as an API item does
// with every answer of its feed. A rest that is no JSON stands for an absent document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_record.h"
#include "common/random.h"
#include "common/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view tmpl = input.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  // "[[random]]" picks must not differ between a run and its replay.
  SeedRandom(size);
  Parser parser;
  if (auto parsed = ParseJson(rest)) parser.Data = std::move(*parsed);

  const auto text = parser.ParseTemplate(tmpl);
  SeedRandom(size);  // the same picks again
  const auto command = parser.ParseCommand(tmpl);
  (void)getValue(parser.Data, tmpl);
  const std::string shown = ParseEmpty(tmpl);
  (void)IsEmptyString(shown);

  // What evaluates has every placeholder closed, so its placeholder view is never the empty
  // text that stands for an unclosed one.
  if (text && shown.empty() != tmpl.empty()) std::abort();
  if (tmpl.find("{{") == std::string_view::npos && (!text || *text != tmpl)) std::abort();

  // A command is the same text, cut only where the template itself has a space.
  if (text.ok() != command.ok()) std::abort();
  if (command) {
    std::string joined = command->first;
    for (const auto& arg : command->second) joined += " " + arg;
    if (joined != *text) std::abort();
  }
  return 0;
}
