/*
 * Loads the WebView2 loader DLL from beside the executable and asks it for the available runtime
 * version. The environment-creation function is kept only when a non-empty version was returned,
 * so runtime_available and create_environment always agree.
 */
#include "webview2_loader.hpp"

#include "handles.hpp"

namespace kerangka::win32 {

namespace {

using GetVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

}  // namespace

// The buffer starts at MAX_PATH characters and doubles while the returned length fills it, which
// means the path was cut: 260, 520, 1040 and so on. It gives up once it reaches 32768 characters,
// or when the call fails.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L'\\');
  // A path without a backslash yields an empty folder, which load treats as "no loader".
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

WebView2Loader WebView2Loader::load() {
  WebView2Loader loader;
  const std::wstring folder = executable_folder();
  if (folder.empty()) return loader;
  // By its full path: never a copy found elsewhere on the search path.
  const std::wstring path = folder + L"\\WebView2Loader.dll";
  loader.module_.reset(::LoadLibraryW(path.c_str()));
  if (!loader.module_) return loader;

  const auto get_version = platform::windows::system_function<GetVersionFunction>(
      loader.module_.get(), "GetAvailableCoreWebView2BrowserVersionString");
  const auto create = platform::windows::system_function<CreateEnvironmentFunction>(
      loader.module_.get(), "CreateCoreWebView2EnvironmentWithOptions");
  if (get_version == nullptr || create == nullptr) return loader;

  LPWSTR version = nullptr;
  // A null browser folder asks for whatever runtime is installed. An empty or missing version
  // counts as no runtime.
  const HRESULT result = get_version(nullptr, &version);
  const CoTaskText owned(version);
  if (FAILED(result) || version == nullptr || version[0] == L'\0') return loader;
  loader.version_ = std::wstring(version);
  loader.create_environment_ = create;
  return loader;
}

}  // namespace kerangka::win32
