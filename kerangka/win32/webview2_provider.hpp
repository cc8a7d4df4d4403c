#pragma once
// The program's content of every window: a WebView2 web view.
#include <memory>
#include <string>

#include "view_host.hpp"

namespace kerangka::win32 {

// Loads the WebView2 loader and asks it for the runtime at once (the event
// loop's creation notes whether the runtime is there); windows made later
// get a web view, or, while the runtime is missing, the user is told so and
// the window is not made.
std::unique_ptr<ViewProvider> make_webview2_provider(const std::string& identifier);

}  // namespace kerangka::win32
