#pragma once
#include "kerangka/app.hpp"

namespace veltaro {

// The set-up hook: opens the main window `utama` on the loader page, full
// screen, with the bridge script.
kerangka::Result<void> setup_main_window(kerangka::App& app);

}  // namespace veltaro
