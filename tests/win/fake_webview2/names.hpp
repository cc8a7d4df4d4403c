#pragma once
// The names of the runtime's enumerations in the log and in commands:
// lower case, words joined by '-' ("xml-http-request", "clipboard-read").
#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>
#include <string_view>

namespace fake_webview2 {

std::string context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(std::string_view name);

// Flags joined by '|' ("document|service-worker"); "all" for every one.
std::string source_kinds_name(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);
std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> source_kinds_named(std::string_view name);

std::string permission_kind_name(COREWEBVIEW2_PERMISSION_KIND kind);
std::optional<COREWEBVIEW2_PERMISSION_KIND> permission_kind_named(std::string_view name);

std::string permission_state_name(COREWEBVIEW2_PERMISSION_STATE state);
std::string move_focus_reason_name(COREWEBVIEW2_MOVE_FOCUS_REASON reason);

}  // namespace fake_webview2
