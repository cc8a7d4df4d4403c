/*
 * Builds the main window through WindowBuilder when the app runs its set-up hook, and reports only
 * whether building succeeded.
 */
#include "main_window.hpp"

#include <string>

#include "bridge_script.hpp"
#include "product.hpp"

namespace veltaro {

kerangka::Result<void> setup_main_window(kerangka::App& app) {
  auto window = kerangka::WindowBuilder(app, std::string(MAIN_WINDOW_LABEL), "index.html")
                    .title(std::string(kProductName))
                    .inner_size(1366, 860)
                    .min_inner_size(1024, 640)
                    .center()
                    .fullscreen(true)
                    .initialization_script(std::string(BRIDGE_SCRIPT), true)
                    .build();
  // On success the built window is not kept here; only a build error is passed back to the hook's
  // caller.
  if (!window) return window.error();
  return kerangka::ok();
}

}  // namespace veltaro
