// Starting a program and never waiting for it, and handing a link to the
// default browser through `rundll32 url.dll,FileProtocolHandler <link>`.
//
// The program is found by its bare name in the folders CreateProcessW would
// search, in its order, except the working directory: the program's own
// folder, the system folder, the Windows folder, then the absolute folders of
// PATH. The working directory can be any folder the user happens to start the
// program from, and a file planted there must never run in place of the
// system's rundll32.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "handles.hpp"
#include "kerangka/backend.hpp"
#include "os_error.hpp"
#include "system_calls.hpp"
#include "wide_text.hpp"

namespace kerangka::platform {

namespace windows {
CreateProcessFunction create_process = &::CreateProcessW;
}  // namespace windows

namespace {

using windows::widen;

// Calls a function that fills a buffer of a given length and returns the
// length it needs (or wrote); the text, or nothing when it fails.
template <class Fill>
std::optional<std::wstring> read_text(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(static_cast<std::size_t>(length) + 1, 2 * buffer.size()));
  }
  return std::nullopt;
}

std::optional<std::wstring> own_folder() {
  auto path = read_text([](wchar_t* buffer, DWORD size) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, size);
    // A full buffer means the name was cut; ask for more.
    return length == size ? size : length;
  });
  if (!path) return std::nullopt;
  const auto slash = path->find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::nullopt;
  path->resize(slash);
  return path;
}

bool is_absolute(std::wstring_view path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  const bool unc = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
  return drive || unc;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::wstring> search_folders() {
  std::vector<std::wstring> folders;
  if (auto folder = own_folder()) folders.push_back(std::move(*folder));
  if (auto folder = read_text(&::GetSystemDirectoryW)) folders.push_back(std::move(*folder));
  if (auto folder = read_text(&::GetWindowsDirectoryW)) folders.push_back(std::move(*folder));
  const auto path = read_text([](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(L"PATH", buffer, size); });
  if (path) {
    std::size_t start = 0;
    while (start <= path->size()) {
      std::size_t end = path->find(L';', start);
      if (end == std::wstring::npos) end = path->size();
      std::wstring folder = path->substr(start, end - start);
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
      // A relative entry would be read from the working directory.
      if (is_absolute(folder)) folders.push_back(std::move(folder));
      start = end + 1;
    }
  }
  return folders;
}

// The program file for `program`: a path is taken as it is; a bare name is
// looked up in the search folders, with ".exe" added when it has no extension.
std::optional<std::wstring> find_program(const std::wstring& program) {
  if (program.empty()) return std::nullopt;
  if (program.find_first_of(L"\\/:") != std::wstring::npos) {
    return is_file(program) ? std::optional<std::wstring>(program) : std::nullopt;
  }
  const std::wstring file = program.find(L'.') == std::wstring::npos ? program + L".exe" : program;
  for (std::wstring folder : search_folders()) {
    if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    std::wstring candidate = folder + file;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

Result<void> spawn_detached(std::string_view program, const std::vector<std::string>& args) {
  const std::wstring name = widen(program);
  const std::optional<std::wstring> file = find_program(name);
  if (!file) return make_error(ErrorKind::Io, "program not found");

  std::vector<std::u16string> wide_args;
  wide_args.reserve(args.size());
  for (const std::string& arg : args) wide_args.push_back(detail::utf8_to_utf16_lossy(arg));
  const std::u16string line = detail::build_command_line(std::u16string(name.begin(), name.end()), wide_args);
  // CreateProcessW may write into the command line.
  std::wstring command_line(line.begin(), line.end());

  // The new process shares this one's standard streams when it has any, and
  // otherwise starts with the defaults; no window or start-up feedback mode is
  // asked for.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (usable(input) || usable(output) || usable(error)) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
  }

  PROCESS_INFORMATION started{};
  if (!windows::create_process(file->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return make_error(ErrorKind::Io, "program not found");
    return make_error(ErrorKind::Io, windows::os_error_text(code));
  }
  // Never waited for: both handles go at once.
  const windows::UniqueHandle process(started.hProcess);
  const windows::UniqueHandle thread(started.hThread);
  return ok();
}

Result<void> open_link(std::string_view link) {
  return spawn_detached("rundll32", {"url.dll,FileProtocolHandler", std::string(link)});
}

}  // namespace kerangka::platform
