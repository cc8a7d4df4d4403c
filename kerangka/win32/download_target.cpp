#include "download_target.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <set>

#include "download_name.hpp"
#include "wide_text.hpp"

namespace kerangka::win32 {

namespace {

constexpr unsigned kMostTries = 10'000;

bool is_device_name(std::string_view name) {
  // The part before the first dot decides: "con.txt" is the device too.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// Paths given to downloads of this run, which the runtime may not have
// written yet.
std::mutex handed_out_mutex;
std::set<std::wstring> handed_out;

std::wstring lower(std::wstring path) {
  // File names on Windows compare without case.
  ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// No entry of that name; a path that cannot be looked at counts as taken.
bool names_nothing(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  return ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::string windows_file_name(std::string_view suggested) {
  std::string name = detail::plain_file_name(suggested);
  for (char& c : name) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";
  if (is_device_name(name)) name = "_" + name;
  return name;
}

std::optional<std::wstring> free_download_path(const std::wstring& folder, std::string_view name) {
  if (folder.empty()) return std::nullopt;
  ::CreateDirectoryW(folder.c_str(), nullptr);  // normally there already
  std::lock_guard lock(handed_out_mutex);
  for (unsigned n = 0; n < kMostTries; ++n) {
    const std::wstring path = folder + L"\\" + platform::windows::widen(detail::numbered_file_name(name, n));
    if (handed_out.contains(lower(path)) || !names_nothing(path)) continue;
    handed_out.insert(lower(path));
    return path;
  }
  return std::nullopt;
}

}  // namespace kerangka::win32
