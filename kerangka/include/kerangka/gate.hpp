#pragma once
// The gate every page request passes: the envelope, the invoke key, the
// origin, the access table, then routing to a module or to the program's own
// dispatcher. Built once per run; it owns what it judges by.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/access_table.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/command.hpp"
#include "kerangka/module.hpp"

namespace kerangka {

class App;

// What the engine reported about a request, never what the page claims.
struct RequestMeta {
  std::string key;            // the invoke key that came with the request
  std::string origin_url;     // origin or address of the requesting document
  std::string window_label;   // label of the window holding the calling web view
  std::string webview_label;  // label of the calling web view
};

// Writes the line for a request with a wrong key, at a bounded rate: a burst
// of lines, then at most one line a second that counts what was left out.
class WrongKeyLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& line)>;

  explicit WrongKeyLog(Sink sink = {});
  void set_sink(Sink sink);
  void record(std::string_view command, std::string_view origin, Clock::time_point now = Clock::now());

 private:
  static constexpr double kBurst = 5;      // lines written at once before the rate applies
  static constexpr double kPerSecond = 1;  // lines a second afterwards

  Sink sink_;
  std::mutex mutex_;
  double tokens_ = kBurst;
  Clock::time_point last_{};
  bool started_ = false;
  std::uint64_t left_out_ = 0;
};

class Gate {
 public:
  // Runs `task` on the loop thread: at once when called there, queued
  // otherwise. Replies reach the engine through it.
  using ToLoop = std::function<void(std::function<void()> task)>;

  Gate(std::string invoke_key, AccessTable table, CommandHandler handler, std::string_view local_origin,
       ToLoop to_loop = {});

  // Modules in registration order; page requests reach them by name.
  void add_module(std::unique_ptr<Module> module);
  const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }

  const std::string& invoke_key() const { return key_; }
  const AccessTable& access_table() const { return table_; }
  const LocalOriginRules& origin_rules() const { return rules_; }

  // One page message as the engine delivered it. Reads the envelope's head;
  // a message without the right key is dropped (`reply` gets nothing) and
  // logged; every other message gets exactly one reply: a refusal for a
  // message too large or malformed, else the answer of dispatch().
  void receive(App& app, backend::PageMessage message, backend::PageReply reply);

  // Judges one request and delivers it: refusals are answered through the
  // request's reply, granted module commands go to their module, program
  // commands to the handler. A request with a wrong key is dropped
  // unanswered and logged; the function then returns false.
  bool dispatch(App& app, const RequestMeta& meta, CommandRequest request);

  // The access decision alone, as dispatch() takes it: whether `command`
  // may run for this caller. For measuring; dispatch() answers the request.
  bool admits(std::string_view command, const RequestMeta& meta);

  // The wrong-key log's lines go here instead of standard error (tests).
  void set_log_sink(WrongKeyLog::Sink sink);

 private:
  const RequestOrigin& classify(std::string_view url);
  CommandReply reply_for(backend::PageReply reply) const;

  std::string key_;
  AccessTable table_;
  std::mutex table_lock_;
  CommandHandler handler_;
  LocalOriginRules rules_;
  ToLoop to_loop_;
  std::vector<std::unique_ptr<Module>> modules_;
  WrongKeyLog wrong_key_log_;

  // The classification of the last page address: a page sends its requests
  // from the same document over and over. Guarded by the table lock.
  bool last_valid_ = false;
  std::string last_url_;
  RequestOrigin last_origin_ = RequestOrigin::local();
};

}  // namespace kerangka
