#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "kerangka/module.hpp"

namespace kerangka {

// The shell's own version, answered by "plugin:app|kerangka_version".
inline constexpr std::string_view kShellVersion = "0.1.0";

// The shell's built-in modules in registration order: path, event, window,
// webview, app, resources, image, menu. There is no tray module.
std::vector<std::unique_ptr<Module>> builtin_modules();

// The channel module, registered after the built-ins.
std::unique_ptr<Module> channel_module();

}  // namespace kerangka
