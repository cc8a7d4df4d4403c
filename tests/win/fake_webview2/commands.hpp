#pragma once
// The control channel's commands (README.md lists them): one line in, the
// answer out.
#include <string>
#include <string_view>

namespace fake_webview2 {

std::string execute(std::string_view line);

}  // namespace fake_webview2
