#pragma once
// An answer to a control command: "ok" or "error <reason>", then fields
// (protocol.hpp).
#include <string>
#include <string_view>
#include <utility>

#include "protocol.hpp"

namespace fake_webview2 {

class Answer {
 public:
  static Answer ok() { return Answer("ok"); }
  static Answer error(std::string_view reason) { return Answer("error " + std::string(reason)); }

  Answer& with(std::string_view name, std::string_view value) {
    text_ += protocol::field(name, value);
    return *this;
  }
  Answer& with(std::string_view name, long long value) { return with(name, std::to_string(value)); }
  Answer& with_flag(std::string_view name, bool value) { return with(name, value ? "1" : "0"); }
  // A further line (the log's lines, for `log`).
  Answer& line(std::string_view text) {
    text_ += "\n";
    text_ += text;
    return *this;
  }

  const std::string& text() const { return text_; }

 private:
  explicit Answer(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace fake_webview2
