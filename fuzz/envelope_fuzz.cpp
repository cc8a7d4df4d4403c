// Fuzzes the page-message envelope reader with whatever a page might send.
// Checks that the two steps agree: an envelope the second step accepts has
// the key and command the first step found, a key refused by the predicate
// stops the read, and the reply is valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kerangka/page_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  const kerangka::EnvelopeHead head = kerangka::read_envelope_head(message);
  if (head.problem.empty() && (!head.key || !head.cmd)) std::abort();

  // A message the second step accepts is a JSON object whose key and command
  // the first step found the same.
  const auto envelope = kerangka::read_envelope(message);
  if (envelope) {
    if (!head.problem.empty() || *head.key != envelope->key || *head.cmd != envelope->cmd) std::abort();
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) std::abort();
  }

  const kerangka::EnvelopeHead refused =
      kerangka::read_envelope_head(message, [](std::string_view) { return false; });
  if (refused.problem.empty()) std::abort();
  if (refused.key_refused != refused.key.has_value()) std::abort();

  const std::string reply = kerangka::write_envelope_reply(envelope.ok(), std::string(message));
  if (nlohmann::json::parse(reply, nullptr, false).is_discarded()) std::abort();
  return 0;
}
