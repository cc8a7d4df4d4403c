/*
 * Holds a package's owned name, its parsed semantic version, and three borrowed text views.
 */
#pragma once
#include <string>
#include <string_view>

#include "kerangka/semver.hpp"

namespace kerangka {

struct PackageInfo {
  std::string name;
  Version version;
  // These views own no text; whatever they point into must outlive the struct.
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

}  // namespace kerangka
