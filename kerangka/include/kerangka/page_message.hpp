#pragma once
// The page-message envelope: the text a page's invoke call sends, and the
// text of the shell's reply. Every engine carries these texts unchanged; only
// the portable code reads and writes them.
//
//   message: {"key": "<invoke key>", "cmd": "<command>", "args": <any JSON>}
//            {"key": ..., "cmd": ..., "bytes": [<0..255>, ...]}
//            (members in any order; "args" and "bytes" are optional, never both)
//   reply:   {"ok": true, "value": <JSON>}    the promise resolves with value
//            {"ok": false, "value": <JSON>}   the promise is rejected with value
//
// A message is read in two passes so that nothing a page sends is built into
// memory before its key has been checked: the head (key and command, the
// shape of the rest checked without keeping it), then, for a message whose
// key matched, the arguments.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kerangka/command.hpp"
#include "kerangka/result.hpp"

namespace kerangka {

// How deeply arrays and objects may nest in a message.
inline constexpr std::size_t kMaxMessageDepth = 128;

struct EnvelopeHead {
  std::optional<std::string> key;  // the "key" member, when it is a string
  std::optional<std::string> cmd;  // the "cmd" member, when it is a string
  bool key_refused = false;        // `key_matches` said no; reading stopped there
  // Empty for a well-formed message; otherwise why it is not one, in words a
  // page may be shown.
  std::string problem;

  bool well_formed() const { return problem.empty(); }
};

// The first pass. Builds nothing but the two short texts; stops at the first
// fault, and at a key that `key_matches` (when given) refuses, so a message
// with a wrong key costs no more than reading up to its key. A key or
// command seen before the stop is still reported.
EnvelopeHead read_envelope_head(std::string_view message,
                                const std::function<bool(std::string_view key)>& key_matches = {});

// The second pass, for a message whose head is well formed: the arguments
// ("args", "bytes", or an empty object when neither is there).
Result<CommandArguments> read_envelope_arguments(std::string_view message);

// The reply text. Texts that are not valid UTF-8 are sent with each invalid
// sequence replaced by U+FFFD, so the reply is always valid JSON.
std::string write_envelope_reply(bool resolved, const nlohmann::json& value);

}  // namespace kerangka
