// The real program with the real WebView2 loader beside it: Wine has no
// WebView2 runtime, so the program tells the user in its task dialog, and OK
// ends it with the fatal report of a failed start.
#include <windows.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "program.hpp"

namespace {

constexpr wchar_t kContent[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";

TEST(RuntimeMissing, TheDialogTellsTheUserAndOkEndsTheStartWithTheFatalReport) {
  const std::wstring program = wintest::program_under_test();
  ASSERT_FALSE(program.empty()) << "VELTARO_PROGRAM is not set";
  auto child = wintest::Child::start_program(program, {});
  ASSERT_TRUE(child);
  child->close_input();

  const HWND dialog = wintest::wait_for_window(child->process_id(), L"", L"Error");
  ASSERT_NE(dialog, nullptr) << "no task dialog";
  // The dialog's window comes before its controls.
  for (int tries = 0; tries < 200 && ::FindWindowExW(dialog, nullptr, L"Button", nullptr) == nullptr; ++tries) {
    ::Sleep(20);
  }
  // Without an owner, and with no main instruction: the content, its link
  // and the one OK button are all the dialog has to say.
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
  std::vector<std::wstring> texts;
  std::wstring content;
  std::vector<std::wstring> buttons;
  for (const auto& [name, text] : wintest::controls_of(dialog)) {
    if (name == L"SysLink") content = text;
    if (name == L"Button") buttons.push_back(text);
    if (name == L"Static" && !text.empty()) texts.push_back(text);
  }
  EXPECT_EQ(content, kContent);
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_TRUE(texts.empty()) << wintest::narrow(texts.front());
  // The window was not made first.
  EXPECT_EQ(wintest::wait_for_window(child->process_id(), L"kerangka-window", L"Veltaro PRO Online",
                                     std::chrono::milliseconds(0)),
            nullptr);

  ::SetForegroundWindow(dialog);
  ::Sleep(200);
  wintest::press_key(VK_RETURN);
  const wintest::Finished finished = child->wait();
  EXPECT_EQ(finished.exit_code, 0xC0000409u);  // fail-fast, not an exit code of the program's
  EXPECT_NE(finished.err.find("\nFailed to setup app: error encountered during setup hook: runtime error: "
                              "Could not find the webview runtime, make sure it is installed\n"),
            std::string::npos)
      << finished.err;
}

}  // namespace
