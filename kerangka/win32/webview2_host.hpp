#pragma once
// One window's WebView2 web view: made in the window's container with the
// shell's settings and document scripts, answering the engine's two hosts,
// and behaving as the shell's windows do (no new windows, downloads without
// a prompt, a page's close and full screen carried to the window).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "com_ptr.hpp"
#include "view_host.hpp"

namespace kerangka::win32 {

class WebView2Host final : public ViewHost {
 public:
  // Makes the controller and the web view for `site` in `environment`,
  // waiting for each completion by pumping the loop thread's messages, and
  // loads the start address.
  static Result<std::unique_ptr<ViewHost>> create(const ViewSite& site, ComPtr<ICoreWebView2Environment> environment);

  ~WebView2Host() override;
  WebView2Host(const WebView2Host&) = delete;
  WebView2Host& operator=(const WebView2Host&) = delete;

  void resize(const RECT& bounds) override;
  void focus() override;
  void close() override;

 private:
  WebView2Host(const ViewSite& site, ComPtr<ICoreWebView2Environment> environment);
  Result<void> make_controller(HWND container);
  void set_colour_scheme();
  Result<void> apply_settings();
  Result<void> add_document_scripts(const std::vector<std::string>& scripts);
  Result<void> connect();
  Result<void> show_and_load(const std::string& start_url);

  HRESULT on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void deliver_page_message(ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2WebResourceRequest* request);
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT on_full_screen_changed();
  HRESULT on_close_requested();

  Win32Engine& engine_;
  std::weak_ptr<TopWindow> window_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  // Undo every event registration; run before the controller closes.
  std::vector<std::function<void()>> disconnects_;
};

}  // namespace kerangka::win32
