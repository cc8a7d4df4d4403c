#pragma once
// ICoreWebView2Profile: the web view's profile, with its preferred colour
// scheme and download folder.
#include <windows.h>

#include <string>

#include "answer.hpp"
#include "object.hpp"

namespace fake_webview2 {

class Profile final : public Object<Stubs<ICoreWebView2Profile9>> {
 public:
  // `user_data_folder`: the environment's, under which the profile lives.
  explicit Profile(const std::wstring& user_data_folder);

  // PreferredColorScheme=auto|light|dark and DefaultDownloadFolderPath.
  void describe(Answer& answer) const;

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override;
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override;

 private:
  const std::wstring path_;
  std::wstring download_folder_;
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

}  // namespace fake_webview2
