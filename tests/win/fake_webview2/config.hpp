#pragma once
// What a test sets about the fake runtime (commands `set`, `versions`,
// `fail`, `reset`): which runtime version it reports, which later interface
// versions it answers, and which calls fail.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace fake_webview2 {

struct Config {
  // GetAvailableCoreWebView2BrowserVersionString answers this version; or
  // fails with `browser_version_error`; or, with `browser_version_null`,
  // succeeds without a version (what older loaders did without a runtime).
  std::wstring browser_version = L"131.0.2903.70";
  HRESULT browser_version_error = S_OK;
  bool browser_version_null = false;
  // Kind of object ("webview", "settings", ...) -> the highest version of
  // its interface that QueryInterface answers (1: the first only). Kinds not
  // listed answer every version the fake implements.
  std::map<std::string, std::size_t, std::less<>> versions;
  // "<object>.<method>" -> the failure that method returns at once;
  // "<object>.<method>.completed" -> the failure its completion handler gets.
  std::map<std::string, HRESULT, std::less<>> failures;
  // How long a raised event waits for the deferrals the host took.
  DWORD deferral_wait_ms = 10'000;
};

std::mutex& config_mutex();
Config& config_unlocked();

template <class F>
auto with_config(F&& f) {
  std::lock_guard lock(config_mutex());
  return std::forward<F>(f)(config_unlocked());
}

std::size_t version_limit(std::string_view kind);
// S_OK when no failure is set for `key`.
HRESULT injected_failure(std::string_view key);

}  // namespace fake_webview2
