// The gate every page request passes, in this order: classify the origin,
// check the invoke key, consult the access table under its lock, apply the
// origin rule of the program's own commands, then route to a module or to
// the program's dispatcher. Every refusal is answered with one of the texts
// below; a request with a wrong key is never answered.
#include "kerangka/gate.hpp"

#include <cstdio>

#include "kerangka/app.hpp"
#include "utf8_lossy.hpp"

namespace kerangka {

namespace {

constexpr std::string_view kModulePrefix = "plugin:";
// The channel module's data fetch carries answers that were already granted;
// it passes without a grant of its own.
constexpr std::string_view kChannelFetch = "plugin:channel|fetch";

// Compares every byte whatever the first difference, so the time taken does
// not tell a page how much of the key it guessed.
bool keys_equal(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(received[i]) ^
                                              static_cast<unsigned char>(expected[i])));
  }
  return diff == 0;
}

// A short, printable rendering of page-supplied text for one log line.
std::string printable(std::string_view text) {
  constexpr std::size_t kMax = 64;
  std::string out;
  for (char c : text.substr(0, kMax)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (text.size() > kMax) out += "...";
  return out;
}

void reject(const CommandReply& reply, std::string text) { reply.reject(nlohmann::json(std::move(text))); }

// Names go back to the page inside JSON texts, which must be UTF-8.
std::string not_allowed(std::string_view command) {
  return "Command " + detail::utf8_lossy(command) + " not allowed by ACL";
}
std::string not_found(std::string_view command) { return "Command " + detail::utf8_lossy(command) + " not found"; }

}  // namespace

bool dispatch_page_request(App& app, const AccessTable& table, std::mutex& table_lock,
                           std::string_view expected_key, const RequestMeta& meta, CommandRequest request,
                           const std::vector<std::unique_ptr<Module>>& modules, const CommandHandler& handler) {
  const RequestOrigin& origin = classify_page_origin(meta.origin_url);

  if (!keys_equal(meta.key, expected_key)) {
    // Neither key is written out: the expected one is the run's secret.
    std::fprintf(stderr, "kerangka: dropped a page request with a wrong invoke key (command `%s`, from %s)\n",
                 printable(request.command).c_str(), printable(meta.origin_url).c_str());
    return false;
  }

  const std::string_view command = request.command;
  const bool module_command = command.substr(0, kModulePrefix.size()) == kModulePrefix;
  bool granted = false;
  bool check_app_commands = false;
  bool own_origin_admitted = false;
  {
    std::lock_guard lock(table_lock);
    granted = has_access(table, command, meta.window_label, meta.webview_label, origin);
    check_app_commands = table.check_app_commands;
    if (!module_command && !check_app_commands) own_origin_admitted = origin_named_by_table(table, origin);
  }

  if (!module_command) {
    const bool admitted = check_app_commands ? granted : own_origin_admitted;
    if (!admitted) {
      reject(request.reply, not_allowed(command));
      return true;
    }
    std::string name = request.command;
    CommandReply reply = request.reply;
    if (!handler || !handler(std::move(request))) reject(reply, not_found(name));
    return true;
  }

  if (!granted && command != kChannelFetch) {
    reject(request.reply, not_allowed(command));
    return true;
  }

  const std::string_view rest = command.substr(kModulePrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view module_name = rest.substr(0, bar);
  const std::string module_command_name(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
  Module* target = nullptr;
  for (const auto& module : modules) {
    if (module && module->name() == module_name) {
      target = module.get();
      break;
    }
  }
  if (!target) {
    reject(request.reply, "plugin " + detail::utf8_lossy(module_name) + " not found");
    return true;
  }
  const CommandReply reply = request.reply;
  if (!target->handle(app, module_command_name, request)) reject(reply, not_found(module_command_name));
  return true;
}

}  // namespace kerangka
