#pragma once
#include <string>
#include <string_view>

namespace kerangka::detail {

// Replaces every "%" followed by two hexadecimal digits with the byte they
// name; any other "%" stays as it is. The result is bytes, not yet UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace kerangka::detail
