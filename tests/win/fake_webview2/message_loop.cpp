/*
 * Gives each thread a queue of tasks and a message-only window, both created on first use. post
 * appends a task and posts kRunTask to that window, and the window procedure runs one task per
 * message, in order. A process-wide atomic counts tasks posted and not yet run. pump_until
 * dispatches the thread's messages, these included, until a condition holds or time runs out; it
 * holds back WM_QUIT and posts it again at the end.
 */
#include "message_loop.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

namespace fake_webview2 {

namespace {

constexpr wchar_t kDispatcherClass[] = L"FakeWebView2Dispatcher";
constexpr UINT kRunTask = WM_APP + 1;

std::atomic<long> pending{0};

// The tasks of one thread, run by its message-only window. Never freed:
// tasks left at the end of a thread or of the process are dropped without
// releasing what they hold, since its owners may be gone by then.
struct Queue {
  HWND window = nullptr;
  std::deque<std::function<void()>> tasks;
};
thread_local Queue* queue = nullptr;

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Each kRunTask message runs only the front task, and post sends one message per task, so
  // messages and tasks match. A message that finds the queue empty goes to DefWindowProcW.
  if (message == kRunTask && queue != nullptr && !queue->tasks.empty()) {
    std::function<void()> task = std::move(queue->tasks.front());
    // The task is popped before it runs, so a task that posts or pumps never meets itself again.
    queue->tasks.pop_front();
    task();
    // The count drops only after the task returns, so a running task still counts as pending.
    --pending;
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

Queue& this_thread_queue() {
  if (queue == nullptr) {
    queue = new Queue;
    register_window_class(kDispatcherClass, dispatcher_procedure);
    queue->window = ::CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(),
                                      nullptr);
  }
  return *queue;
}

}  // namespace

HMODULE this_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

void register_window_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  HMODULE pinned = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&this_module), &pinned);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A class already registered is left as it is, which keeps registration to once per process.
  if (::GetClassInfoExW(this_module(), name, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = this_module();
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  ::RegisterClassExW(&window_class);
}

void post(std::function<void()> task) {
  Queue& q = this_thread_queue();
  q.tasks.push_back(std::move(task));
  ++pending;
  ::PostMessageW(q.window, kRunTask, 0, 0);
}

long pending_tasks() { return pending.load(); }

bool pump_until(const std::function<bool()>& done, DWORD bound_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + bound_ms;
  bool quit = false;
  WPARAM quit_code = 0;
  // The condition is checked before any message, so one that already holds returns true without
  // pumping.
  bool reached = done();
  while (!reached) {
    MSG message;
    while (!reached && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_code = message.wParam;
        // The quit is swallowed so pumping goes on; its code is kept for the repost after the
        // loop.
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      reached = done();
    }
    if (reached) break;
    const ULONGLONG now = ::GetTickCount64();
    // Each wait is at most 50 ms, so with 120 ms left it waits 50 and then checks again. This
    // rechecks the deadline even when no message arrives.
    if (now >= deadline) break;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  if (quit) ::PostQuitMessage(static_cast<int>(quit_code));
  return reached;
}

}  // namespace fake_webview2
