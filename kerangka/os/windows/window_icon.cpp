// The default window icon on Windows: the executable's own icon group 32512,
// loaded at the system's large-icon size and read back as RGBA pixels through
// GDI. Any failure only means there is no default icon: the error value is
// dropped where it arises and nothing is shown or logged, but when GDI gives
// no error code of its own the text goes to the error-origination facility,
// where an attached debugger shows it.
#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handles.hpp"
#include "icon_pixels.hpp"
#include "kerangka/backend.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

namespace {

constexpr WORD kDefaultIconResource = 32512;

// A Windows error value: the HRESULT and the thread's error-information
// object, released when the value is dropped.
struct WinError {
  HRESULT code;
  windows::ComPtr<IUnknown> info;
};

template <class T>
struct WinResult {
  std::optional<T> value;
  std::optional<WinError> error;
};

// combase.dll and oleaut32.dll are looked up at run time, so that the program
// does not load them on the paths that never fail.
using RoOriginateErrorWFunction = BOOL(WINAPI*)(HRESULT error, UINT length, PCWSTR message);
using GetErrorInfoFunction = HRESULT(WINAPI*)(ULONG reserved, IUnknown** info);

// An error value with `code` whose text goes to the error-origination
// facility, together with the error-information object that this leaves.
WinError originate_error(HRESULT code, const std::string& text) {
  static const auto originate = windows::system_function<RoOriginateErrorWFunction>(
      windows::system_library(L"combase.dll"), "RoOriginateErrorW");
  static const auto get_error_info =
      windows::system_function<GetErrorInfoFunction>(windows::system_library(L"oleaut32.dll"), "GetErrorInfo");
  WinError error{code, nullptr};
  if (originate == nullptr) return error;
  const std::wstring message = windows::widen(text);
  originate(code, static_cast<UINT>(message.size()), message.c_str());
  IUnknown* info = nullptr;
  if (get_error_info != nullptr && get_error_info(0, &info) == S_OK) error.info.reset(info);
  return error;
}

// The bitmap's pixels as 32-bit B, G, R, A, rows top-down.
WinResult<std::vector<std::uint8_t>> read_bitmap_bits(HBITMAP bitmap, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> buffer(std::uint64_t{width} * height * 4, 0);

  BITMAPINFO info{};  // one colour-table entry, zero-filled
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  // Released before the buffer on the failing path.
  const windows::UniqueDc dc(::CreateCompatibleDC(nullptr));
  const int copied = ::GetDIBits(dc.get(), bitmap, 0, height, buffer.data(), &info, DIB_RGB_COLORS);
  if (copied == static_cast<int>(height)) return {std::move(buffer), std::nullopt};

  const std::string text =
      "GetDIBits copied " + std::to_string(copied) + " of " + std::to_string(static_cast<int>(height)) + " scan lines";
  const DWORD last = ::GetLastError();
  if (last != 0) return {std::nullopt, WinError{HRESULT_FROM_WIN32(last), nullptr}};
  return {std::nullopt, originate_error(E_FAIL, text)};
}

}  // namespace

std::optional<RgbaImage> load_window_icon(std::span<const EmbeddedIcon>) {
  const std::uint32_t width = detail::icon_edge(::GetSystemMetrics(SM_CXICON));
  const std::uint32_t height = detail::icon_edge(::GetSystemMetrics(SM_CYICON));

  const HMODULE module = ::GetModuleHandleW(nullptr);
  if (module == nullptr) return std::nullopt;
  HANDLE loaded = ::LoadImageW(module, MAKEINTRESOURCEW(kDefaultIconResource), IMAGE_ICON, static_cast<int>(width),
                               static_cast<int>(height), LR_DEFAULTCOLOR);
  if (loaded == nullptr || loaded == INVALID_HANDLE_VALUE) return std::nullopt;

  // Declared so that they go in the order the icon was taken apart: the
  // colour bitmap, then the mask bitmap, then the icon.
  const windows::UniqueIcon icon(static_cast<HICON>(loaded));
  ICONINFO parts{};
  if (!::GetIconInfo(icon.get(), &parts)) return std::nullopt;
  const windows::UniqueBitmap mask(parts.hbmMask);
  const windows::UniqueBitmap colour(parts.hbmColor);

  if (parts.hbmColor == nullptr || parts.hbmColor == INVALID_HANDLE_VALUE) {
    (void)originate_error(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "monochrome icons are not supported");
    return std::nullopt;
  }

  WinResult<std::vector<std::uint8_t>> colour_bits = read_bitmap_bits(parts.hbmColor, width, height);
  if (!colour_bits.value) return std::nullopt;

  auto read_mask = [&]() -> std::optional<std::vector<std::uint8_t>> {
    return read_bitmap_bits(parts.hbmMask, width, height).value;
  };
  std::optional<std::vector<std::uint8_t>> pixels = detail::icon_rgba(std::move(*colour_bits.value), read_mask);
  if (!pixels) return std::nullopt;
  return RgbaImage{std::move(*pixels), width, height};
}

}  // namespace kerangka::platform
