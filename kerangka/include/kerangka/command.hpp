#pragma once
// A page request as the program's dispatcher and the shell's modules see it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kerangka/result.hpp"
#include "kerangka/window.hpp"

namespace kerangka {

// Answers one page promise exactly once. Copies share the same promise; the
// first answer uses it up and later ones are ignored.
class CommandReply {
 public:
  // `sink(resolved, value)` delivers the answer to the page.
  using Sink = std::function<void(bool resolved, const nlohmann::json& value)>;

  CommandReply() = default;
  explicit CommandReply(Sink sink);

  bool resolve(const nlohmann::json& value) const;
  bool reject(const nlohmann::json& value) const;
  bool answered() const;

 private:
  bool answer(bool resolved, const nlohmann::json& value) const;

  struct State;
  std::shared_ptr<State> state_;
};

using CommandArguments = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandRequest {
  std::string command;
  CommandArguments arguments = nlohmann::json::object();
  WebView webview;
  CommandReply reply;
};

// Reads the argument `key` as a string. The error texts are the ones pages see:
//   invalid args `url` for command `buka_tautan`: command buka_tautan missing required key url
Result<std::string> read_string_arg(const CommandRequest& request, std::string_view key);

// The text a page or a failure report shows for a shell error: a runtime
// error reads "runtime error: <message>", every other kind its message.
std::string error_text(const Error& error);

// The program's dispatcher: true when it took (and answered) the request.
using CommandHandler = std::function<bool(CommandRequest)>;

}  // namespace kerangka
