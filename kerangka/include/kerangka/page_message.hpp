#pragma once
// The page-message envelope: the text a page's invoke call sends, and the
// text of the shell's reply. Every engine carries these texts unchanged; only
// the portable code reads and writes them.
//
//   message: {"cmd": "<command>", "key": "<invoke key>", "args": <any JSON>}
//            {"cmd": ..., "key": ..., "bytes": [<0..255>, ...]}
//            (members in any order, each once; "args" and "bytes" are
//            optional, never both; arrays and objects nest at most
//            kMaxMessageDepth deep)
//   reply:   {"ok": true, "value": <JSON>}    the promise resolves with value
//            {"ok": false, "value": <JSON>}   the promise is rejected with value
//
// A message is read in two steps so that nothing a page sends is built into
// memory before its key has been checked: the head (the key and the command,
// read as events and nothing kept beyond them, stopping as soon as both are
// known), then, for a message whose key matched, the whole envelope.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kerangka/command.hpp"
#include "kerangka/result.hpp"

namespace kerangka {

// How deeply arrays and objects may nest in a message, its own object
// included.
inline constexpr std::size_t kMaxMessageDepth = 128;

struct EnvelopeHead {
  std::optional<std::string> key;  // the first "key" member, when it is a string
  std::optional<std::string> cmd;  // the first "cmd" member, when it is a string
  bool key_refused = false;        // `key_matches` said no; reading stopped there
  // Why the key or the command could not be had, in words a page may be
  // shown; empty when both were found.
  std::string problem;
};

// The first step: reads up to the key and the command and no further; stops
// early at a fault, and at a key that `key_matches` (when given) refuses, so
// a message with a wrong key costs no more than reading up to its key.
EnvelopeHead read_envelope_head(std::string_view message,
                                const std::function<bool(std::string_view key)>& key_matches = {});

struct Envelope {
  std::string key;
  std::string cmd;
  CommandArguments arguments;  // "args", "bytes", or an empty object when neither is there
};

// The second step: the whole message, checked against the shape above.
Result<Envelope> read_envelope(std::string_view message);

// The reply text. Texts that are not valid UTF-8 are sent with each invalid
// sequence replaced by U+FFFD, so the reply is always valid JSON.
std::string write_envelope_reply(bool resolved, const nlohmann::json& value);

}  // namespace kerangka
