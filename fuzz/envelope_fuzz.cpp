// Fuzzes the page-message envelope reader with whatever a page might send.
// Checks that the two passes agree: a head that is well formed always gives
// arguments, the head's key and command are what a full parse finds, a key
// refused by the predicate stops the read, and the reply is valid JSON.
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
  if (head.well_formed()) {
    if (!head.key || !head.cmd) std::abort();
    auto arguments = kerangka::read_envelope_arguments(message);
    if (!arguments) std::abort();
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) std::abort();
    if (parsed.at("key") != *head.key || parsed.at("cmd") != *head.cmd) std::abort();
  }

  const kerangka::EnvelopeHead refused =
      kerangka::read_envelope_head(message, [](std::string_view) { return false; });
  if (refused.well_formed()) std::abort();
  if (refused.key_refused != refused.key.has_value()) std::abort();

  const std::string reply = kerangka::write_envelope_reply(head.well_formed(), std::string(message));
  if (nlohmann::json::parse(reply, nullptr, false).is_discarded()) std::abort();
  return 0;
}
