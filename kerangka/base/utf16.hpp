#pragma once
// UTF-16, the text of Windows' wide-character functions, to UTF-8 and back,
// the lossy way: text that is not well formed is repaired, never refused.
#include <string>
#include <string_view>

namespace kerangka::detail {

// Each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Each maximal invalid subpart of the UTF-8 becomes U+FFFD (as utf8_lossy).
std::u16string utf8_to_utf16_lossy(std::string_view text);

}  // namespace kerangka::detail
