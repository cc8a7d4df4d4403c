// What a process is started with: its arguments, split from the command line
// by the C runtime's rules (checked against this C runtime's own argv), and
// its working directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "command_line.hpp"
#include "kerangka/backend.hpp"
#include "utf16.hpp"

namespace {

namespace platform = kerangka::platform;

// Turns each byte into two lowercase hex digits, high half first, so arguments holding tabs,
// quotes or replacement bytes compare as plain printable lines; for example "p" (0x70) becomes
// "70".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Prints process_arguments(), one argument a line in hex, and ends with 0
// when it agrees with the C runtime's argv (after the same lossy conversion)
// and the splitter agrees with argv unit for unit.
VELTARO_CHILD_ROUTINE(arguments) {
  const std::vector<std::string> ours = platform::process_arguments();
  std::vector<std::string> runtime;
  std::vector<std::u16string> runtime_wide;
  // Rebuilds argv from the C runtime's wide __wargv, keeping the UTF-16 units for the splitter
  // check and a lossy UTF-8 copy to compare with process_arguments.
  for (int i = 0; i < __argc; ++i) {
    runtime_wide.emplace_back(__wargv[i], __wargv[i] + wcslen(__wargv[i]));
    runtime.push_back(kerangka::detail::utf16_to_utf8_lossy(runtime_wide.back()));
  }
  const std::wstring line = ::GetCommandLineW();
  // Compares UTF-16 units, not UTF-8, so a lone surrogate must come out of the splitter unchanged
  // even though the UTF-8 comparison would hide it behind a replacement character.
  const bool same_units = kerangka::detail::split_command_line(std::u16string(line.begin(), line.end())) == runtime_wide;
  for (const auto& arg : ours) wintest::say("arg " + hex(arg));
  for (const auto& arg : runtime) wintest::say("crt " + hex(arg));
  // The exit code carries both checks, while the printed lines let the parent see which arguments
  // differ.
  return same_units && ours == runtime ? 0 : 1;
}

// The line is the whole command line, program name included, and expected holds every argument
// that process_arguments should return, the program name first.
struct LineCase {
  const char* name;
  std::wstring line;
  std::vector<std::string> expected;  // UTF-8
};

// Lets gtest print only the case name rather than the wide string and byte vector.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ProcessArguments : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProcessArguments, AreWhatTheCRuntimeMakesOfTheCommandLine) {
  const LineCase& c = GetParam();
  auto child = wintest::Child::start("arguments", c.line);
  ASSERT_TRUE(child);
  child->close_input();
  const wintest::Finished finished = child->wait();
  std::vector<std::string> expected_lines;
  for (const auto& arg : c.expected) expected_lines.push_back("arg " + hex(arg));
  std::vector<std::string> ours;
  std::size_t start = 0;
  // Keeps only "arg " lines, so the "crt " lines are ignored here; text after the last newline is
  // dropped.
  for (std::size_t end; (end = finished.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = finished.out.substr(start, end - start);
    if (line.rfind("arg ", 0) == 0) ours.push_back(line);
  }
  EXPECT_EQ(ours, expected_lines) << finished.out;
  EXPECT_EQ(finished.exit_code, 0u) << "process_arguments and the C runtime's argv differ:\n" << finished.out;
}

// In "backslashes", a\\\"b becomes a\"b: the pair gives one backslash and \" gives a quote. Four
// backslashes before a quote give two, and the quote then opens a run.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProcessArguments,
    ::testing::Values(
        LineCase{"backslashes", LR"(p a\\\b d"e f"g h a\\\"b a\\\\"b c" d)",
                 {"p", R"(a\\\b)", "de fg", "h", R"(a\"b)", R"(a\\b c)", "d"}},
        LineCase{"quotes", LR"(p "ab\"c" "\\" "" "a""b" """" a"b"" c d)",
                 {"p", "ab\"c", "\\", "", "a\"b", "\"", "ab\" c d"}},
        LineCase{"program_name_in_quotes", LR"("C:\dir with blanks\p.exe" "x y" z)",
                 {"C:\\dir with blanks\\p.exe", "x y", "z"}},
        LineCase{"program_name_with_quoted_part", LR"(pro"g na"me q)", {"prog name", "q"}},
        LineCase{"blanks", L"p\t a \t\t\"b\tc\"  ", {"p", "a", "b\tc"}},
        LineCase{"non_ascii_and_lone_surrogate", L"p \u00E9t\u00E9 \"\u2603 x\" a\xD800" L"b",
                 {"p", "\xC3\xA9t\xC3\xA9", "\xE2\x98\x83 x", "a\xEF\xBF\xBD" "b"}}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST(CurrentDirectory, IsTheWorkingFolderInUtf8) {
  wchar_t base[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, base), 0u);
  const std::wstring folder =
      std::wstring(base) + L"veltaro t\u00E9st \u2603 " + std::to_wstring(::GetCurrentProcessId());
  // The process id in the folder name keeps concurrent runs apart, and the non-ASCII characters
  // test the UTF-8 conversion.
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);

  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  // The directory is restored and the folder removed before the expectations below, so a failed
  // check still leaves the process where it was.
  const std::string seen = platform::current_directory();
  ::SetCurrentDirectoryW(saved);
  ::RemoveDirectoryW(folder.c_str());

  // The folder as Windows reports it (it may add a final backslash).
  EXPECT_EQ(seen.rfind(wintest::narrow(folder), 0), 0u) << seen;
  // This allows at most one extra character, the trailing backslash.
  EXPECT_LE(seen.size(), wintest::narrow(folder).size() + 1) << seen;
  // After the restore, the same call must report the saved folder again.
  EXPECT_EQ(platform::current_directory(), wintest::narrow(saved));
}

}  // namespace
