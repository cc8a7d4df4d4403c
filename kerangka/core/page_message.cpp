#include "kerangka/page_message.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace kerangka {

namespace {

using json = nlohmann::json;

// Reads the top-level members of a message as events, keeping only the key
// and the command; the shape of "args" and "bytes" is checked on the way
// without building anything.
class HeadReader {
 public:
  HeadReader(EnvelopeHead& head, const std::function<bool(std::string_view)>& key_matches)
      : head_(head), key_matches_(key_matches) {}

  bool null() { return scalar(Scalar::Other); }
  bool boolean(bool) { return scalar(Scalar::Other); }
  bool number_integer(json::number_integer_t value) {
    return scalar(value >= 0 && value <= 255 ? Scalar::Byte : Scalar::Other);
  }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(value <= 255 ? Scalar::Byte : Scalar::Other); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Scalar::Other); }
  bool binary(json::binary_t&) { return scalar(Scalar::Other); }

  bool string(json::string_t& value) {
    if (depth_ == 1 && member_ == Member::Key) {
      head_.key = std::move(value);
      if (key_matches_ && !key_matches_(*head_.key)) {
        head_.key_refused = true;
        return fail("the invoke key is wrong");
      }
      return true;
    }
    if (depth_ == 1 && member_ == Member::Cmd) {
      head_.cmd = std::move(value);
      return true;
    }
    return scalar(Scalar::Other);
  }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    if (depth_ != 1) return true;
    member_ = Member::Other;
    if (name == "key") member_ = Member::Key;
    if (name == "cmd") member_ = Member::Cmd;
    if (name == "args") member_ = Member::Args;
    if (name == "bytes") member_ = Member::Bytes;
    if (member_ == Member::Other) return true;
    if (seen(member_)) return fail("the member \"" + name + "\" appears twice");
    seen_ |= 1u << static_cast<unsigned>(member_);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  bool carries_args_and_bytes() const { return seen(Member::Args) && seen(Member::Bytes); }

 private:
  enum class Member : unsigned { Key, Cmd, Args, Bytes, Other };
  enum class Scalar { Byte, Other };

  bool seen(Member member) const { return (seen_ & (1u << static_cast<unsigned>(member))) != 0; }

  bool fail(std::string problem) {
    if (head_.problem.empty()) head_.problem = std::move(problem);
    return false;
  }

  // A value that is not an array or object, at the current depth.
  bool scalar(Scalar kind) {
    if (depth_ == 0) return fail("the message is not a JSON object");
    if (depth_ == 1) {
      if (member_ == Member::Key) return fail("the invoke key is not a string");
      if (member_ == Member::Cmd) return fail("the command is not a string");
      if (member_ == Member::Bytes) return fail("\"bytes\" is not an array");
      return true;
    }
    if (depth_ == 2 && in_bytes_ && kind != Scalar::Byte) return fail("\"bytes\" holds a value that is not a byte");
    return true;
  }

  bool open(bool array) {
    if (depth_ == 0 && array) return fail("the message is not a JSON object");
    if (depth_ == 1) {
      if (member_ == Member::Key) return fail("the invoke key is not a string");
      if (member_ == Member::Cmd) return fail("the command is not a string");
      if (member_ == Member::Bytes) {
        if (!array) return fail("\"bytes\" is not an array");
        in_bytes_ = true;
      }
    } else if (depth_ == 2 && in_bytes_) {
      return fail("\"bytes\" holds a value that is not a byte");
    }
    if (++depth_ > kMaxMessageDepth) return fail("the message nests deeper than " + std::to_string(kMaxMessageDepth));
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) in_bytes_ = false;
    return true;
  }

  EnvelopeHead& head_;
  const std::function<bool(std::string_view)>& key_matches_;
  std::size_t depth_ = 0;
  Member member_ = Member::Other;
  unsigned seen_ = 0;
  bool in_bytes_ = false;
};

}  // namespace

EnvelopeHead read_envelope_head(std::string_view message, const std::function<bool(std::string_view)>& key_matches) {
  EnvelopeHead head;
  HeadReader reader(head, key_matches);
  json::sax_parse(message, &reader);
  if (head.problem.empty()) {
    if (!head.key) head.problem = "the message carries no invoke key";
    else if (!head.cmd) head.problem = "the message names no command";
    else if (reader.carries_args_and_bytes()) head.problem = "the message carries both \"args\" and \"bytes\"";
  }
  return head;
}

Result<CommandArguments> read_envelope_arguments(std::string_view message) {
  json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return make_error(ErrorKind::InvalidArgs, "the message is not a JSON object");
  }
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
    if (!bytes->is_array()) return make_error(ErrorKind::InvalidArgs, "\"bytes\" is not an array");
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        return make_error(ErrorKind::InvalidArgs, "\"bytes\" holds a value that is not a byte");
      }
      raw.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return CommandArguments(std::move(raw));
  }
  if (auto args = parsed.find("args"); args != parsed.end()) return CommandArguments(std::move(*args));
  return CommandArguments(json::object());
}

std::string write_envelope_reply(bool resolved, const nlohmann::json& value) {
  json reply = json::object();
  reply["ok"] = resolved;
  reply["value"] = value;
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kerangka
