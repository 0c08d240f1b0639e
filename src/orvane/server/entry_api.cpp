// Trying an API entry before it is saved, and the example feed that the editor proposes.
#include <map>

#include "common/apiget.h"
#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/entry_requests.h"
#include "orvane/server/handlers.h"
#include "platform/launch.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

// The name is written even when it is empty. The members marked true are left out while they are
// empty, so the page gets a command or an address only when there is one.
struct AddApiTestResponse {
  std::string Name;
  std::string Tooltip;
  std::string Command;
  std::string Location;  // the address a click would open

  static constexpr auto fields() {
    return std::tuple{field("name", &AddApiTestResponse::Name), field("tooltip", &AddApiTestResponse::Tooltip, true),
                      field("command", &AddApiTestResponse::Command, true),
                      field("apiurl", &AddApiTestResponse::Location, true)};
  }
};

struct FakeCoords {
  std::string Long;
  std::string Lat;
  static constexpr auto fields() {
    return std::tuple{field("Long", &FakeCoords::Long), field("Lat", &FakeCoords::Lat)};
  }
};

struct FakeEntry {
  std::string City;
  std::string Country;
  FakeCoords Coordinates;
  std::map<std::string, double> Temperature;  // written in ascending order of the unit names

  static constexpr auto fields() {
    return std::tuple{field("City", &FakeEntry::City), field("Country", &FakeEntry::Country),
                      field("Coordinates", &FakeEntry::Coordinates), field("Temperature", &FakeEntry::Temperature)};
  }
};

// The template's text, or the failure's prefix followed by the evaluation error.
std::string evaluate(const ApiGetter& api, const std::string& tmpl, std::string_view failure) {
  // A template that fails does not end the request: its error becomes the text of that one member,
  // and the other templates still give their results.
  auto text = api.ParseTemplate(tmpl);
  return text ? std::move(*text) : std::string(failure) + text.error();
}

}  // namespace

Result<ApiGetData> ApiSourceOf(const AddApiIn& in) {
  ApiGetData data;
  data.ApiUrl = in.ApiURL;
  if (in.Source.empty() || in.Source == "url") return data;
  if (in.Source != ApiGetData::kSourceCommand) return Error{"Source: \"" + in.Source + "\" is neither url nor command"};
  data.Source = in.Source;
  data.SourceCommand = in.SourceCommand;
  data.Timeout = ApiGetData::kDefaultTimeout;
  if (!in.Timeout.given) return data;
  if (!in.Timeout.value || *in.Timeout.value < 1 || *in.Timeout.value > ApiGetData::kMaxTimeout) {
    return Error{"Timeout: " + in.Timeout.text + " is not a number of seconds from 1 to " +
                 std::to_string(ApiGetData::kMaxTimeout)};
  }
  data.Timeout = *in.Timeout.value;
  return data;
}

void entryAddApiTest(App&, const httplib::Request& req, httplib::Response& res) {
  AddApiIn in;
  (void)BindInto(req, in);  // what does not read stays empty
  const auto source = ApiSourceOf(in);
  if (!source) return AnswerJError(res, source.error());
  // On this request's own task and without any lock: the fetch or run may take its whole
  // time-out.
  auto api = NewApiDocument(*source, platform::HttpGetApart, platform::RunToEnd);
  if (!api && source->RunsCommand()) return AnswerJError(res, "failed to run command: " + api.error());
  if (!api) return AnswerJError(res, "failed to get url: " + api.error());
  AddApiTestResponse out;
  out.Name = evaluate(*api, in.Name, "failed to parse name");
  out.Tooltip = evaluate(*api, in.Tooltip, "failed to parse tooltip");
  if (in.DType == kind::kOpenUrl) {
    out.Location = evaluate(*api, in.Location, "failed to parse location");
  } else if (in.DType == kind::kCommand) {
    out.Command = evaluate(*api, in.Command, "failed to parse command");
  }
  AnswerJson(res, out);
}

void apiExample(App&, const httplib::Request&, httplib::Response& res) {
  // One temperature in three units: 20 * 9 / 5 + 32 = 68 and 20 + 273.15 = 293.15.
  const std::map<std::string, double> mild{{"celcius", 20}, {"farenheit", 68}, {"kelvin", 293.15}};
  const FakeCoords brussels{"4.34878", "50.85045"};
  const std::vector<FakeEntry> feed{
      {"Paris", "France", {"2.3522219", "48.856614"}, {{"celcius", 22}, {"farenheit", 71.6}, {"kelvin", 295.15}}},
      {"Brussels", "Belgium", brussels, mild},
      {"Berlin", "Germany", brussels, mild},
      {"Amsterdam", "Netherlands", brussels, mild},
  };
  AnswerJson(res, feed);
}

}  // namespace orvane::server
