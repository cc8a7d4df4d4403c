/*
 * Declares the settings object: one get and put pair per switch, generated by a macro and all
 * backed by a single bool array, plus the user agent kept as a string. is_on lets other code read
 * a switch without a recorded call, as the web view does before delivering a web message.
 */
#pragma once
// ICoreWebView2Settings and its later versions: the web view's switches,
// each recorded as the host sets it.
#include <windows.h>

#include <array>
#include <string>

#include "answer.hpp"
#include "object.hpp"

namespace fake_webview2 {

class Settings final : public Object<Stubs<ICoreWebView2Settings9>> {
 public:
  // The switches, in the order the interfaces declare them.
  enum Switch {
    IsScriptEnabled,
    IsWebMessageEnabled,
    AreDefaultScriptDialogsEnabled,
    IsStatusBarEnabled,
    AreDevToolsEnabled,
    AreDefaultContextMenusEnabled,
    AreHostObjectsAllowed,
    IsZoomControlEnabled,
    IsBuiltInErrorPageEnabled,
    AreBrowserAcceleratorKeysEnabled,
    IsPasswordAutosaveEnabled,
    IsGeneralAutofillEnabled,
    IsPinchZoomEnabled,
    IsSwipeNavigationEnabled,
    IsReputationCheckingRequired,
    IsNonClientRegionSupportEnabled,
    // Not a switch but the count, sixteen, which sizes both switches_ and kSwitchInfo.
    kSwitches
  };

  Settings();

  // Reads the array directly, so unlike the get_ methods it records nothing and cannot fail.
  bool is_on(Switch which) const { return switches_[which]; }
  // Every switch as "<Name>=0|1", and the user agent.
  void describe(Answer& answer) const;

// Each switch name serves as both the enum member and the method name, so
// FAKE_WEBVIEW2_SWITCH(IsZoomControlEnabled) gives get_IsZoomControlEnabled, which calls
// get(IsZoomControlEnabled, "get_IsZoomControlEnabled", value).
#define FAKE_WEBVIEW2_SWITCH(Name)                                                                            \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return get(Name, "get_" #Name, value); }       \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return put(Name, "put_" #Name, value); }
  FAKE_WEBVIEW2_SWITCH(IsScriptEnabled)
  FAKE_WEBVIEW2_SWITCH(IsWebMessageEnabled)
  FAKE_WEBVIEW2_SWITCH(AreDefaultScriptDialogsEnabled)
  FAKE_WEBVIEW2_SWITCH(IsStatusBarEnabled)
  FAKE_WEBVIEW2_SWITCH(AreDevToolsEnabled)
  FAKE_WEBVIEW2_SWITCH(AreDefaultContextMenusEnabled)
  FAKE_WEBVIEW2_SWITCH(AreHostObjectsAllowed)
  FAKE_WEBVIEW2_SWITCH(IsZoomControlEnabled)
  FAKE_WEBVIEW2_SWITCH(IsBuiltInErrorPageEnabled)
  FAKE_WEBVIEW2_SWITCH(AreBrowserAcceleratorKeysEnabled)
  FAKE_WEBVIEW2_SWITCH(IsPasswordAutosaveEnabled)
  FAKE_WEBVIEW2_SWITCH(IsGeneralAutofillEnabled)
  FAKE_WEBVIEW2_SWITCH(IsPinchZoomEnabled)
  FAKE_WEBVIEW2_SWITCH(IsSwipeNavigationEnabled)
  FAKE_WEBVIEW2_SWITCH(IsReputationCheckingRequired)
  FAKE_WEBVIEW2_SWITCH(IsNonClientRegionSupportEnabled)
#undef FAKE_WEBVIEW2_SWITCH

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

 private:
  HRESULT get(Switch which, const char* method, BOOL* value);
  HRESULT put(Switch which, const char* method, BOOL value);

  // Filled by the constructor; true means on.
  std::array<bool, kSwitches> switches_;
  std::wstring user_agent_;
};

}  // namespace fake_webview2
