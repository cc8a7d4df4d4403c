#pragma once
// Conversions between the runtime's wide strings and the log's UTF-8, and
// the strings the runtime hands out (CoTaskMemAlloc'd, freed by the caller).
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace fake_webview2 {

std::string utf8(std::wstring_view text);
// A null pointer reads as the empty text.
std::string utf8(const wchar_t* text);
std::wstring wide(std::string_view text);

// Gives the caller a CoTaskMemAlloc'd copy of `text` through `out`.
HRESULT hand_out(LPWSTR* out, std::wstring_view text);

// Log forms of values.
std::string flag(BOOL value);               // "1" or "0"
std::string hex(std::uint64_t value);       // "0x…"
std::string hresult(HRESULT value);         // "0x80004005"
std::string handle(const void* value);      // "0x…"
std::string rect(const RECT& value);        // "left,top,right,bottom"

}  // namespace fake_webview2
