#pragma once
// The WebView2 loader (WebView2Loader.dll), loaded from the executable's own
// folder only, and what it tells about the installed runtime.
#include <windows.h>

#include <optional>
#include <string>

#include "WebView2.h"
#include "holders.hpp"

namespace kerangka::win32 {

class WebView2Loader {
 public:
  using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
      PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

  // Loads the loader and asks it for the browser version available without
  // naming a browser folder. Any failure, a missing DLL included, leaves a
  // loader that reports the runtime missing.
  static WebView2Loader load();

  bool runtime_available() const { return version_.has_value(); }
  const std::optional<std::wstring>& runtime_version() const { return version_; }
  // Null while the runtime is missing.
  CreateEnvironmentFunction create_environment() const { return create_environment_; }

 private:
  UniqueModule module_;
  std::optional<std::wstring> version_;
  CreateEnvironmentFunction create_environment_ = nullptr;
};

// The folder of the running executable, without a trailing backslash.
std::wstring executable_folder();

}  // namespace kerangka::win32
