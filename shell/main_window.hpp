#pragma once
#include <string_view>

#include "kerangka/app.hpp"

namespace veltaro {

// The one label under which the main window (and its web view) is created;
// the access table grants the built-in commands to it and a second start
// looks the window up by it.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "utama";

// The set-up hook: opens the main window `utama` on the loader page, full
// screen, with the bridge script.
kerangka::Result<void> setup_main_window(kerangka::App& app);

}  // namespace veltaro
