/*
 * Declares the fake environment: it keeps the two folders it was given, unchanged, and one list of
 * new-browser-version handlers, while the browser version itself is read from the shared Config on
 * each call.
 */
#pragma once
// ICoreWebView2Environment and its later versions: makes controllers (each
// with its child window and web view) and web resource responses.
#include <windows.h>

#include <string>

#include "object.hpp"

namespace fake_webview2 {

class Environment final : public Object<Stubs<ICoreWebView2Environment15>> {
 public:
  // Takes the folders by value and moves them into place.
  Environment(std::wstring browser_folder, std::wstring user_data_folder);

  // The reference stays valid as long as the environment does.
  const std::wstring& user_data_folder() const { return user_data_folder_; }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* content,
                                                     LPCWSTR headers,
                                                     ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* folder) override;

 private:
  // Fixed at construction, like the user data folder.
  const std::wstring browser_folder_;
  const std::wstring user_data_folder_;
  // Handlers added and removed by token through add_handler and remove_handler.
  Event<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_browser_version_;
};

}  // namespace fake_webview2
