// The gate every page request passes, in this order: read the envelope's
// head, check the invoke key, classify the origin, consult the access table
// under its lock, apply the origin rule of the program's own commands, then
// route to a module or to the program's dispatcher. Every refusal is
// answered with one of the texts below; a request with a wrong key is never
// answered.
#include "kerangka/gate.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kerangka/app.hpp"
#include "kerangka/page_message.hpp"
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

// The engine's reply for one message, handed over on the loop thread. When
// every copy of the command's reply is gone without an answer (a handler
// that kept none), the page still gets one: a refusal saying so.
class PendingReply {
 public:
  PendingReply(backend::PageReply reply, Gate::ToLoop to_loop)
      : reply_(std::move(reply)), to_loop_(std::move(to_loop)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) send(false, "runtime error: the command ended without an answer");
  }

  void send(bool resolved, const nlohmann::json& value) {
    if (!reply_) return;
    auto text = write_envelope_reply(resolved, value);
    auto reply = std::move(reply_);
    reply_ = nullptr;
    if (!to_loop_) {
      reply(std::move(text));
      return;
    }
    to_loop_([reply = std::move(reply), text = std::move(text)]() mutable { reply(std::move(text)); });
  }

 private:
  backend::PageReply reply_;
  Gate::ToLoop to_loop_;
};

}  // namespace

// ---- The wrong-key line ---------------------------------------------------------

WrongKeyLog::WrongKeyLog(Sink sink) : sink_(std::move(sink)) {}

void WrongKeyLog::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void WrongKeyLog::record(std::string_view command, std::string_view origin, Clock::time_point now) {
  std::string summary;
  std::string line;
  {
    std::lock_guard lock(mutex_);
    if (started_) {
      const double elapsed = std::chrono::duration<double>(now - last_).count();
      if (elapsed > 0) tokens_ = std::min(kBurst, tokens_ + elapsed * kPerSecond);
    }
    started_ = true;
    last_ = now;
    if (tokens_ < 1) {
      ++left_out_;
      return;
    }
    tokens_ -= 1;
    if (left_out_ > 0) {
      summary = "kerangka: " + std::to_string(left_out_) +
                " more page requests with a wrong invoke key were dropped without a line each\n";
      left_out_ = 0;
    }
    // Neither key is written out: the expected one is the run's secret.
    line = "kerangka: dropped a page request with a wrong invoke key (command `" + printable(command) + "`, from " +
           printable(origin) + ")\n";
  }
  for (const std::string* text : {&summary, &line}) {
    if (text->empty()) continue;
    if (sink_) {
      sink_(*text);
    } else {
      std::fwrite(text->data(), 1, text->size(), stderr);
    }
  }
}

// ---- The gate -------------------------------------------------------------------

Gate::Gate(std::string invoke_key, AccessTable table, CommandHandler handler, std::string_view local_origin,
           ToLoop to_loop)
    : key_(std::move(invoke_key)),
      table_(std::move(table)),
      handler_(std::move(handler)),
      rules_(shell_local_origin_rules(local_origin)),
      to_loop_(std::move(to_loop)) {}

void Gate::add_module(std::unique_ptr<Module> module) { modules_.push_back(std::move(module)); }

void Gate::set_log_sink(WrongKeyLog::Sink sink) { wrong_key_log_.set_sink(std::move(sink)); }

const RequestOrigin& Gate::classify(std::string_view url) {
  if (!last_valid_ || std::string_view(last_url_) != url) {
    last_valid_ = false;  // stays so if anything below throws
    last_origin_ = rules_.classify(url);
    last_url_.assign(url);
    last_valid_ = true;
  }
  return last_origin_;
}

CommandReply Gate::reply_for(backend::PageReply reply) const {
  auto pending = std::make_shared<PendingReply>(std::move(reply), to_loop_);
  return CommandReply([pending](bool resolved, const nlohmann::json& value) { pending->send(resolved, value); });
}

void Gate::receive(App& app, backend::PageMessage message, backend::PageReply reply) {
  const EnvelopeHead head =
      read_envelope_head(message.body, [this](std::string_view key) { return keys_equal(key, key_); });
  if (!head.key || head.key_refused) {
    wrong_key_log_.record(head.cmd.value_or(""), message.origin);
    reply(std::nullopt);
    return;
  }

  CommandRequest request;
  request.reply = reply_for(std::move(reply));
  if (message.truncated) {
    reject(request.reply, "invalid page request: larger than " + std::to_string(backend::kMaxPageMessage) + " bytes");
    return;
  }
  if (!head.problem.empty()) {
    reject(request.reply, "invalid page request: " + detail::utf8_lossy(head.problem));
    return;
  }
  auto envelope = read_envelope(message.body);
  if (!envelope) {
    reject(request.reply, "invalid page request: " + detail::utf8_lossy(envelope.error().message));
    return;
  }
  request.command = std::move(envelope->cmd);
  request.arguments = std::move(envelope->arguments);

  auto webview = app.webview(message.window_label, message.webview_label);
  if (!webview) {
    reject(request.reply, "runtime error: the window `" + detail::utf8_lossy(message.window_label) +
                              "` is not available");
    return;
  }
  request.webview = std::move(*webview);
  RequestMeta meta{*head.key, std::move(message.origin), std::move(message.window_label),
                   std::move(message.webview_label)};
  dispatch(app, meta, std::move(request));
}

// Module commands need a grant of the table (the channel's data fetch
// excepted); the program's own commands are admitted by origin unless the
// table says they need grants too.
bool Gate::admits(std::string_view command, const RequestMeta& meta) {
  const bool module_command = command.substr(0, kModulePrefix.size()) == kModulePrefix;
  std::lock_guard lock(table_lock_);
  const RequestOrigin& origin = classify(meta.origin_url);
  if (module_command) {
    return has_access(table_, command, meta.window_label, meta.webview_label, origin) || command == kChannelFetch;
  }
  if (table_.check_app_commands) {
    return has_access(table_, command, meta.window_label, meta.webview_label, origin);
  }
  return origin_named_by_table(table_, origin);
}

bool Gate::dispatch(App& app, const RequestMeta& meta, CommandRequest request) {
  if (!keys_equal(meta.key, key_)) {
    wrong_key_log_.record(request.command, meta.origin_url);
    return false;
  }

  const std::string_view command = request.command;
  if (!admits(command, meta)) {
    reject(request.reply, not_allowed(command));
    return true;
  }

  if (command.substr(0, kModulePrefix.size()) != kModulePrefix) {
    std::string name = request.command;
    CommandReply reply = request.reply;
    if (!handler_ || !handler_(std::move(request))) reject(reply, not_found(name));
    return true;
  }

  const std::string_view rest = command.substr(kModulePrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view module_name = rest.substr(0, bar);
  const std::string module_command_name(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
  Module* target = nullptr;
  for (const auto& module : modules_) {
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
