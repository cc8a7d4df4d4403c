/*
 * Keeps the web view's switches in an array indexed by Settings::Switch, set at construction from
 * the initial values in kSwitchInfo. The generated get_ and put_ methods funnel into get and put.
 * These pass the method name to call and return any failure before the array is read or written.
 * describe writes every switch and the user agent for the state command.
 */
#include "settings.hpp"

namespace fake_webview2 {

namespace {

constexpr Version kSettingsVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings2),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings3), FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings4),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings5), FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings6),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings7), FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings8),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Settings9)};
constexpr Kind kSettings{"settings", kSettingsVersions};

struct SwitchInfo {
  const char* name;
  bool initial;  // as the runtime starts a web view
};
// Indexed by Switch, so its rows must stay in the enum's order; only password autosave and
// non-client region support start off.
constexpr SwitchInfo kSwitchInfo[Settings::kSwitches] = {
    {"IsScriptEnabled", true},
    {"IsWebMessageEnabled", true},
    {"AreDefaultScriptDialogsEnabled", true},
    {"IsStatusBarEnabled", true},
    {"AreDevToolsEnabled", true},
    {"AreDefaultContextMenusEnabled", true},
    {"AreHostObjectsAllowed", true},
    {"IsZoomControlEnabled", true},
    {"IsBuiltInErrorPageEnabled", true},
    {"AreBrowserAcceleratorKeysEnabled", true},
    {"IsPasswordAutosaveEnabled", false},
    {"IsGeneralAutofillEnabled", true},
    {"IsPinchZoomEnabled", true},
    {"IsSwipeNavigationEnabled", true},
    {"IsReputationCheckingRequired", true},
    {"IsNonClientRegionSupportEnabled", false},
};

}  // namespace

Settings::Settings()
    : Object(kSettings), user_agent_(L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) FakeWebView2/1.0") {
  for (int i = 0; i < kSwitches; ++i) switches_[static_cast<std::size_t>(i)] = kSwitchInfo[i].initial;
}

void Settings::describe(Answer& answer) const {
  for (int i = 0; i < kSwitches; ++i) answer.with_flag(kSwitchInfo[i].name, switches_[static_cast<std::size_t>(i)]);
  answer.with("UserAgent", utf8(user_agent_));
}

HRESULT Settings::get(Switch which, const char* method, BOOL* value) {
  if (const HRESULT hr = call(method); FAILED(hr)) return hr;
  return give(value, switches_[which]);
}

HRESULT Settings::put(Switch which, const char* method, BOOL value) {
  if (const HRESULT hr = call(method, {{"value", flag(value)}}); FAILED(hr)) return hr;
  // Any non-zero BOOL is stored as on, so putting 2 turns the switch on just as TRUE does. A
  // failed call leaves the switch unchanged.
  switches_[which] = value != FALSE;
  return S_OK;
}

HRESULT Settings::get_UserAgent(LPWSTR* value) {
  if (const HRESULT hr = call("get_UserAgent"); FAILED(hr)) return hr;
  return hand_out(value, user_agent_);
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
  if (const HRESULT hr = call("put_UserAgent", {{"value", utf8(value)}}); FAILED(hr)) return hr;
  // As with the switches, the call is recorded first; a null agent is then refused with E_POINTER
  // and the old agent is kept.
  if (value == nullptr) return E_POINTER;
  user_agent_ = value;
  return S_OK;
}

}  // namespace fake_webview2
