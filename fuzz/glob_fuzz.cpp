// Label glob compiler and matcher on arbitrary input: the input is split at
// its first newline into a pattern and a label.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kerangka/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern_text = input.substr(0, newline);
  const std::string_view label = newline == std::string_view::npos ? input : input.substr(newline + 1);

  const auto pattern = kerangka::LabelPattern::compile(pattern_text);
  if (!pattern) return 0;
  (void)pattern->matches(label);
  (void)pattern->matches(pattern_text);

  // A pattern without any special character is the one label it matches.
  if (pattern_text.find_first_of("?*[") == std::string_view::npos) {
    if (!pattern->matches(pattern_text)) std::abort();
  }
  // "*" around any pattern still matches whatever the pattern matches.
  if (pattern->matches(label)) {
    std::string wrapped = "*";
    wrapped += pattern_text;
    wrapped += "*";
    const auto around = kerangka::LabelPattern::compile(wrapped);
    if (around && !around->matches(label)) std::abort();
  }
  return 0;
}
