#pragma once
// Tasks for the loop thread, queued from any thread and run one per message
// of a message-only window, in the order they came.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace kerangka::win32 {

class TaskQueue {
 public:
  // Makes the message-only window on the calling thread, which from then on
  // runs the tasks; false when it cannot be made.
  bool open();
  ~TaskQueue();

  // Queues `task`; false when the queue is closed or cannot wake its thread.
  bool post(std::function<void()> task);
  // Wakes the loop thread without a task, so that a GetMessageW returns.
  void wake();
  // From now on nothing is queued; what was queued is dropped.
  void close();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_next();

  HWND window_ = nullptr;  // destroyed by the destructor, on the loop thread
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace kerangka::win32
