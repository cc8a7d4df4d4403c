#pragma once
// Waiting on the loop thread for a completion handler of the web view. The
// handler may run before the call that takes it returns, later while the
// loop thread pumps its messages, or (after a time-out) never; its state is
// shared, so a late call finds it still there.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "engine.hpp"

namespace kerangka::win32 {

template <class Value>
struct Completion {
  bool done = false;
  HRESULT result = E_PENDING;
  Value value{};
};

template <class Value>
using SharedCompletion = std::shared_ptr<Completion<Value>>;

inline constexpr std::chrono::seconds kCompletionWait{60};

inline std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// The failure of a step of a web view's making.
inline Error web_view_failure(const std::string& step, HRESULT result) {
  return make_error(ErrorKind::Runtime, "the web view could not be created: " + step + " failed (" +
                                            hresult_text(result) + ")");
}

// Waits until `completion` is done, then fails when `started` or the
// completion's own result did.
template <class Value>
Result<void> await(Win32Engine& engine, HRESULT started, const SharedCompletion<Value>& completion,
                   const std::string& step) {
  if (FAILED(started)) return web_view_failure(step, started);
  auto waited = engine.wait_until([&] { return completion->done; }, kCompletionWait, step);
  if (!waited) return waited.error();
  if (FAILED(completion->result)) return web_view_failure(step, completion->result);
  return ok();
}

}  // namespace kerangka::win32
