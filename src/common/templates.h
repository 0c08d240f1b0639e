#pragma once
// Placeholder templates: "{{path}}" stands for a value taken from a JSON document.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/command_line.h"
#include "base/result.h"

namespace orvane {

// Evaluates a template against a document: the complete text or an error, never a part.
Result<std::string> createString(std::string_view tmpl, const nlohmann::json& document);

// Evaluates a command template into a program and its arguments. The template's own text is cut
// as a command entry's is; each value goes whole into the piece its placeholder stands in, so a
// fetched value can neither add an argument nor choose the program. A placeholder cuts nothing,
// not even at a space between its braces: that space belongs to the path.
Result<ProgramAndArguments> createCommand(std::string_view tmpl, const nlohmann::json& document);

// Resolves one path ("a.b", "[[0]].City", "list.[[random]]") against one value.
Result<std::string> getValue(const nlohmann::json& value, std::string_view path);

// A decoded JSON document and the templates evaluated against it.
struct Parser {
  nlohmann::json Data;  // null when absent

  Result<std::string> ParseTemplate(std::string_view tmpl) const { return createString(tmpl, Data); }
  Result<ProgramAndArguments> ParseCommand(std::string_view tmpl) const { return createCommand(tmpl, Data); }
};

// The template with every placeholder shown as "?"; empty when a "{{" is never closed.
std::string ParseEmpty(std::string_view tmpl);

// True when nothing but spaces (U+0020) is left.
bool IsEmptyString(std::string_view text);

}  // namespace orvane
