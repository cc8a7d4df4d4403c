#include "task_queue.hpp"

#include <utility>

namespace kerangka::win32 {

namespace {

constexpr wchar_t kClassName[] = L"kerangka-tasks";
constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kWake = WM_APP + 2;

}  // namespace

bool TaskQueue::open() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &TaskQueue::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  // Fails harmlessly when registered before.
  ::RegisterClassExW(&window_class);
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_ == nullptr) return false;
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

TaskQueue::~TaskQueue() {
  close();
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

// One wake-up message stands for the whole queue, so a burst of tasks never
// fills the thread's message queue.
bool TaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_ || window_ == nullptr) return false;
  if (!wake_pending_) {
    if (!::PostMessageW(window_, kRunTask, 0, 0)) return false;
    wake_pending_ = true;
  }
  tasks_.push_back(std::move(task));
  return true;
}

void TaskQueue::wake() {
  if (window_ != nullptr) ::PostMessageW(window_, kWake, 0, 0);
}

void TaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

// Takes one task and, when more wait, asks for the next message before it
// runs: a task that pumps messages itself (a window being made) lets the
// later tasks run during its wait, still in order.
void TaskQueue::run_next() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
      wake_pending_ = false;
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
    if (tasks_.empty()) {
      wake_pending_ = false;
    } else if (!::PostMessageW(window_, kRunTask, 0, 0)) {
      wake_pending_ = false;  // the next post() tries again
    }
  }
  task();
}

LRESULT CALLBACK TaskQueue::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    if (auto* queue = reinterpret_cast<TaskQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) queue->run_next();
    return 0;
  }
  if (message == kWake) return 0;
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kerangka::win32
