// The real program with the fake WebView2 runtime beside it: its window, its
// pages, page messages through the shell's gate, the native commands, and
// second starts. A copy of the program runs in a folder of its own with the
// fake and the recording rundll32; the fake's driver raises the page's side.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "program.hpp"
#include "protocol.hpp"
#include "staged_folder.hpp"

namespace {

namespace protocol = fake_webview2::protocol;
using namespace std::chrono_literals;

constexpr wchar_t kTitle[] = L"Veltaro PRO Online";
constexpr char kChannelUrl[] = "http://kerangka-ipc.localhost/";

std::string read_file(const std::wstring& path) {
  std::string text;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < (8u << 20)) {
    text.append(buffer, got);
  }
  ::CloseHandle(file);
  return text;
}

// Polls `done` for up to `wait`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  while (!done()) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
  return true;
}

RECT rect_of(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

bool covers_the_monitor(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  const RECT rect = rect_of(window);
  return ::EqualRect(&rect, &info.rcMonitor) && (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == 0;
}

// A folder with a copy of the program, the fake runtime and the recording
// rundll32, and the environment its copies start with.
class Stage {
 public:
  Stage()
      : folder_({wintest::program_under_test(), wintest::build_file(L"VELTARO_FAKE_WEBVIEW2"),
                 wintest::build_file(L"VELTARO_RUNDLL32")}),
        channel_(L"veltaro-program-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64())) {
    log_ = folder_.also_remove(L"calls.log");
    record_ = folder_.also_remove(L"rundll32.txt");
    folder_.also_remove(L"rundll32.txt.partial");
  }
  bool ok() const { return folder_.ok(); }
  const std::wstring& record_file() const { return record_; }
  std::string log() const { return read_file(log_); }

  // Starts a copy of the program in this stage's environment.
  std::unique_ptr<wintest::Child> start() const {
    const struct {
      const wchar_t* name;
      const std::wstring& value;
    } variables[] = {{L"FAKE_WEBVIEW2_CHANNEL", channel_}, {L"FAKE_WEBVIEW2_LOG", log_},
                     {L"VELTARO_RECORD_FILE", record_}};
    for (const auto& v : variables) ::SetEnvironmentVariableW(v.name, v.value.c_str());
    auto child = wintest::Child::start_program(folder_.copy(0), {});
    for (const auto& v : variables) ::SetEnvironmentVariableW(v.name, nullptr);
    if (child) child->close_input();
    return child;
  }

  // One command to the fake in the running copy; its answer.
  protocol::Line drive(std::vector<std::wstring> words) const {
    std::vector<std::wstring> args{L"--channel", channel_, L"--wait", L"10000"};
    args.insert(args.end(), words.begin(), words.end());
    auto driver = wintest::Child::start_program(wintest::build_file(L"VELTARO_FAKE_WEBVIEW2_DRIVER"), args);
    if (!driver) return {};
    driver->close_input();
    const wintest::Finished finished = driver->wait();
    return protocol::parse(finished.out.substr(0, finished.out.find('\n')));
  }

  // A page's request for `uri`, from a document of `origin` (none: no Origin
  // header), with `body` POSTed when there is one.
  protocol::Line request(const std::string& uri, const std::string& origin = {}, const std::string& body = {}) const {
    std::vector<std::wstring> words{L"raise", L"web-resource-request", wintest::widen("uri=" + uri)};
    if (!origin.empty()) words.push_back(wintest::widen("origin=" + origin));
    if (!body.empty()) {
      words.push_back(L"method=POST");
      words.push_back(L"header=Content-Type: text/plain");
      words.push_back(wintest::widen("body=" + body));
    }
    return drive(words);
  }

  // The invoke key, as the shell's script carries it into every document.
  std::string invoke_key() const {
    const std::string log_text = log();
    for (std::size_t start = 0; start < log_text.size();) {
      const std::size_t end = log_text.find('\n', start);
      const protocol::Line line = protocol::parse(log_text.substr(start, end - start));
      start = end == std::string::npos ? log_text.size() : end + 1;
      if (line.word(0) != "webview.AddScriptToExecuteOnDocumentCreated") continue;
      const std::string script = line.get("script").value_or("");
      const std::size_t at = script.find("var KEY = \"");
      if (at != std::string::npos) return script.substr(at + 11, 20);
    }
    return {};
  }

 private:
  wintest::StagedFolder folder_;
  std::wstring channel_;
  std::wstring log_;
  std::wstring record_;
};

// A copy that runs: its process and its main window, once the web view has
// loaded the start address.
struct Running {
  std::unique_ptr<wintest::Child> process;
  HWND window = nullptr;
};

Running run(const Stage& stage) {
  Running running;
  running.process = stage.start();
  if (!running.process) return running;
  running.window = wintest::wait_for_window(running.process->process_id(), L"kerangka-window", kTitle);
  EXPECT_NE(running.window, nullptr) << "no main window";
  EXPECT_TRUE(eventually([&] { return stage.log().find("webview.Navigate ") != std::string::npos; }));
  return running;
}

std::string envelope(const std::string& command, const std::string& key, const std::string& args = "{}") {
  std::string text = "{\"cmd\":\"" + command + "\"";
  if (!key.empty()) text += ",\"key\":\"" + key + "\"";
  return text + ",\"args\":" + args + "}";
}

TEST(ProgramWindow, ServesItsPagesAndAnswersPagesThroughTheGate) {
  Stage stage;
  ASSERT_TRUE(stage.ok());
  Running program = run(stage);
  ASSERT_NE(program.window, nullptr);
  // It opens full screen on the loader page.
  EXPECT_TRUE(covers_the_monitor(program.window));
  EXPECT_NE(stage.log().find("webview.Navigate uri=http://kerangka.localhost/\n"), std::string::npos);

  protocol::Line page = stage.request("http://kerangka.localhost/");
  EXPECT_EQ(page.get("status"), "200");
  EXPECT_NE(std::find(page.all("header").begin(), page.all("header").end(), "Content-Type: text/html"),
            page.all("header").end());
  EXPECT_TRUE(page.get("body").value_or("").starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.get("body").value_or("").find("<title>Veltaro PRO Online</title>"), std::string::npos);
  protocol::Line logo = stage.request("http://kerangka.localhost/logo.png");
  EXPECT_EQ(logo.get("status"), "200");
  EXPECT_NE(std::find(logo.all("header").begin(), logo.all("header").end(), "Content-Type: image/png"),
            logo.all("header").end());
  EXPECT_TRUE(logo.get("body").value_or("").starts_with("\x89PNG\r\n\x1A\n"));

  const std::string key = stage.invoke_key();
  ASSERT_EQ(key.size(), 20u);
  const std::string local = "http://kerangka.localhost";

  // The toggle from the local origin: out of full screen to maximized, and
  // back in.
  protocol::Line reply = stage.request(kChannelUrl, local, envelope("alih_layar_penuh", key));
  EXPECT_EQ(reply.get("body"), R"({"ok":true,"value":false})");
  EXPECT_EQ(reply.all("header").front(), "Access-Control-Allow-Origin: " + local);
  EXPECT_TRUE(eventually([&] { return ::IsZoomed(program.window) != FALSE; }));
  EXPECT_NE(::GetWindowLongPtrW(program.window, GWL_STYLE) & WS_CAPTION, 0);
  reply = stage.request(kChannelUrl, local, envelope("alih_layar_penuh", key));
  EXPECT_EQ(reply.get("body"), R"({"ok":true,"value":true})");
  EXPECT_TRUE(eventually([&] { return covers_the_monitor(program.window); }));

  // A frame of another site is refused by the access table; a message
  // without the key is dropped unanswered (the page's fetch fails). Neither
  // changes the window.
  reply = stage.request(kChannelUrl, "https://lain.example", envelope("alih_layar_penuh", key));
  EXPECT_EQ(reply.get("body"), R"({"ok":false,"value":"Command alih_layar_penuh not allowed by ACL"})");
  reply = stage.request(kChannelUrl, local, envelope("alih_layar_penuh", ""));
  EXPECT_EQ(reply.get("status"), "403");
  EXPECT_EQ(reply.all("header"), std::vector<std::string>{"Cache-Control: no-store"});
  EXPECT_TRUE(covers_the_monitor(program.window));

  // A link goes to rundll32, found beside the program.
  reply = stage.request(kChannelUrl, local, envelope("buka_tautan", key, R"({"url":"https://example.com/a?b=1"})"));
  EXPECT_EQ(reply.get("body"), R"({"ok":true,"value":null})");
  ASSERT_TRUE(eventually([&] { return !read_file(stage.record_file()).empty(); }));
  EXPECT_NE(read_file(stage.record_file()).find("command_line=rundll32 url.dll,FileProtocolHandler "
                                                "https://example.com/a?b=1\n"),
            std::string::npos);

  // Closing the application ends the process with 0.
  reply = stage.request(kChannelUrl, local, envelope("tutup_aplikasi", key));
  EXPECT_EQ(reply.get("body"), R"({"ok":true,"value":null})");
  const wintest::Finished finished = program.process->wait();
  EXPECT_EQ(finished.exit_code, 0u) << finished.err;
}

TEST(ProgramWindow, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  Stage stage;
  ASSERT_TRUE(stage.ok());
  Running first = run(stage);
  ASSERT_NE(first.window, nullptr);

  // Minimized: restored (still full screen) and brought to the foreground.
  ::ShowWindow(first.window, SW_MINIMIZE);
  ASSERT_TRUE(eventually([&] { return ::IsIconic(first.window) != FALSE; }));
  auto second = stage.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait().exit_code, 0u);
  EXPECT_TRUE(eventually([&] { return !::IsIconic(first.window) && ::GetForegroundWindow() == first.window; }));
  EXPECT_TRUE(eventually([&] { return covers_the_monitor(first.window); }));

  // Full screen behind another window: it takes the foreground and stays
  // full screen.
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"another window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                       400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ::SetForegroundWindow(other);
  ASSERT_TRUE(eventually([&] { return ::GetForegroundWindow() == other; }));
  second = stage.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait().exit_code, 0u);
  EXPECT_TRUE(eventually([&] { return ::GetForegroundWindow() == first.window; }));
  EXPECT_TRUE(covers_the_monitor(first.window));
  ::DestroyWindow(other);

  // A WM_QUIT with a code of its own ends the running copy with 0.
  const DWORD thread = ::GetWindowThreadProcessId(first.window, nullptr);
  ASSERT_TRUE(::PostThreadMessageW(thread, WM_QUIT, 5, 0));
  const wintest::Finished finished = first.process->wait();
  EXPECT_EQ(finished.exit_code, 0u) << finished.err;
}

TEST(ProgramWindow, OfFiveStartedAtOnceOneRunsAndItsCloseEndsItWithZero) {
  Stage stage;
  ASSERT_TRUE(stage.ok());
  std::vector<std::unique_ptr<wintest::Child>> copies;
  for (int i = 0; i < 5; ++i) {
    copies.push_back(stage.start());
    ASSERT_TRUE(copies.back());
  }
  // Four hand their notice over and end with 0; one shows the window.
  std::vector<wintest::Child*> running;
  ASSERT_TRUE(eventually(
      [&] {
        running.clear();
        for (auto& copy : copies) {
          if (!copy->ended()) running.push_back(copy.get());
        }
        return running.size() == 1;
      },
      30s));
  for (auto& copy : copies) {
    if (copy.get() != running.front()) {
      EXPECT_EQ(copy->wait().exit_code, 0u);
    }
  }
  const HWND window = wintest::wait_for_window(running.front()->process_id(), L"kerangka-window", kTitle);
  ASSERT_NE(window, nullptr);

  // Alt+F4, as the user closes it.
  ::SetForegroundWindow(window);
  ASSERT_TRUE(eventually([&] { return ::GetForegroundWindow() == window; }));
  INPUT keys[4]{};
  const WORD order[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = order[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  ::SendInput(4, keys, sizeof(INPUT));
  const wintest::Finished finished = running.front()->wait();
  EXPECT_EQ(finished.exit_code, 0u) << finished.err;
}

}  // namespace
