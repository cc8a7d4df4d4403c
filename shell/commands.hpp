#pragma once
// The program's own commands: buka_tautan, alih_layar_penuh, tutup_aplikasi.
#include <string_view>

#include "kerangka/command.hpp"

namespace veltaro {

// Runs the command the request names and answers it; false (the request
// released unanswered) for any other name.
bool handle_command(kerangka::CommandRequest request);

// Whether buka_tautan hands `link` to the default browser: an http(s) link of
// at most 4000 bytes with no blank, control character or double quote.
bool is_openable_link(std::string_view link);

}  // namespace veltaro
