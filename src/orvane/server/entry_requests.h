#pragma once
// The request records of the entry routes. Their members carry no JSON names of their own:
// form fields and JSON members alike are the member names.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "common/json_record.h"
#include "common/model.h"
#include "orvane/server/binding.h"

namespace orvane::server {

// The part every add request shares. ID negative asks for a new entry, which goes into the
// submenu Parent names, or to the top level when there is none.
struct AddIn {
  std::int64_t ID = -1;
  std::int64_t TargetHost = -1;
  std::string Tooltip;
  std::string Name;
  EntryRef Parent;

  static constexpr auto fields() {
    return std::tuple{field("ID", &AddIn::ID), field("TargetHost", &AddIn::TargetHost),
                      field("Tooltip", &AddIn::Tooltip), field("Name", &AddIn::Name), field("Parent", &AddIn::Parent)};
  }
};

struct AddUrlIn : AddIn {
  std::string Location;
  static constexpr auto fields() {
    return std::tuple_cat(AddIn::fields(), std::tuple{field("Location", &AddUrlIn::Location)});
  }
};

struct AddFolderIn : AddIn {
  std::string Location;
  static constexpr auto fields() {
    return std::tuple_cat(AddIn::fields(), std::tuple{field("Location", &AddFolderIn::Location)});
  }
};

struct AddCmdIn : AddIn {
  std::string Command;
  static constexpr auto fields() {
    return std::tuple_cat(AddIn::fields(), std::tuple{field("Command", &AddCmdIn::Command)});
  }
};

struct AddApiIn : AddIn {
  std::string ApiURL;
  std::string DType;
  std::string Command;
  std::string Location;
  std::int64_t Interval = 0;  // seconds
  std::string Source;         // "url" (also when empty) or "command"
  std::string SourceCommand;
  std::string Timeout;  // as sent, so that a value that is no whole number is refused, not dropped
  bool InPanel = false;
  bool ShowErrors = false;

  // The flags come last: a flag that does not read leaves everything before it read.
  static constexpr auto fields() {
    return std::tuple_cat(
        AddIn::fields(),
        std::tuple{field("ApiURL", &AddApiIn::ApiURL), field("DType", &AddApiIn::DType),
                   field("Command", &AddApiIn::Command), field("Location", &AddApiIn::Location),
                   field("Interval", &AddApiIn::Interval), field("Source", &AddApiIn::Source),
                   field("SourceCommand", &AddApiIn::SourceCommand), field("Timeout", &AddApiIn::Timeout),
                   field("InPanel", &AddApiIn::InPanel), field("ShowErrors", &AddApiIn::ShowErrors)});
  }
};

// Where an API request's entry takes its document from: the address, or the command and its
// time-out (10 s unless given), as ApiGetData stores them. Refuses an unknown source and a
// time-out that is no whole number of seconds from 1 to 300.
Result<ApiGetData> ApiSourceOf(const AddApiIn& in);

}  // namespace orvane::server
