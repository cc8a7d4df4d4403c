#pragma once
// Owners for the Windows objects the operating-system layer creates: each
// releases its object when it goes out of scope, on every path.
#include <windows.h>
#include <unknwn.h>

#include <memory>
#include <type_traits>

namespace kerangka::platform::windows {

namespace deleters {

struct CloseHandleDeleter {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
struct DestroyIconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
// GetIconInfo may hand back a bitmap of all bits set, which is not one.
struct DeleteBitmapDeleter {
  void operator()(HBITMAP bitmap) const {
    if (bitmap != INVALID_HANDLE_VALUE) ::DeleteObject(bitmap);
  }
};
struct DeleteDcDeleter {
  void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
struct ReleaseDeleter {
  void operator()(IUnknown* object) const { object->Release(); }
};

}  // namespace deleters

// A kernel handle; null means none (callers turn INVALID_HANDLE_VALUE into
// null where a function reports failure that way).
using UniqueHandle = std::unique_ptr<void, deleters::CloseHandleDeleter>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, deleters::DestroyIconDeleter>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, deleters::DeleteBitmapDeleter>;
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, deleters::DeleteDcDeleter>;
template <class T>
using LocalMemory = std::unique_ptr<T, deleters::LocalFreeDeleter>;
template <class T>
using ComPtr = std::unique_ptr<T, deleters::ReleaseDeleter>;

// A function of a system DLL that older Windows versions (or Wine) may lack,
// looked up at run time; null when it is not there.
template <class Function>
Function system_function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through a generic function pointer, the way GetProcAddress's result is
  // meant to be converted.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// A system DLL, loaded from the system folder only (never from the program's
// or the working folder) and kept for the rest of the process.
inline HMODULE system_library(const wchar_t* name) {
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace kerangka::platform::windows
