#pragma once
// WebView2.h with __uuidof for its interfaces under mingw-w64.
//
// mingw-w64 emulates __uuidof(T) with a function template, __mingw_uuidof<T>,
// that a header specialises for each interface. WebView2.h defines every
// interface identifier (IID_<interface>) but, written for another compiler,
// no such specialisation; without one, ComPtr::As<T> and any QueryInterface
// written against a type do not link. Each line below gives one interface its
// __uuidof, taken from the identifier WebView2.h defines (no identifier is
// written out here). Add an interface when code names it by type.
#include <WebView2.h>

// Specialises __mingw_uuidof for `type` and for `type*`, as mingw-w64's own
// __CRT_UUID_DECL does, returning IID_<type>.
#define KERANGKA_WEBVIEW2_UUIDOF(type)                                               \
  extern "C++" {                                                                     \
  template <>                                                                        \
  constexpr const GUID& __mingw_uuidof<type>() {                                     \
    return IID_##type;                                                               \
  }                                                                                  \
  template <>                                                                        \
  constexpr const GUID& __mingw_uuidof<type*>() {                                    \
    return IID_##type;                                                               \
  }                                                                                  \
  }

// The later versions of the environment's options, which the host
// implements and the runtime asks for.
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions2)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions3)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions4)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions5)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions6)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions7)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions8)

// Completion handlers, which the host implements.
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)

// Event handlers, which the host implements.
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2NewWindowRequestedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequestedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2WebMessageReceivedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2DownloadStartingEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2ContainsFullScreenElementChangedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2WindowCloseRequestedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2DocumentTitleChangedEventHandler)
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2PermissionRequestedEventHandler)

// Later versions of the runtime's objects, which the host asks for where the
// installed runtime has them.
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2_4)   // DownloadStarting
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2_13)  // Profile
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2_22)  // resource filters by request source
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2Settings4)  // general autofill
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2Settings5)  // pinch zoom
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2Settings6)  // swipe navigation
KERANGKA_WEBVIEW2_UUIDOF(ICoreWebView2Settings9)  // non-client regions
