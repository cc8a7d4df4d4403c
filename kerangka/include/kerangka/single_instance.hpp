#pragma once
// Single instance: the notice a second copy sends to the running copy, and
// the module that guards against a second running copy.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/module.hpp"

namespace kerangka {

class App;

inline constexpr std::uint64_t NOTICE_KIND = 1543;
inline constexpr std::uint64_t OLDER_NOTICE_KIND = 1542;

using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// The single-instance module, registered as "single-instance".
std::unique_ptr<Module> single_instance_module(SecondInstanceCallback callback);

}  // namespace kerangka
