/*
 * Reads the JSON messages that pages send and writes the replies to them. read_envelope_head
 * streams a message through HeadReader, a SAX handler that records the top-level key and cmd
 * strings, checks the key with the caller's predicate and stops the parse as soon as both are
 * known. read_envelope instead parses the whole message, with a callback that caps nesting and
 * refuses a repeated key, cmd, args or bytes member. It then validates the result and converts it
 * into an Envelope. write_envelope_reply wraps a result in an object with ok and value members.
 */
#include "kerangka/page_message.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace kerangka {

namespace {

using json = nlohmann::json;

// Reads a message as events up to its key and command, keeping nothing else.
class HeadReader {
 public:
  // Keeps references only, so both head and key_matches must outlive the reader.
  HeadReader(EnvelopeHead& head, const std::function<bool(std::string_view)>& key_matches)
      : head_(head), key_matches_(key_matches) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }

  // Only the first string directly under the top-level key or cmd member is taken; later ones fall
  // through to value(). Returning !complete() stops the parse once both are known, and
  // head.problem is left empty.
  bool string(json::string_t& text) {
    if (depth_ == 1 && member_ == Member::Key && !head_.key) {
      head_.key = std::move(text);
      // An empty predicate accepts any key. A refused key sets key_refused and stops the parse.
      if (key_matches_ && !key_matches_(*head_.key)) {
        head_.key_refused = true;
        return fail("the invoke key is wrong");
      }
      return !complete();
    }
    if (depth_ == 1 && member_ == Member::Cmd && !head_.cmd) {
      head_.cmd = std::move(text);
      return !complete();
    }
    return value();
  }

  bool start_object(std::size_t) { return open(); }
  // A top-level array is refused here; a top-level object is accepted by start_object.
  bool start_array(std::size_t) { return depth_ == 0 ? fail("the message is not a JSON object") : open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    // Only member names of the outermost object decide which member the next value belongs to;
    // names at deeper levels leave member_ as it was.
    if (depth_ == 1) member_ = name == "key" ? Member::Key : name == "cmd" ? Member::Cmd : Member::Other;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  bool complete() const { return head_.key && head_.cmd; }

 private:
  enum class Member { Key, Cmd, Other };

  // Keeps only the first problem recorded, so a later failure cannot replace the first reason.
  bool fail(std::string problem) {
    if (head_.problem.empty()) head_.problem = std::move(problem);
    return false;
  }

  // Runs for every scalar, and for each container opened at depth 1. It fails on a top-level
  // scalar, or on a non-string under key or cmd while that member is still unset.
  bool value() {
    if (depth_ == 0) return fail("the message is not a JSON object");
    if (depth_ == 1 && member_ == Member::Key && !head_.key) return fail("the invoke key is not a string");
    if (depth_ == 1 && member_ == Member::Cmd && !head_.cmd) return fail("the command is not a string");
    return true;
  }

  bool open() {
    // A container given as the key or cmd value is checked like a scalar, so {"key": {}} fails
    // with "the invoke key is not a string".
    if (depth_ == 1 && !value()) return false;
    // depth_ counts the containers that are open, so with a limit of N the (N+1)th nested opening
    // fails.
    if (++depth_ > kMaxMessageDepth) return fail("the message nests deeper than " + std::to_string(kMaxMessageDepth));
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  EnvelopeHead& head_;
  const std::function<bool(std::string_view)>& key_matches_;
  std::size_t depth_ = 0;
  Member member_ = Member::Other;
};

// Raised from the parser's callback to stop it at once.
struct Refused {
  std::string why;
};

Error invalid(std::string why) { return make_error(ErrorKind::InvalidArgs, std::move(why)); }

}  // namespace

EnvelopeHead read_envelope_head(std::string_view message, const std::function<bool(std::string_view)>& key_matches) {
  EnvelopeHead head;
  HeadReader reader(head, key_matches);
  // The parser's return value is not used; both the early stop and a failure are read back from
  // head.
  json::sax_parse(message, &reader);
  // A stop after both members were found leaves problem empty, so only an incomplete head gets a
  // missing-member message here.
  if (head.problem.empty() && !reader.complete()) {
    // If the key was found, the command is reported missing; otherwise the key is.
    head.problem = head.key ? "the message names no command" : "the message carries no invoke key";
  }
  return head;
}

Result<Envelope> read_envelope(std::string_view message) {
  // The callback sees every container and every member name as it is read,
  // so nesting and repeated members stop the parse before more is built.
  std::size_t open = 0;
  // Bits 1, 2, 4 and 8 mark key, cmd, args and bytes as seen at the top level; any other name maps
  // to 0 and may repeat.
  unsigned seen = 0;
  const json::parser_callback_t guard = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      // Throwing Refused aborts json::parse before any deeper content is built.
      if (++open > kMaxMessageDepth) throw Refused{"the message nests deeper than " + std::to_string(kMaxMessageDepth)};
    } else if (event == json::parse_event_t::object_end || event == json::parse_event_t::array_end) {
      --open;
    } else if (event == json::parse_event_t::key && depth == 1) {
      // For a key event the parsed value holds the member name as a string.
      const std::string& name = parsed.get_ref<const std::string&>();
      const unsigned bit = name == "key" ? 1u : name == "cmd" ? 2u : name == "args" ? 4u : name == "bytes" ? 8u : 0u;
      if (seen & bit) throw Refused{"the member \"" + name + "\" appears twice"};
      seen |= bit;
    }
    return true;
  };
  json parsed;
  try {
    // The library's own parse errors arrive as json::exception and become InvalidArgs errors that
    // carry its message.
    parsed = json::parse(message, guard);
  } catch (const Refused& refused) {
    return invalid(refused.why);
  } catch (const json::exception& error) {
    return invalid(error.what());
  }

  if (!parsed.is_object()) return invalid("the message is not a JSON object");
  const auto key = parsed.find("key");
  const auto cmd = parsed.find("cmd");
  if (key == parsed.end() || !key->is_string()) return invalid("the message carries no invoke key");
  if (cmd == parsed.end() || !cmd->is_string()) return invalid("the message names no command");
  const auto args = parsed.find("args");
  const auto bytes = parsed.find("bytes");
  // A message may carry args or bytes or neither, but not both. With neither, arguments stays an
  // empty JSON object.
  if (args != parsed.end() && bytes != parsed.end()) return invalid("the message carries both \"args\" and \"bytes\"");

  Envelope envelope{key->get<std::string>(), cmd->get<std::string>(), json::object()};
  if (bytes != parsed.end()) {
    if (!bytes->is_array()) return invalid("\"bytes\" is not an array");
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // Each entry must be an integer from 0 to 255, so [0, 255] gives two bytes, while 256, -1 or
      // 1.5 is refused.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        return invalid("\"bytes\" holds a value that is not a byte");
      }
      raw.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    envelope.arguments = std::move(raw);
  } else if (args != parsed.end()) {
    envelope.arguments = std::move(*args);
  }
  return envelope;
}

std::string write_envelope_reply(bool resolved, const nlohmann::json& value) {
  json reply = json::object();
  reply["ok"] = resolved;
  reply["value"] = value;
  // Dumped compactly without escaping non-ASCII; invalid UTF-8 in strings is replaced rather than
  // raising an error.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kerangka
