#pragma once
// Reads the environment options a host passes, through every version of the
// options interfaces its object answers, as fields for the log: each
// property by its name ("Language=id-ID"); a property whose getter failed as
// "<Name>.error=<hresult>"; each custom scheme as
// "CustomScheme=<name> TreatAsSecure=0|1 HasAuthorityComponent=0|1 AllowedOrigins=a,b".
#include <WebView2.h>

#include "log.hpp"

namespace fake_webview2 {

Fields read_options(ICoreWebView2EnvironmentOptions* options);

}  // namespace fake_webview2
