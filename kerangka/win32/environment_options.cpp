/*
 * Implements the WebView2 environment-options interface as a plain holder of properties. The
 * factory supplies the browser arguments and language, the target version comes from the build,
 * and single sign-on starts off. Each text getter gives the caller a fresh CoTaskMemAlloc copy,
 * and each setter replaces the stored text, with null stored as empty.
 */
#include "environment_options.hpp"

#include "com_object.hpp"

#include <utility>

namespace kerangka::win32 {

namespace {

// The version the SDK targets, read from the SDK by the build.
constexpr wchar_t kTargetVersion[] = L"" KERANGKA_WEBVIEW2_TARGET_VERSION;

// A copy of `text` that the caller frees with CoTaskMemFree.
HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  // The size counts the terminating null: "ab" needs 3 wide characters, 6 bytes, and the copy
  // below includes that null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  *value = copy;
  return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : ComObject(IID_ICoreWebView2EnvironmentOptions),
        arguments_(std::move(arguments)),
        language_(std::move(language)),
        target_(kTargetVersion) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null becomes empty text, which the getter later hands out as an allocated empty string, not
    // as null.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // Private, so the object cannot live on the stack or be deleted directly from outside the class.
  ~EnvironmentOptions() override = default;
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_;
  // Starts as FALSE; nothing in the factory sets it.
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring arguments, std::wstring language) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(arguments), std::move(language)));
}

}  // namespace kerangka::win32
