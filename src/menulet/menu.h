#pragma once
// What the menu of a tray description is, line by line, before anything is drawn or started.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/menu_lines.h"
#include "common/model.h"

namespace orvane::menulet {

// The line of one entry: nothing for a tag that shows nothing, an error for data that do not
// decode into the kind's record. A submenu's line holds the lines of its entries, planned the
// same way; `depth` is how many submenus hold the entry.
Result<std::optional<PlannedLine>> PlanEntry(const Entry& entry, int depth = 0);

// The whole menu: the update notice first when the server announces one, then one line per
// entry in order, less the entries whose data do not decode, at every depth. The first API line
// that asks for the panel, in depth-first menu order, gets it; the server allows one, but a
// hand-edited file may hold more.
std::vector<PlannedLine> PlanMenu(const Response& description);

// The text beside the icon before any item has fetched: the title of the line in the panel (at
// any depth), else the host's name when the description asks to show it, else nothing.
std::string PanelText(const Response& description, const std::vector<PlannedLine>& lines);

// The title of an item whose last cycle failed: the last title it had, marked.
std::string FailedTitle(std::string_view title);

// Why an item's cycle failed, short enough for a tooltip: what failed, then the first line of
// the reason its code gave.
std::string FailureNote(std::string_view what, std::string_view reason);

// The address as it is when it holds "://" anywhere, else behind "http://".
std::string cleanUrl(std::string_view text);

// What a click on an API item opens, from its address template and the address its last cycle
// built: that address completed by `cleanUrl` and percent-encoded. Fetched data may not choose
// what the address leads to: it must be http or https unless the template itself starts with its
// scheme. Nothing when it is not, or when nothing was built yet.
std::optional<std::string> ApiAddress(std::string_view templateUrl, std::string_view built);

// The settings page with this tray host selected, on the server's port.
std::string SettingsAddress(std::string_view portString, std::int64_t hostId);

// A folder path without its one trailing separator; the root itself stays as it is.
std::string FolderForOpening(std::string_view path, char separator);

}  // namespace orvane::menulet
