#pragma once
// The application context: everything the program knows about itself, built
// once at start-up and read-only afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kerangka/access_table.hpp"
#include "kerangka/assets.hpp"
#include "kerangka/config.hpp"
#include "kerangka/image.hpp"
#include "kerangka/package_info.hpp"

namespace kerangka {

// Page-to-native messages are not wrapped in an isolation layer.
struct IsolationPattern {
  enum class Kind { Plain } kind = Kind::Plain;
};

struct AppContext {
  AppConfig config;
  AssetProvider assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageInfo package_info;
  AccessTable access_table;
  IsolationPattern isolation_pattern;
  std::optional<std::vector<std::string>> module_global_scripts;
};

}  // namespace kerangka
