#pragma once
// What a test of a host needs around the fake runtime, header only: the
// fake's exports found in a loaded module, the host's side of COM (handler
// objects made from functions, counted so that a test can see the fake let
// go of them), and a bounded message pump.
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_webview2.h"
#include "webview2_uuidof.hpp"

namespace fake_webview2::client {

using Microsoft::WRL::ComPtr;

// Takes over the reference `raw` carries. (mingw-w64's ComPtr::Attach adds
// a reference of its own, unlike the Windows SDK's, so it is not used.)
template <class T>
ComPtr<T> adopt(T* raw) {
  ComPtr<T> held;
  *held.GetAddressOf() = raw;
  return held;
}

// The loader's exports and the control API, from a loaded fake (or, for the
// loader's two, from the SDK's own loader, where the control API is null).
#define FAKE_WEBVIEW2_ENTRY(name) decltype(&::name) name = reinterpret_cast<decltype(&::name)>(resolve(#name))
struct Loader {
  explicit Loader(HMODULE loaded) : module(loaded) {}

  HMODULE module = nullptr;
  // As void (*)(), which converts to any function pointer type.
  void (*resolve(const char* name) const)() {
    return module == nullptr ? nullptr : reinterpret_cast<void (*)()>(::GetProcAddress(module, name));
  }

  FAKE_WEBVIEW2_ENTRY(GetAvailableCoreWebView2BrowserVersionString);
  FAKE_WEBVIEW2_ENTRY(CreateCoreWebView2EnvironmentWithOptions);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_command);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_log);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_live_objects);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_pending_tasks);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_new_window);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_download);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_window_close);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_full_screen);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_title);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_web_resource_request);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_raise_web_message);
  FAKE_WEBVIEW2_ENTRY(fake_webview2_free);

  // An answer of the control API, freed.
  std::string take(char* answer) const {
    std::string text = answer == nullptr ? std::string() : std::string(answer);
    fake_webview2_free(answer);
    return text;
  }
  std::string command(const std::string& line) const { return take(fake_webview2_command(line.c_str())); }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    const std::string text = take(fake_webview2_log());
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
};
#undef FAKE_WEBVIEW2_ENTRY

// Dispatches the calling thread's messages until `done` holds; false when
// `bound_ms` passes first.
inline bool pump_until(const std::function<bool()>& done, DWORD bound_ms = 10'000) {
  const ULONGLONG deadline = ::GetTickCount64() + bound_ms;
  while (!done()) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (done()) break;
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

// Handler objects (and other host objects) alive in this process.
inline std::atomic<long> live_host_objects{0};

template <class Member>
struct InvokeArguments;
template <class Interface, class... Arguments>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> {
  using type = std::tuple<Arguments...>;
};

// A handler object of interface `Interface` whose Invoke calls `function`.
template <class Interface, class Function,
          class Arguments = typename InvokeArguments<decltype(&Interface::Invoke)>::type>
class Callback;

template <class Interface, class Function, class... Arguments>
class Callback<Interface, Function, std::tuple<Arguments...>> final : public Interface {
 public:
  explicit Callback(Function function) : function_(std::move(function)) { ++live_host_objects; }
  ~Callback() { --live_host_objects; }
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return function_(arguments...); }

 private:
  Function function_;
  std::atomic<ULONG> references_{1};
};

template <class Interface, class Function>
ComPtr<Interface> callback(Function function) {
  return adopt<Interface>(new Callback<Interface, Function>(std::move(function)));
}

}  // namespace fake_webview2::client
