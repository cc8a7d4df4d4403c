/*
 * Carries out one control command and returns its answer text. execute parses the line, logs it
 * and its answer unless the command is log or raise, and dispatches on the first word to a handler
 * that builds an Answer. The set, versions and fail handlers copy the shared Config under its
 * lock, change the copy, and write it back in one locked step. raise checks an event's fields
 * against the names that event takes, fills in defaults, and passes the parsed values to the
 * matching raise function.
 */
#include "commands.hpp"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>

#include "answer.hpp"
#include "config.hpp"
#include "log.hpp"
#include "message_loop.hpp"
#include "names.hpp"
#include "object.hpp"
#include "protocol.hpp"
#include "raise.hpp"
#include "text.hpp"

namespace fake_webview2 {

namespace {

using protocol::Line;

// Base 0 lets strtoll read decimal, 0x hex or leading-0 octal, and the whole text must be used, so
// "0x10" gives 16 while "12x" and "" give nothing.
std::optional<long long> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Read unsigned so that a failure written as 0x80004005 fits, then reinterpreted as the signed
// HRESULT, which makes it E_FAIL with the sign bit set.
std::optional<HRESULT> hresult_in(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return static_cast<HRESULT>(value);
}

// Only the exact texts 1 and 0 are flags; "true" or an empty value give nothing, and callers
// answer that with bad-flag.
std::optional<bool> boolean(const std::string& text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

// The first field of `line` that is not in `known`, if any.
std::optional<std::string> unknown_field(const Line& line, std::initializer_list<std::string_view> known) {
  // Fields are checked in the order line.fields yields them, so when two names are unknown only
  // the first is reported.
  for (const auto& [name, value] : line.fields) {
    bool found = false;
    for (const auto& k : known) found = found || name == k;
    if (!found) return name;
  }
  return std::nullopt;
}

// Builds the error bad-<what> and echoes the refused text; bad("number", "x") gives error
// bad-number with value x.
Answer bad(std::string_view what, std::string_view value) {
  return Answer::error("bad-" + std::string(what)).with("value", value);
}

// The objects with later versions of their interface (`versions`), and all
// the names a call is recorded under (`fail`), so that a misspelt name is
// refused instead of quietly changing nothing.
constexpr std::string_view kVersioned[] = {"environment",     "controller",        "webview",
                                           "settings",        "profile",           "new-window-args",
                                           "web-resource-args", "web-message-args", "permission-args"};
// These names are accepted by fail only; versions refuses them.
constexpr std::string_view kUnversioned[] = {"loader",   "download-args",    "download",        "request",
                                             "response", "request-headers",  "response-headers",
                                             "header-iterator", "deferral"};

// A linear search of the short versioned list.
bool versioned(std::string_view object) {
  for (const auto name : kVersioned) {
    if (name == object) return true;
  }
  return false;
}

// Accepts a name from either list; fail checks the part of a key before its first dot, so
// "webview.Navigate" is checked as "webview".
bool known(std::string_view object) {
  for (const auto name : kUnversioned) {
    if (name == object) return true;
  }
  return versioned(object);
}

// Gives the line count as a field, then one answer line for each logged line.
Answer show_log() {
  const std::vector<std::string> lines = log_lines();
  Answer answer = Answer::ok().with("lines", static_cast<long long>(lines.size()));
  for (const auto& line : lines) answer.line(line);
  return answer;
}

// live_by_kind's text is parsed as a protocol line, and each of its fields is copied into the
// answer as kind=count beside the two totals.
Answer live() {
  Answer answer = Answer::ok().with("objects", live_objects()).with("pending-tasks", pending_tasks());
  const Line kinds = protocol::parse(live_by_kind());
  for (const auto& [kind, count] : kinds.fields) answer.with(kind, count);
  return answer;
}

// Refuses the whole command at its first unknown field, before any value is parsed.
Answer set(const Line& line) {
  if (const auto unknown = unknown_field(
          line, {"browser-version", "browser-version-error", "browser-version-null", "deferral-wait-ms"})) {
    return Answer::error("unknown-field").with("name", *unknown);
  }
  // Takes a copy under the lock; fields absent from the line keep their current values.
  Config changed = with_config([](Config& config) { return config; });
  if (const auto version = line.get("browser-version")) changed.browser_version = wide(*version);
  if (const auto error = line.get("browser-version-error")) {
    const auto hr = hresult_in(*error);
    if (!hr) return bad("hresult", *error);
    changed.browser_version_error = *hr;
  }
  if (const auto null = line.get("browser-version-null")) {
    const auto value = boolean(*null);
    if (!value) return bad("flag", *null);
    changed.browser_version_null = *value;
  }
  if (const auto wait = line.get("deferral-wait-ms")) {
    const auto value = number(*wait);
    // A negative wait is refused.
    if (!value || *value < 0) return bad("number", *wait);
    changed.deferral_wait_ms = static_cast<DWORD>(*value);
  }
  // Written back only after every field has parsed, so one bad field leaves all four settings
  // unchanged.
  with_config([&](Config& config) { config = changed; });
  return Answer::ok();
}

// Each field names a versioned kind and its limit: "all" drops the limit so that every version is
// answered, otherwise a number of at least 1; "webview=2" caps webview at its second interface
// version.
Answer versions(const Line& line) {
  std::map<std::string, std::size_t, std::less<>> limits = with_config([](Config& config) { return config.versions; });
  for (const auto& [kind, value] : line.fields) {
    if (!versioned(kind)) return Answer::error("unknown-object").with("name", kind);
    if (value == "all") {
      limits.erase(kind);
      continue;
    }
    const auto limit = number(value);
    // Zero and negatives are refused, since 1 already means the first interface only.
    if (!limit || *limit < 1) return bad("version", value);
    limits[kind] = static_cast<std::size_t>(*limit);
  }
  with_config([&](Config& config) { config.versions = limits; });
  return Answer::ok();
}

// Each key is "<object>.<method>", optionally ending in ".completed"; a failing code sets the
// entry and a success code removes it, so "webview.Navigate=0x80004005" sets a failure and
// "webview.Navigate=0" clears it.
Answer fail(const Line& line) {
  std::map<std::string, HRESULT, std::less<>> failures = with_config([](Config& config) { return config.failures; });
  for (const auto& [key, value] : line.fields) {
    // Only the part before the first dot is checked; a key without a dot is checked whole, and the
    // method part is never checked.
    if (!known(key.substr(0, key.find('.')))) return Answer::error("unknown-object").with("name", key);
    const auto hr = hresult_in(value);
    if (!hr) return bad("hresult", value);
    if (SUCCEEDED(*hr)) {
      failures.erase(key);
    } else {
      failures[key] = *hr;
    }
  }
  with_config([&](Config& config) { config.failures = failures; });
  return Answer::ok();
}

// Word 1 names the event. Each branch first refuses fields its event does not take, then parses
// the values.
Answer raise(const Line& line) {
  const std::string event = line.word(1);
  // A missing field gives the fallback, which is empty unless one is given.
  const auto text = [&](std::string_view name, std::string fallback = {}) {
    return line.get(name).value_or(std::move(fallback));
  };
  // A missing field gives the fallback; a present value that is not 0 or 1 gives nullopt, which
  // the branches answer with bad-flag.
  const auto flag_field = [&](std::string_view name, bool fallback) -> std::optional<bool> {
    const auto value = line.get(name);
    return value ? boolean(*value) : fallback;
  };
  const auto check = [&](std::initializer_list<std::string_view> known) -> std::optional<Answer> {
    if (const auto unknown = unknown_field(line, known)) return Answer::error("unknown-field").with("name", *unknown);
    return std::nullopt;
  };

  if (event == "new-window") {
    if (auto error = check({"uri", "user-initiated", "name"})) return *error;
    const auto user_initiated = flag_field("user-initiated", true);
    if (!user_initiated) return bad("flag", text("user-initiated"));
    return raise_new_window({text("uri"), *user_initiated, text("name")});
  }
  if (event == "download") {
    if (auto error = check({"uri", "path", "mime", "disposition", "size"})) return *error;
    // A missing size is read as -1.
    const auto size = number(text("size", "-1"));
    if (!size) return bad("number", text("size"));
    return raise_download({text("uri"), text("path"), text("mime"), text("disposition"), *size});
  }
  if (event == "window-close") {
    if (auto error = check({})) return *error;
    return raise_window_close();
  }
  if (event == "full-screen") {
    if (auto error = check({"contains"})) return *error;
    const auto contains = flag_field("contains", true);
    if (!contains) return bad("flag", text("contains"));
    return raise_full_screen(*contains);
  }
  if (event == "title") {
    if (auto error = check({"text"})) return *error;
    return raise_title(text("text"));
  }
  if (event == "web-resource-request") {
    if (auto error = check({"method", "uri", "origin", "header", "body", "context", "source"})) return *error;
    WebResourceEvent request;
    request.method = text("method", "GET");
    request.uri = text("uri");
    request.origin = text("origin");
    // line.all collects every header field, so repeated header fields all reach the request.
    request.headers = line.all("header");
    request.body = text("body");
    // When context or source is not named, WebResourceEvent's own defaults stay in place.
    if (const auto name = line.get("context")) {
      const auto context = context_named(*name);
      if (!context) return bad("context", *name);
      request.context = *context;
    }
    if (const auto name = line.get("source")) {
      const auto source = source_kinds_named(*name);
      if (!source) return bad("source", *name);
      request.source = *source;
    }
    return raise_web_resource_request(request);
  }
  if (event == "web-message") {
    if (auto error = check({"source", "json", "string"})) return *error;
    // string is passed as an optional, so a missing string field stays distinct from an empty one.
    return raise_web_message({text("source"), text("json"), line.get("string")});
  }
  if (event == "permission") {
    if (auto error = check({"uri", "kind", "user-initiated"})) return *error;
    // A missing kind is looked up as "unknown".
    const auto kind = permission_kind_named(text("kind", "unknown"));
    if (!kind) return bad("kind", text("kind"));
    const auto user_initiated = flag_field("user-initiated", true);
    if (!user_initiated) return bad("flag", text("user-initiated"));
    return raise_permission({text("uri"), *kind, *user_initiated});
  }
  // No branch matched word 1.
  return Answer::error("unknown-event").with("name", event);
}

}  // namespace

// The command is logged before it runs and its answer after it, so any entries the command itself
// logs fall between those two lines.
std::string execute(std::string_view text) {
  const Line line = protocol::parse(text);
  const std::string command = line.word(0);
  // The log itself and the raises (which record themselves) are not recorded
  // as commands.
  const bool recorded = command != "log" && command != "raise";
  if (recorded) record_line("control " + std::string(text));

  // Starts as the unknown-command answer, which stays when no branch below matches.
  Answer answer = Answer::error("unknown-command").with("name", command);
  if (command == "ping") {
    answer = Answer::ok();
  } else if (command == "log") {
    answer = show_log();
  } else if (command == "clear-log") {
    // The command's own log line is cleared with the rest, so the fresh log begins with this
    // command's control.answer line; the same holds for reset.
    clear_log();
    answer = Answer::ok();
  } else if (command == "live") {
    answer = live();
  } else if (command == "state") {
    answer = describe_webview();
  } else if (command == "reset") {
    // Restores every Config default, including the version limits and the injected failures.
    with_config([](Config& config) { config = Config(); });
    clear_log();
    answer = Answer::ok();
  } else if (command == "set") {
    answer = set(line);
  } else if (command == "versions") {
    answer = versions(line);
  } else if (command == "fail") {
    answer = fail(line);
  } else if (command == "raise") {
    answer = raise(line);
  }
  if (recorded) record_line("control.answer " + answer.text());
  return answer.text();
}

}  // namespace fake_webview2
