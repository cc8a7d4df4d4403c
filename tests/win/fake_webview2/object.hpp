#pragma once
// The base of every object of the fake runtime: reference counting, a count
// of live objects by kind (so a test can see that everything it released is
// gone), QueryInterface answering the versions of the object's interface
// that the test lets it answer, the thread the object belongs to, and the
// recording of each call.
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config.hpp"
#include "event.hpp"
#include "fake_webview2_stubs.hpp"
#include "log.hpp"
#include "text.hpp"

namespace fake_webview2 {

using Microsoft::WRL::ComPtr;

// One version of an object's interface.
struct Version {
  const IID* iid;
  const char* name;
};
#define FAKE_WEBVIEW2_VERSION(type) \
  ::fake_webview2::Version { &IID_##type, #type }

// A kind of object: its name in the log and in the commands `versions` and
// `live`, and its interface's versions, oldest first.
struct Kind {
  const char* name;
  std::span<const Version> versions;
};

void count_created(const char* kind);
void count_destroyed(const char* kind);
long live_objects();
// " <kind>=<count>" for each kind with live objects.
std::string live_by_kind();

// Takes over the reference `raw` carries. (mingw-w64's ComPtr::Attach adds
// a reference of its own, unlike the Windows SDK's, so it is not used.)
template <class T>
ComPtr<T> adopt(T* raw) {
  ComPtr<T> held;
  *held.GetAddressOf() = raw;
  return held;
}

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
  return adopt(new T(std::forward<Arguments>(arguments)...));
}

template <class Base>
class Object : public Base {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) return answer(out);
    const std::size_t limit = version_limit(kind_.name);
    for (std::size_t i = 0; i < kind_.versions.size(); ++i) {
      if (!IsEqualIID(iid, *kind_.versions[i].iid)) continue;
      const bool answered = i < limit;
      // Questions for later versions are what a host's "where the runtime
      // has it" branches turn on: they are recorded.
      if (i > 0) {
        record(std::string(kind_.name) + ".QueryInterface",
               {{"interface", kind_.versions[i].name}, {"answered", answered ? "1" : "0"}});
      }
      return answered ? answer(out) : E_NOINTERFACE;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  bool on_owner_thread() const { return ::GetCurrentThreadId() == owner_; }

 protected:
  explicit Object(const Kind& kind) : kind_(kind), owner_(::GetCurrentThreadId()) { count_created(kind.name); }
  virtual ~Object() { count_destroyed(kind_.name); }

  // Closed objects refuse every call but Close (the controller and the web
  // view after Close).
  virtual bool closed() const { return false; }

  // Begins a call of `method`: records it with its arguments and gives S_OK,
  // or the failure the method must return: RPC_E_WRONG_THREAD off the
  // object's thread, ERROR_INVALID_STATE once closed, or the failure a test
  // set for "<kind>.<method>".
  HRESULT call(std::string_view method, Fields fields = {}) { return begin(method, std::move(fields), true); }
  // The same for a call that a closed object still takes (Close).
  HRESULT call_when_closed(std::string_view method, Fields fields = {}) {
    return begin(method, std::move(fields), false);
  }

  // add_<Event> and remove_<Event>: recorded with the token.
  template <class Handler>
  HRESULT add_handler(std::string_view method, Event<Handler>& event, Handler* handler,
                      EventRegistrationToken* token) {
    const std::int64_t value = next_token();
    if (const HRESULT hr = call(method, {{"token", std::to_string(value)}}); FAILED(hr)) return hr;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    event.add(value, handler);
    token->value = value;
    return S_OK;
  }
  template <class Handler>
  HRESULT remove_handler(std::string_view method, Event<Handler>& event, EventRegistrationToken token) {
    if (const HRESULT hr = call(method, {{"token", std::to_string(token.value)}}); FAILED(hr)) return hr;
    event.remove(token.value);  // an unknown token is no error, as in the runtime
    return S_OK;
  }

  const Kind& kind_;

 private:
  HRESULT begin(std::string_view method, Fields fields, bool refuse_when_closed) {
    const std::string what = std::string(kind_.name) + "." + std::string(method);
    HRESULT result = S_OK;
    if (!on_owner_thread()) {
      result = RPC_E_WRONG_THREAD;
      fields.emplace_back("wrong-thread", std::nullopt);
    } else if (refuse_when_closed && closed()) {
      result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      fields.emplace_back("closed", std::nullopt);
    } else if (const HRESULT injected = injected_failure(what); FAILED(injected)) {
      result = injected;
      fields.emplace_back("injected", hresult(injected));
    }
    record(what, fields);
    return result;
  }

  HRESULT answer(void** out) {
    *out = static_cast<Base*>(this);
    AddRef();
    return S_OK;
  }

  const DWORD owner_;
  std::atomic<ULONG> references_{1};
};

// Getters of plain values.
template <class T>
HRESULT give(T* out, std::type_identity_t<T> value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// Getters of objects: an added reference, or null.
template <class T, class U>
HRESULT give(T** out, const ComPtr<U>& value) {
  if (out == nullptr) return E_POINTER;
  *out = value.Get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

}  // namespace fake_webview2
