#pragma once
// What fills a window's container: the web view in the program, a stand-in
// in tests of the window itself. The engine asks its provider once before it
// makes a window (which may refuse, as when the web view runtime is missing)
// and once more to fill the window's container.
#include <windows.h>

#include <memory>

#include "kerangka/backend.hpp"

namespace kerangka::win32 {

class Win32Engine;
class TopWindow;

// The content of one window's container, owned by the window.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // The container's client area changed.
  virtual void resize(const RECT& bounds) = 0;
  // The window took the keyboard focus: hand it on to the content.
  virtual void focus() = 0;
  // The container is about to be destroyed: let go of everything in it.
  virtual void close() = 0;
};

// Everything a provider may use while it fills a window. The window lives at
// least as long as its content.
struct ViewSite {
  Win32Engine& engine;
  TopWindow& window;
  HWND container;
  const backend::WindowSpec& wanted;
};

class ViewProvider {
 public:
  virtual ~ViewProvider() = default;
  // Before a window is made; a failure (after telling the user, where that
  // is the provider's part) ends the window's making.
  virtual Result<void> prepare() = 0;
  // Fills the container of a new window; may wait for completions by
  // pumping messages (Win32Engine::wait_until).
  virtual Result<std::unique_ptr<ViewHost>> create(const ViewSite& site) = 0;
};

}  // namespace kerangka::win32
