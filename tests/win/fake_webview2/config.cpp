/*
 * Holds the single Config behind a mutex, and answers the two lookups other code makes on it, each
 * holding the lock only for that lookup.
 */
#include "config.hpp"

#include <cstdint>

namespace fake_webview2 {

// Allocated once and never freed, so both objects remain usable even during static destruction.
std::mutex& config_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

Config& config_unlocked() {
  static Config* config = new Config;
  return *config;
}

// SIZE_MAX when no limit is set for the kind.
std::size_t version_limit(std::string_view kind) {
  return with_config([&](Config& config) {
    const auto found = config.versions.find(kind);
    return found == config.versions.end() ? SIZE_MAX : found->second;
  });
}

HRESULT injected_failure(std::string_view key) {
  return with_config([&](Config& config) {
    const auto found = config.failures.find(key);
    return found == config.failures.end() ? S_OK : found->second;
  });
}

}  // namespace fake_webview2
