#include "common/model.h"

#include <cmath>

namespace orvane {

void writeJsonValue(JsonWriter& w, const EntryData& data) {
  std::visit(
      [&](const auto& d) {
        if constexpr (std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) {
          w.null();
        } else {
          WriteJson(w, d);
        }
      },
      data);
}

void readJsonValue(const nlohmann::json& j, EntryData& data) {
  if (j.is_null()) {
    data = std::monostate{};
  } else {
    data = j;
  }
}

std::pair<std::string, std::vector<std::string>> EntryCommandData::Split() const {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = Command.find(' ', start);
    if (space == std::string::npos) {
      pieces.emplace_back(Command.substr(start));
      break;
    }
    pieces.emplace_back(Command.substr(start, space - start));
    start = space + 1;
  }
  std::string program = std::move(pieces.front());
  pieces.erase(pieces.begin());
  return {std::move(program), std::move(pieces)};
}

void Response::AddEntry(Entry entry) {
  if (count < 10) count = 10;
  ++count;
  entry.ID = count;
  Entries.push_back(std::move(entry));
}

std::int64_t Response::FindEntryIndexWithID(std::int64_t id) const {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].ID == id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

Result<ApiGetData> ApiGetDataFromMap(const nlohmann::json& data) {
  if (!data.is_object()) return Error{"data is not an object"};
  ApiGetData out;
  const auto text = [&](const char* name, std::string& into) -> bool {
    const auto it = data.find(name);
    if (it == data.end() || !it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (!text("apiurl", out.ApiUrl)) return Error{"apiurl must be a string"};
  const auto interval = data.find("interval");
  if (interval == data.end() || !interval->is_number()) return Error{"interval must be a number"};
  const double seconds = std::trunc(interval->get<double>());
  // Far beyond any sensible interval; clamped so the conversion stays defined.
  out.Interval = seconds >= 9.2e18 ? INT64_MAX : seconds <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(seconds);
  if (!text("template_name", out.TemplateName)) return Error{"template_name must be a string"};
  if (!text("template_command", out.TemplateCommand)) return Error{"template_command must be a string"};
  if (!text("template_url", out.TemplateUrl)) return Error{"template_url must be a string"};
  if (!text("template_tooltip", out.TemplateTooltip)) return Error{"template_tooltip must be a string"};
  if (!text("dtype", out.DType)) return Error{"dtype must be a string"};
  return out;
}

}  // namespace orvane
