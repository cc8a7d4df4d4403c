#pragma once
#include <memory>
#include <vector>

#include "kerangka/module.hpp"

namespace kerangka {

// The shell's built-in modules in registration order: path, event, window,
// webview, app, resources, image, menu. There is no tray module.
std::vector<std::unique_ptr<Module>> builtin_modules();

// The channel module, registered after the built-ins.
std::unique_ptr<Module> channel_module();

}  // namespace kerangka
