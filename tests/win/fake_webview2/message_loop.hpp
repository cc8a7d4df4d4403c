#pragma once
// How the fake runtime completes work later and waits, as the real one does:
// through the message queue of the thread that owns the objects. The
// caller sees a completion only while it pumps messages.
#include <windows.h>

#include <functional>

namespace fake_webview2 {

// The fake's own module. Once the fake has a window it is pinned: a host
// that frees the loader must not leave window procedures without code.
HMODULE this_module();
// Registers the fake's window class `name` once per process.
void register_window_class(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr);

// Runs `task` on the calling thread, later, from its message loop (never
// inline). Tasks run in the order posted.
void post(std::function<void()> task);
// Tasks posted and not yet run, on all threads.
long pending_tasks();

// Dispatches the calling thread's messages until `done` holds or `bound_ms`
// passes (false then). A WM_QUIT met on the way is posted again afterwards,
// for the host's own loop.
bool pump_until(const std::function<bool()>& done, DWORD bound_ms);

}  // namespace fake_webview2
