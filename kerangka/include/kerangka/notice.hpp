#pragma once
// The notice a second copy of the program sends to the running copy: its
// working directory and its process arguments, packed into one payload.
//
// Kind 1543 (the one this shell sends): the working directory, then for each
// argument one 0x00 byte and the argument, all UTF-8, no terminator.
// Kind 1542 (accepted only): the text up to the first 0x00 byte, with the
// working directory and the arguments separated by '|'.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerangka {

struct Notice {
  std::string cwd;
  std::vector<std::string> args;

  friend bool operator==(const Notice&, const Notice&) = default;
};

// Builds a payload of kind 1543. Texts that are not valid UTF-8 are sent
// with each invalid sequence replaced by U+FFFD.
std::vector<std::uint8_t> build_notice_payload(std::string_view cwd, const std::vector<std::string>& args);

// Reads a payload of kind 1543 or 1542; any other kind gives nothing.
// Invalid UTF-8 is replaced by U+FFFD, an empty piece gives an empty argument
// (also after a separator at the very end).
std::optional<Notice> parse_notice(std::uint64_t kind, std::span<const std::uint8_t> payload);
// The same; a null `data` counts as an empty payload whatever `size` says.
std::optional<Notice> parse_notice(std::uint64_t kind, const std::uint8_t* data, std::size_t size);

}  // namespace kerangka
