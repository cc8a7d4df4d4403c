// The loader's exports, with the SDK's signatures (WebView2.h declares
// them): the version query and the creation of the environment.
#include <windows.h>

#include <WebView2.h>

#include <string>

#include "config.hpp"
#include "control_window.hpp"
#include "environment.hpp"
#include "message_loop.hpp"
#include "options.hpp"
#include "startup.hpp"

using namespace fake_webview2;

namespace {

// Turns an optional wide argument into a field value. For null the value stays absent, so the log
// shows only the field's name; otherwise it is the UTF-8 text.
std::optional<std::string> optional_text(PCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return utf8(text);
}

// The runtime's choice without a user-data folder: beside the executable,
// named after it.
std::wstring default_user_data_folder() {
  // 32768 characters fits the longest extended path. GetModuleFileNameW returns the length without
  // the terminator, so the resize trims the buffer to the path, e.g. "C:\app\host.exe" gives
  // "C:\app\host.exe.WebView2".
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path + L".WebView2";
}

// The failure the version query gives, if any.
HRESULT runtime_missing() {
  // A configured version error takes precedence. Failing that, a configured null version reads as
  // file-not-found; otherwise the answer is S_OK.
  return with_config([](Config& config) {
    if (FAILED(config.browser_version_error)) return config.browser_version_error;
    if (config.browser_version_null) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return S_OK;
  });
}

}  // namespace

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  ensure_started();
  // The injected failure is looked up before the call is recorded but returned only after *version
  // has been set to null, so even a failing call leaves it null.
  const HRESULT injected = injected_failure("loader.GetAvailableCoreWebView2BrowserVersionString");
  record("loader.GetAvailableCoreWebView2BrowserVersionString", {{"browser-folder", optional_text(browser_folder)}});
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  if (FAILED(injected)) return injected;
  // Copies the whole Config under its lock, so the checks below read a single snapshot.
  const Config config = with_config([](Config& c) { return c; });
  if (FAILED(config.browser_version_error)) return config.browser_version_error;
  // A configured null version is success with *version left null.
  if (config.browser_version_null) return S_OK;
  return hand_out(version, config.browser_version);
}

STDAPI GetAvailableCoreWebView2BrowserVersionStringWithOptions(PCWSTR browser_folder,
                                                               ICoreWebView2EnvironmentOptions* options,
                                                               LPWSTR* version) {
  ensure_started();
  Fields fields{{"browser-folder", optional_text(browser_folder)}};
  for (auto& field : read_options(options)) fields.push_back(std::move(field));
  record("loader.GetAvailableCoreWebView2BrowserVersionStringWithOptions", fields);
  // Quiet stops the inner call from logging a line of its own. The plain query still decides the
  // answer, including any failure injected under its name.
  const Quiet quiet;
  return GetAvailableCoreWebView2BrowserVersionString(browser_folder, version);
}

STDAPI CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  ensure_started();
  record("loader.CompareBrowserVersions",
         {{"version1", optional_text(version1)}, {"version2", optional_text(version2)}});
  // The result is zeroed when given, and the answer is always E_NOTIMPL.
  if (result != nullptr) *result = 0;
  return E_NOTIMPL;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ensure_started();
  Fields fields{{"browser-folder", optional_text(browser_folder)},
                {"user-data", optional_text(user_data_folder)},
                {"options", options != nullptr ? "1" : "0"}};
  for (auto& field : read_options(options)) fields.push_back(std::move(field));
  const HRESULT injected = injected_failure("loader.CreateCoreWebView2EnvironmentWithOptions");
  // The injected failure becomes a field of this call's line rather than a line of its own.
  if (FAILED(injected)) fields.emplace_back("injected", hresult(injected));
  record("loader.CreateCoreWebView2EnvironmentWithOptions", fields);
  // Arguments and any injection are recorded before the null check, so a rejected call still shows
  // in the log.
  if (handler == nullptr) return E_POINTER;
  if (FAILED(injected)) return injected;
  // As the loader: without a runtime there is no environment.
  if (const HRESULT missing = runtime_missing(); FAILED(missing)) return missing;

  ensure_control_window();
  // A null folder and an empty one both fall back to the default beside the executable.
  const std::wstring folder =
      user_data_folder != nullptr && *user_data_folder != L'\0' ? user_data_folder : default_user_data_folder();
  // The completion runs later from this thread's message loop, so the host sees it only while it
  // pumps. The ComPtr keeps the handler alive until then, and a null browser folder is carried as
  // an empty string.
  post([browser = std::wstring(browser_folder != nullptr ? browser_folder : L""), folder,
        completed = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
    // A second injection point makes the completion fail after the call itself returned S_OK. The
    // handler then receives that failure with a null environment.
    const HRESULT hr = injected_failure("loader.CreateCoreWebView2EnvironmentWithOptions.completed");
    ComPtr<Environment> environment;
    if (SUCCEEDED(hr)) environment = make<Environment>(browser, folder);
    record("loader.CreateCoreWebView2EnvironmentWithOptions.completed", {{"result", hresult(hr)}});
    completed->Invoke(hr, environment.Get());
  });
  return S_OK;
}

STDAPI CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ensure_started();
  // This line is not quiet, so both this line and the WithOptions line are recorded.
  record("loader.CreateCoreWebView2Environment");
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}
