// Starting programs: the exact CreateProcessW call (through the test seam),
// the errors, and a real start of the recording rundll32 beside this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "kerangka/backend.hpp"
#include "system_calls.hpp"

namespace {

namespace platform = kerangka::platform;
using namespace std::chrono_literals;

// ---- The seam ---------------------------------------------------------------------

struct Call {
  // The fields a test checks start at values those checks reject: both attribute flags true, every
  // flag bit set and an environment of 1. A field the recorder failed to fill therefore cannot
  // pass for the expected value.
  std::optional<std::wstring> application;
  std::wstring command_line;
  bool process_attributes = true;
  bool thread_attributes = true;
  BOOL inherit = FALSE;
  DWORD flags = 0xFFFFFFFF;
  void* environment = reinterpret_cast<void*>(1);
  std::optional<std::wstring> folder;
  STARTUPINFOW startup{};
};

// Shared between the recorder and the tests. SetUp clears all three before each Seam test.
std::vector<Call> calls;
// When nonzero, the recorder sets this as the last error and returns FALSE, after recording the
// call.
DWORD fail_with = 0;
// The two handles of the last successful recorded start, kept so a test can check that the code
// under test closed both.
std::vector<HANDLE> handed_out;

BOOL WINAPI recording_create_process(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                                     LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit, DWORD flags,
                                     LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                     LPPROCESS_INFORMATION info) {
  Call call;
  if (application != nullptr) call.application = application;
  call.command_line = command_line;
  // Only whether a pointer was passed is kept, since the tests expect none.
  call.process_attributes = process_attributes != nullptr;
  call.thread_attributes = thread_attributes != nullptr;
  call.inherit = inherit;
  call.flags = flags;
  call.environment = environment;
  if (folder != nullptr) call.folder = folder;
  // Copied by value, because the caller's STARTUPINFOW need not outlive the call. The pointer is
  // dereferenced, so a null startup is not handled.
  call.startup = *startup;
  calls.push_back(call);
  // The call is recorded before failing, so error tests still see exactly one call.
  if (fail_with != 0) {
    ::SetLastError(fail_with);
    return FALSE;
  }
  // Real handles, so the test can see that both were closed.
  info->hProcess = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  info->hThread = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Made-up ids. Nothing in these tests opens them, so no real process needs to match.
  info->dwProcessId = 4242;
  info->dwThreadId = 4243;
  handed_out = {info->hProcess, info->hThread};
  return TRUE;
}

// Points the platform's create_process hook at the recorder for each test and restores the real
// CreateProcessW afterwards. The OpenLink and Spawn tests, which do not use this fixture, go
// through the real call.
class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    fail_with = 0;
    handed_out.clear();
    platform::windows::create_process = &recording_create_process;
  }
  void TearDown() override { platform::windows::create_process = &::CreateProcessW; }
};

// GetHandleInformation fails on a handle that has been closed, so false means closed.
bool is_open(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != 0;
}

TEST_F(Seam, OpenLinkStartsRundll32AsDocumented) {
  const std::string link = "https://example.test/jalan?x=1&y=%C3%A9#bagian";
  const auto started = platform::open_link(link);
  ASSERT_TRUE(started.ok()) << started.error().message;
  ASSERT_EQ(calls.size(), 1u);
  const Call& call = calls.front();

  // Found by its bare name: here the recording one beside this program.
  EXPECT_EQ(call.application, wintest::self_folder() + L"\\rundll32.exe");
  // The command line begins with the bare name "rundll32", even though the application path is the
  // full one.
  EXPECT_EQ(call.command_line, L"rundll32 url.dll,FileProtocolHandler " + wintest::widen(link));
  EXPECT_FALSE(call.process_attributes);
  EXPECT_FALSE(call.thread_attributes);
  EXPECT_EQ(call.inherit, TRUE);
  // A null environment with CREATE_UNICODE_ENVIRONMENT lets the child inherit this process's
  // environment.
  EXPECT_EQ(call.flags, static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT));
  EXPECT_EQ(call.environment, nullptr);
  EXPECT_EQ(call.folder, std::nullopt);

  // This program has standard handles: they go along, and nothing else does.
  const STARTUPINFOW& s = call.startup;
  EXPECT_EQ(s.cb, sizeof(STARTUPINFOW));
  EXPECT_EQ(s.dwFlags, static_cast<DWORD>(STARTF_USESTDHANDLES));
  EXPECT_EQ(s.hStdInput, ::GetStdHandle(STD_INPUT_HANDLE));
  EXPECT_EQ(s.hStdOutput, ::GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_EQ(s.hStdError, ::GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_EQ(s.wShowWindow, 0);
  EXPECT_EQ(s.lpDesktop, nullptr);
  EXPECT_EQ(s.lpTitle, nullptr);
  EXPECT_EQ(s.lpReserved, nullptr);
  EXPECT_EQ(s.cbReserved2, 0);
  // Or-ing them together checks that all seven are zero in one comparison.
  EXPECT_EQ(s.dwX | s.dwY | s.dwXSize | s.dwYSize | s.dwXCountChars | s.dwYCountChars | s.dwFillAttribute, 0u);

  // Never waited for: both handles are closed before it returns.
  ASSERT_EQ(handed_out.size(), 2u);
  EXPECT_FALSE(is_open(handed_out[0]));
  EXPECT_FALSE(is_open(handed_out[1]));
}

TEST_F(Seam, StandardHandlesGoAlongOnlyWhenThereAreAny) {
  // The saved handles are put back before any assertion, so a failed check cannot leave later
  // tests without standard handles.
  const HANDLE saved[] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                          ::GetStdHandle(STD_ERROR_HANDLE)};
  ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
  ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
  const auto started = platform::open_link("https://example.test/");
  ::SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  ::SetStdHandle(STD_ERROR_HANDLE, saved[2]);

  ASSERT_TRUE(started.ok());
  ASSERT_EQ(calls.size(), 1u);
  const STARTUPINFOW& s = calls.front().startup;
  // With no standard handles, STARTF_USESTDHANDLES is left off and the three handle fields stay
  // null.
  EXPECT_EQ(s.dwFlags, 0u);
  EXPECT_EQ(s.hStdInput, nullptr);
  EXPECT_EQ(s.hStdOutput, nullptr);
  EXPECT_EQ(s.hStdError, nullptr);
}

TEST_F(Seam, ArgumentsAreQuotedByTheCRuntimesRules) {
  ASSERT_TRUE(platform::spawn_detached("rundll32", {"", "a b", "say \"hi\"", "C:\\dir\\", "C:\\x y\\", "plain\\"}).ok());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front().command_line, LR"(rundll32 "" "a b" "say \"hi\"" C:\dir\ "C:\x y\\" plain\)");
}

TEST_F(Seam, ErrorsNameTheCause) {
  const struct {
    DWORD code;
    std::string text;  // empty: the system's message, then " (os error N)"
  } cases[] = {{ERROR_FILE_NOT_FOUND, "program not found"},
               {ERROR_PATH_NOT_FOUND, "program not found"},
               {ERROR_ACCESS_DENIED, ""},
               {ERROR_BAD_EXE_FORMAT, ""}};
  for (const auto& c : cases) {
    // Each case makes the recorder fail with its code; the call under test then reports that
    // failure.
    fail_with = c.code;
    const auto started = platform::spawn_detached("rundll32", {"x"});
    ASSERT_FALSE(started.ok()) << c.code;
    EXPECT_EQ(started.error().kind, kerangka::ErrorKind::Io);
    const std::string& message = started.error().message;
    if (!c.text.empty()) {
      EXPECT_EQ(message, c.text);
      continue;
    }
    // For ERROR_ACCESS_DENIED (5), the message must end in " (os error 5)".
    const std::string suffix = " (os error " + std::to_string(c.code) + ")";
    ASSERT_GT(message.size(), suffix.size()) << message;
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
    const std::string system_text = message.substr(0, message.size() - suffix.size());
    // The system's message must come with its line breaks removed and no trailing space before the
    // suffix.
    EXPECT_EQ(system_text.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_NE(system_text.back(), ' ') << message;
  }
}

// ---- Real starts -------------------------------------------------------------------

// A folder of its own under the temporary folder, removed with its files.
class TempFolder {
 public:
  // The process id in the name keeps concurrent test processes from sharing a folder.
  explicit TempFolder(const std::wstring& name) {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  // Only files registered through file() are deleted, and RemoveDirectoryW fails while any other
  // file remains.
  ~TempFolder() {
    for (const auto& file : files_) ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(path_.c_str());
  }
  // Registers the path for deletion and returns it. The file itself is not created here.
  std::wstring file(const std::wstring& name) {
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  std::vector<std::wstring> files_;
};

// A missing file gives an empty map, which the caller reads as not written yet. One read takes at
// most 64 KiB, and lines without '=' are skipped.
std::map<std::string, std::string> read_record(const std::wstring& path) {
  std::map<std::string, std::string> record;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return record;
  std::string text(65536, '\0');
  DWORD got = 0;
  ::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  ::CloseHandle(file);
  text.resize(got);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return record;
}

std::string pointer(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(handle));
  return text;
}

TEST(OpenLink, TheStartedProgramGetsTheLinkAndThisProgramsStreams) {
  TempFolder folder(L"veltaro-open-link");
  const std::wstring record_file = folder.file(L"record.txt");
  // Registered only so the destructor deletes the temporary name too, in case the rename never
  // happened.
  folder.file(L"record.txt.partial");
  ::SetEnvironmentVariableW(L"VELTARO_RECORD_FILE", record_file.c_str());
  ::SetEnvironmentVariableW(L"VELTARO_RECORD_MARK", L"tanda \u00FC\u2603");

  const std::string link = "https://example.test/a?b=c&d=%20#\xC3\xA9";
  const auto started = platform::open_link(link);
  ::SetEnvironmentVariableW(L"VELTARO_RECORD_FILE", nullptr);
  ::SetEnvironmentVariableW(L"VELTARO_RECORD_MARK", nullptr);
  ASSERT_TRUE(started.ok()) << started.error().message;

  // open_link does not wait; the record appears once the program has run.
  std::map<std::string, std::string> record;
  // Polls for up to 400 × 50 ms, which is 20 seconds.
  for (int i = 0; i < 400 && record.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    record = read_record(record_file);
  }
  ASSERT_FALSE(record.empty()) << "the recording rundll32 wrote nothing";

  EXPECT_EQ(record["command_line"], "rundll32 url.dll,FileProtocolHandler " + link);
  // No folder is passed to the start, so the child runs in this process's current directory.
  EXPECT_EQ(record["folder"], platform::current_directory());
  EXPECT_EQ(record["mark"], "tanda \xC3\xBC\xE2\x98\x83");  // this program's environment
  EXPECT_EQ(record["uses_std_handles"], "1");
  EXPECT_EQ(record["stdout"], pointer(::GetStdHandle(STD_OUTPUT_HANDLE)));
  EXPECT_EQ(record["stderr"], pointer(::GetStdHandle(STD_ERROR_HANDLE)));
}

TEST(Spawn, UnknownProgramIsNotFound) {
  const auto started = platform::spawn_detached("veltaro-no-such-program", {"a"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind, kerangka::ErrorKind::Io);
  EXPECT_EQ(started.error().message, "program not found");
}

// A program of that name in the working directory is never run: the working
// directory can be any folder, and the name is looked up only where programs
// are installed.
TEST(Spawn, TheWorkingDirectoryIsNotSearched) {
  TempFolder folder(L"veltaro-planted");
  const std::wstring planted = folder.file(L"veltaro-planted.exe");
  // A copy of the recording rundll32, planted under the looked-up name in the folder that becomes
  // the working directory.
  ASSERT_TRUE(::CopyFileW((wintest::self_folder() + L"\\rundll32.exe").c_str(), planted.c_str(), FALSE));
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.path().c_str()));
  const auto started = platform::spawn_detached("veltaro-planted", {});
  ::SetCurrentDirectoryW(saved);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "program not found");
}

}  // namespace
