/*
 * Converts between wide strings and UTF-8, copies strings out to a caller in CoTaskMemAlloc'd
 * memory, and formats booleans, numbers, handles, HRESULTs and rectangles as the text written to
 * the log. Every function is stateless.
 */
#include "text.hpp"

#include <objbase.h>

#include <cstdio>
#include <cwchar>

namespace fake_webview2 {

std::string utf8(std::wstring_view text) {
  // Empty input returns early because a zero length would make the sizing call fail.
  if (text.empty()) return {};
  // The first call passes no buffer and only measures. The length is given explicitly, so no
  // terminator is counted and the string holds exactly the converted characters.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Lets the COM methods pass a null LPCWSTR parameter straight to the log.
std::string utf8(const wchar_t* text) { return text == nullptr ? std::string() : utf8(std::wstring_view(text)); }

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  // Same two-pass scheme as utf8: measure first, then convert into a buffer of exactly that size.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

HRESULT hand_out(LPWSTR* out, std::wstring_view text) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // On allocation failure *out is left null, so the caller has nothing to free.
  if (*out == nullptr) return E_OUTOFMEMORY;
  // The extra element allocated above holds the terminator written next, so the copy needs no
  // terminator of its own in `text`.
  std::wmemcpy(*out, text.data(), text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

std::string flag(BOOL value) { return value ? "1" : "0"; }

std::string hex(std::uint64_t value) {
  char text[24];
  // Example: 255 gives "0xff". The 24 bytes fit "0x", all 16 hex digits of a 64-bit value and the
  // terminator.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hresult(HRESULT value) {
  char text[16];
  // Always 8 digits, so S_OK reads "0x00000000".
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

// Logs the pointer's address, not what it points to.
std::string handle(const void* value) { return hex(reinterpret_cast<std::uintptr_t>(value)); }

std::string rect(const RECT& value) {
  // Example: {1, 2, 3, 4} gives "1,2,3,4". Negative values keep their sign.
  return std::to_string(value.left) + "," + std::to_string(value.top) + "," + std::to_string(value.right) + "," +
         std::to_string(value.bottom);
}

}  // namespace fake_webview2
