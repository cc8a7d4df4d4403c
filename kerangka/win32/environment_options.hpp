#pragma once
// The options the WebView2 environment is made with.
#include <string>

#include "WebView2.h"
#include "com_ptr.hpp"

namespace kerangka::win32 {

// The browser arguments every web view of the shell runs with: no pop-up
// feedback prompts, no SmartScreen, and media that may play without a
// gesture.
inline constexpr wchar_t kBrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// An options object with `arguments`, `language` (empty: the runtime's own)
// and the runtime version the SDK was built for.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring arguments, std::wstring language);

}  // namespace kerangka::win32
