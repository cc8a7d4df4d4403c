/*
 * Fakes the web view's profile: a fixed name "Default", private mode off, a path under the user
 * data folder, and a download folder and colour scheme the host may change. Every getter and
 * setter first passes its name (and, for setters, the argument) to call. If that fails, the result
 * is returned before any state is read or changed. describe reports the two changeable values for
 * the state command.
 */
#include "profile.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace fake_webview2 {

namespace {

// The profile interface versions this object answers, up to the ninth, given to Object under the
// kind name "profile".
constexpr Version kProfileVersions[] = {
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile),  FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile2),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile3), FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile4),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile5), FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile6),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile7), FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile8),
    FAKE_WEBVIEW2_VERSION(ICoreWebView2Profile9)};
constexpr Kind kProfile{"profile", kProfileVersions};

// Values outside the three known members give "unknown", so a bad argument to
// put_PreferredColorScheme can still be logged before it is refused.
const char* scheme_name(COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) {
  switch (scheme) {
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO:
      return "auto";
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT:
      return "light";
    case COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK:
      return "dark";
  }
  return "unknown";
}

// The user's download folder, as the runtime starts a profile.
std::wstring downloads_folder() {
  // When the lookup fails the folder stays empty. CoTaskMemFree accepts null, so the free needs no
  // check.
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

// The path is fixed at construction: a user data folder C:\data gives C:\data\EBWebView\Default.
Profile::Profile(const std::wstring& user_data_folder)
    : Object(kProfile), path_(user_data_folder + L"\\EBWebView\\Default"), download_folder_(downloads_folder()) {}

void Profile::describe(Answer& answer) const {
  answer.with("PreferredColorScheme", scheme_name(scheme_));
  answer.with("DefaultDownloadFolderPath", utf8(download_folder_));
}

HRESULT Profile::get_ProfileName(LPWSTR* value) {
  if (const HRESULT hr = call("get_ProfileName"); FAILED(hr)) return hr;
  return hand_out(value, L"Default");
}
HRESULT Profile::get_IsInPrivateModeEnabled(BOOL* value) {
  if (const HRESULT hr = call("get_IsInPrivateModeEnabled"); FAILED(hr)) return hr;
  return give(value, FALSE);
}
HRESULT Profile::get_ProfilePath(LPWSTR* value) {
  if (const HRESULT hr = call("get_ProfilePath"); FAILED(hr)) return hr;
  return hand_out(value, path_);
}
HRESULT Profile::get_DefaultDownloadFolderPath(LPWSTR* value) {
  if (const HRESULT hr = call("get_DefaultDownloadFolderPath"); FAILED(hr)) return hr;
  return hand_out(value, download_folder_);
}
HRESULT Profile::put_DefaultDownloadFolderPath(LPCWSTR value) {
  if (const HRESULT hr = call("put_DefaultDownloadFolderPath", {{"path", utf8(value)}}); FAILED(hr)) return hr;
  // The call is recorded before the null check, so a null argument still appears in the log, then
  // gets E_POINTER and leaves the folder as it was.
  if (value == nullptr) return E_POINTER;
  download_folder_ = value;
  return S_OK;
}
HRESULT Profile::get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) {
  if (const HRESULT hr = call("get_PreferredColorScheme"); FAILED(hr)) return hr;
  return give(value, scheme_);
}
HRESULT Profile::put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) {
  if (const HRESULT hr = call("put_PreferredColorScheme", {{"scheme", scheme_name(value)}}); FAILED(hr)) return hr;
  // Anything outside the AUTO to DARK range is refused with E_INVALIDARG, and the stored scheme
  // stays as it was.
  if (value < COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO || value > COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK) {
    return E_INVALIDARG;
  }
  scheme_ = value;
  return S_OK;
}

}  // namespace fake_webview2
