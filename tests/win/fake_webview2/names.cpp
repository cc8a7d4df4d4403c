/*
 * Translates the runtime's enumeration values to and from the names used in the log and in
 * commands. Contexts and permission kinds are arrays indexed by value, read by name_in and
 * searched by value_in. Source kinds are bit flags: they are joined with '|' when named and split
 * on '|' when parsed. Values missing from a table are written as decimal numbers, but parsing
 * accepts only the names.
 */
#include "names.hpp"

#include <array>

namespace fake_webview2 {

namespace {

// Values in order from 0.
constexpr std::array kContexts{"all",   "document",   "stylesheet",   "image",          "media",
                               "font",  "script",     "xml-http-request", "fetch",      "text-track",
                               "event-source", "websocket", "manifest", "signed-exchange", "ping",
                               "csp-violation-report", "other"};

// Each index is the COREWEBVIEW2_PERMISSION_KIND value it names, so an entry can't be inserted or
// reordered without shifting every later value.
constexpr std::array kPermissionKinds{"unknown",         "microphone",
                                      "camera",          "geolocation",
                                      "notifications",   "other-sensors",
                                      "clipboard-read",  "multiple-automatic-downloads",
                                      "file-read-write", "autoplay",
                                      "local-fonts",     "midi-system-exclusive-messages",
                                      "window-management", "persistent-storage"};

// The order of kSourceKinds is the order in which names are joined, e.g.
// "document|service-worker".
struct SourceKind {
  const char* name;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS flag;
};
constexpr SourceKind kSourceKinds[] = {
    {"document", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT},
    {"shared-worker", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER},
    {"service-worker", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER},
};

template <std::size_t N>
std::string name_in(const std::array<const char*, N>& names, int value) {
  // A negative value or one past the table is written as a number, e.g. context 40 becomes "40".
  if (value >= 0 && static_cast<std::size_t>(value) < N) return names[static_cast<std::size_t>(value)];
  return std::to_string(value);
}

template <std::size_t N>
std::optional<int> value_in(const std::array<const char*, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    // A linear search that returns the first matching index. An unknown name gives nullopt.
    if (name == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) { return name_in(kContexts, context); }

std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(std::string_view name) {
  const auto value = value_in(kContexts, name);
  if (!value) return std::nullopt;
  return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(*value);
}

std::string source_kinds_name(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  // ALL and NONE are compared as whole values before the flag loop, so NONE reads "none" and never
  // the empty string.
  if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL) return "all";
  if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return "none";
  std::string out;
  for (const auto& kind : kSourceKinds) {
    if ((kinds & kind.flag) == 0) continue;
    if (!out.empty()) out += "|";
    out += kind.name;
  }
  const auto known = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT |
                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER |
                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
  // Bits the table doesn't know are added as one decimal number, e.g. DOCUMENT plus an unknown bit
  // 8 gives "document|8".
  if ((kinds & ~known) != 0) out += (out.empty() ? "" : "|") + std::to_string(kinds & ~known);
  return out;
}

std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> source_kinds_named(std::string_view name) {
  // "all" is accepted only as the whole name, never as one of the parts.
  if (name == "all") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL;
  auto kinds = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
  while (!name.empty()) {
    const std::size_t bar = name.find('|');
    const std::string_view part = name.substr(0, bar);
    // Consumes the part up to the next '|'. With "document|", the rest becomes empty and the loop
    // ends; with "document||x", the empty middle part is unknown and the whole name fails. An
    // empty name gives NONE.
    name = bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
    bool found = false;
    for (const auto& kind : kSourceKinds) {
      if (part == kind.name) {
        kinds |= kind.flag;
        found = true;
      }
    }
    // Any unknown part rejects the whole name, including the numbers that source_kinds_name writes
    // for unknown bits.
    if (!found) return std::nullopt;
  }
  return kinds;
}

std::string permission_kind_name(COREWEBVIEW2_PERMISSION_KIND kind) { return name_in(kPermissionKinds, kind); }

std::optional<COREWEBVIEW2_PERMISSION_KIND> permission_kind_named(std::string_view name) {
  const auto value = value_in(kPermissionKinds, name);
  if (!value) return std::nullopt;
  return static_cast<COREWEBVIEW2_PERMISSION_KIND>(*value);
}

std::string permission_state_name(COREWEBVIEW2_PERMISSION_STATE state) {
  // Indexed by state value, like the tables above.
  static constexpr std::array names{"default", "allow", "deny"};
  return name_in(names, state);
}

std::string move_focus_reason_name(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  static constexpr std::array names{"programmatic", "next", "previous"};
  return name_in(names, reason);
}

}  // namespace fake_webview2
