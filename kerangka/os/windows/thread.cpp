// A thread with a stack of its own size, joined before returning. The size is
// a reservation (STACK_SIZE_PARAM_IS_A_RESERVATION): address space is set
// aside and pages are committed only as the stack grows into them.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "handles.hpp"
#include "kerangka/backend.hpp"
#include "os_error.hpp"
#include "system_calls.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

namespace windows {
CreateThreadFunction create_thread = &::CreateThread;
}  // namespace windows

namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> body;
};

// SetThreadDescription exists from Windows 10 1607 on, and mingw-w64 does not
// declare it.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

// Whether the thread now carries the name. Success is any non-negative
// HRESULT (Wine answers 0x10000000).
bool name_this_thread(const std::wstring& name) {
  static const SetThreadDescriptionFunction set_description =
      windows::system_function<SetThreadDescriptionFunction>(::GetModuleHandleW(L"kernel32.dll"),
                                                             "SetThreadDescription");
  return set_description != nullptr && SUCCEEDED(set_description(::GetCurrentThread(), name.c_str()));
}

DWORD WINAPI thread_main(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  // The name only helps debuggers and failure reports; a thread without one
  // works the same.
  (void)name_this_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

Result<void> run_on_thread(std::string_view name, std::size_t stack_size, std::function<void()> body) {
  // Owned here: the thread only borrows it, and it ends before this returns.
  const auto start = std::make_unique<ThreadStart>(ThreadStart{windows::widen(name), std::move(body)});
  const windows::UniqueHandle thread(
      windows::create_thread(nullptr, stack_size, &thread_main, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                             nullptr));
  if (!thread) return make_error(ErrorKind::Os, windows::os_error_text(::GetLastError()));
  ::WaitForSingleObject(thread.get(), INFINITE);
  return ok();
}

}  // namespace kerangka::platform
