#pragma once
// A completion or event handler of the web view made from a function: one
// COM object with the handler's single Invoke method, counted references,
// and the one interface (and IUnknown) it answers.
#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <utility>

#include "com_object.hpp"
#include "com_ptr.hpp"

namespace kerangka::win32 {

namespace detail {

template <class Method>
struct InvokeOf;

// The handler interfaces have exactly one method of their own: Invoke.
template <class Interface, class... Args>
struct InvokeOf<HRESULT (Interface::*)(Args...)> {
  class Handler final : public ComObject<Interface> {
   public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> function)
        : ComObject<Interface>(iid), function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      // A handler runs on the loop thread and must not unwind into the
      // runtime that called it.
      try {
        return function_(args...);
      } catch (...) {
        return E_UNEXPECTED;
      }
    }

   private:
    ~Handler() override = default;
    std::function<HRESULT(Args...)> function_;
  };
};

}  // namespace detail

// `Interface` is a handler interface of WebView2.h and `iid` its identifier.
template <class Interface, class Function>
ComPtr<Interface> make_handler(const IID& iid, Function&& function) {
  using Handler = typename detail::InvokeOf<decltype(&Interface::Invoke)>::Handler;
  return ComPtr<Interface>::adopt(new Handler(iid, std::forward<Function>(function)));
}

}  // namespace kerangka::win32
