#pragma once
// Placeholder templates: "{{path}}" stands for a value taken from a JSON document.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace orvane {

// Evaluates a template against a document: the complete text or an error, never a part.
Result<std::string> createString(std::string_view tmpl, const nlohmann::json& document);

// Resolves one path ("a.b", "[[0]].City", "list.[[random]]") against one value.
Result<std::string> getValue(const nlohmann::json& value, std::string_view path);

// A decoded JSON document and the templates evaluated against it.
struct Parser {
  nlohmann::json Data;  // null when absent

  Result<std::string> ParseTemplate(std::string_view tmpl) const { return createString(tmpl, Data); }
};

// The template with every placeholder shown as "?"; empty when a "{{" is never closed.
std::string ParseEmpty(std::string_view tmpl);

// True when nothing but spaces (U+0020) is left.
bool IsEmptyString(std::string_view text);

}  // namespace orvane
