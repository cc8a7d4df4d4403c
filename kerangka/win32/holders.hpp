#pragma once
// Owners of the engine's Windows objects, each released on every path. The
// kernel and GDI owners of the operating-system layer (UniqueHandle,
// UniqueIcon, UniqueBitmap, UniqueDc) are used as they are.
#include <windows.h>
#include <objbase.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "handles.hpp"  // kerangka/os/windows/handles.hpp

namespace kerangka::win32 {

using platform::windows::UniqueBitmap;
using platform::windows::UniqueDc;
using platform::windows::UniqueHandle;
using platform::windows::UniqueIcon;

namespace deleters {
struct DestroyWindowDeleter {
  void operator()(HWND window) const { ::DestroyWindow(window); }
};
struct FreeLibraryDeleter {
  void operator()(HMODULE module) const { ::FreeLibrary(module); }
};
struct CoTaskMemFreeDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};
struct ReleaseScreenDcDeleter {
  void operator()(HDC dc) const { ::ReleaseDC(nullptr, dc); }
};
}  // namespace deleters

using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, deleters::DestroyWindowDeleter>;
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, deleters::FreeLibraryDeleter>;
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, deleters::ReleaseScreenDcDeleter>;

// A text COM handed over with CoTaskMemAlloc.
using CoTaskText = std::unique_ptr<wchar_t, deleters::CoTaskMemFreeDeleter>;

// COM on the loop thread, in the single-threaded apartment the web view
// needs; undone at the end only when this call did it.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

}  // namespace kerangka::win32
