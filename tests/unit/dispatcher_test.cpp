// The program's dispatcher with a fake window: name matching, the three
// commands' answers and rejections, and the start of xdg-open.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "fake_window.hpp"
#include "kerangka/window.hpp"

namespace {

using kerangka::CommandRequest;
using nlohmann::json;

using testing_support::FakeWindow;

// Records what the reply sink received. given stays false when the dispatcher declines a request
// without answering it.
struct Answer {
  bool given = false;
  bool resolved = false;
  json value;
};

// Each Call makes its own fake window labelled utama and its own Answer. Constructing one from an
// existing window, as in Call again{call.window}, lets the window's state carry over from one call
// to the next.
struct Call {
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>("utama");
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();

  // Builds a request whose webview carries webview_label on the shared window and whose reply
  // writes into the shared Answer. It returns handle_command's result, which the tests expect to
  // be true for a handled command name even when the command rejects, and false for any other
  // name.
  bool run(std::string command, kerangka::CommandArguments args = json::object(),
           std::string webview_label = "utama") {
    CommandRequest request;
    request.command = std::move(command);
    request.arguments = std::move(args);
    request.webview = kerangka::WebView(std::move(webview_label), kerangka::Window(window));
    // The sink captures its own copy of the shared_ptr, so the Answer stays alive even if the
    // reply outlives this Call.
    auto a = answer;
    request.reply = kerangka::CommandReply([a](bool resolved, const json& value) {
      a->given = true;
      a->resolved = resolved;
      a->value = value;
    });
    return veltaro::handle_command(std::move(request));
  }
};

TEST(HandleCommand, NamesMatchByLengthAndBytesOnly) {
  // Each name differs from a handled command by case, one character, a surrounding space, a
  // hyphen, or a trailing NUL byte kept by the explicit length of 12; it may also be empty or a
  // plugin-style name with a colon and a bar. None of them may be dispatched.
  const std::string near_misses[] = {
      "Buka_tautan", "BUKA_TAUTAN", "buka_tautaN", "buka_tauta", "buka_tautan ", " buka_tautan",
      "Tutup_aplikasi", "tutup_aplikasI", "tutup_aplikas", "Alih_layar_penuh", "alih_layar_penuh_",
      "alih-layar-penuh", std::string("buka_tautan\0", 12), "", "plugin:app|version"};
  for (const auto& name : near_misses) {
    Call call;
    EXPECT_FALSE(call.run(name)) << name;
    EXPECT_FALSE(call.answer->given) << "declined requests are released unanswered: " << name;
    // A declined request must not touch the window either, which set_calls staying at 0 shows.
    EXPECT_EQ(call.window->set_calls, 0);
  }
}

TEST(HandleCommand, ToggleLeavesFullScreenIntoMaximizedThenEntersAgain) {
  Call call;
  // The fake window starts in full screen. The first toggle leaves it, answers false and maximizes
  // once; the second enters again, answers true and maximizes nothing more.
  ASSERT_TRUE(call.run("alih_layar_penuh"));
  EXPECT_TRUE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json(false));
  EXPECT_FALSE(call.window->fullscreen);
  EXPECT_EQ(call.window->maximize_calls, 1);

  Call again{call.window};
  ASSERT_TRUE(again.run("alih_layar_penuh"));
  EXPECT_EQ(again.answer->value, json(true));
  EXPECT_TRUE(call.window->fullscreen);
  EXPECT_EQ(call.window->maximize_calls, 1) << "entering full screen maximizes nothing";
}

TEST(HandleCommand, ToggleIgnoresAFailedMaximize) {
  Call call;
  call.window->fail_maximize = true;
  // A maximize that fails after leaving full screen goes unreported: the answer is still a resolve
  // with false.
  ASSERT_TRUE(call.run("alih_layar_penuh"));
  EXPECT_TRUE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json(false));
}

TEST(HandleCommand, ToggleRejectsWindowFailures) {
  Call query;
  query.window->fail_query = true;
  // A failing state query rejects with the runtime prefix. A failing set also rejects and stops
  // before maximize, which is why maximize_calls stays at 0 below.
  ASSERT_TRUE(query.run("alih_layar_penuh"));
  EXPECT_FALSE(query.answer->resolved);
  EXPECT_EQ(query.answer->value, json("runtime error: failed to receive message from webview"));

  Call set;
  set.window->fail_set = true;
  ASSERT_TRUE(set.run("alih_layar_penuh"));
  EXPECT_FALSE(set.answer->resolved);
  EXPECT_EQ(set.answer->value, json("runtime error: failed to send message to the webview"));
  EXPECT_EQ(set.window->maximize_calls, 0);
}

TEST(HandleCommand, ToggleRefusesAWebViewThatIsNotTheWindowsOwn) {
  Call call;
  // The request's webview is labelled lain while the window's own is utama. Only the runtime
  // prefix of the text is checked, and the window is never set, so it stays in full screen.
  ASSERT_TRUE(call.run("alih_layar_penuh", json::object(), "lain"));
  EXPECT_FALSE(call.answer->resolved);
  EXPECT_EQ(call.answer->value.get<std::string>().rfind("runtime error: ", 0), 0u);
  EXPECT_TRUE(call.window->fullscreen);
  EXPECT_EQ(call.window->set_calls, 0);
}

TEST(HandleCommand, CloseAnswersNull) {
  Call call;
  // Extra arguments are ignored, and closing resolves with null.
  ASSERT_TRUE(call.run("tutup_aplikasi", json{{"abaikan", 1}}));
  EXPECT_TRUE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json(nullptr));
}

TEST(HandleCommand, OpenLinkRejections) {
  // Covers a missing url key, a url of the wrong type, a bytes payload in place of JSON arguments,
  // an unaccepted scheme and a URL containing a space. The first three give argument-parsing text
  // naming the key and the command; the last two give the command's own rejection text.
  const std::pair<kerangka::CommandArguments, std::string> cases[] = {
      {json::object(),
       "invalid args `url` for command `buka_tautan`: command buka_tautan missing required key url"},
      {json{{"url", 5}}, "invalid args `url` for command `buka_tautan`: invalid type: integer `5`, expected a string"},
      {std::vector<std::uint8_t>{1},
       "invalid args `url` for command `buka_tautan`: command buka_tautan expected a value for key url but the "
       "IPC call used a bytes payload"},
      {json{{"url", "ftp://a.b/"}}, "Tautan tidak didukung"},
      {json{{"url", "https://a.b/ c"}}, "Tautan tidak didukung"},
  };
  for (const auto& [args, text] : cases) {
    Call call;
    ASSERT_TRUE(call.run("buka_tautan", args));
    EXPECT_FALSE(call.answer->resolved);
    EXPECT_EQ(call.answer->value, json(text));
  }
}

// A PATH of its own for the tests that start xdg-open.
class OpenLinkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so neither concurrent runs nor
    // different tests share it. PATH then names that folder alone, and xdg-open is found only when
    // a test writes one there.
    folder_ = std::filesystem::temp_directory_path() /
              ("veltaro-dispatcher-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", folder_.c_str(), 1);
  }
  void TearDown() override {
    // If PATH was unset before the test, this sets it to an empty string rather than unsetting it.
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  // Writes the script that lookup will find as xdg-open. The permissions decide whether the lookup
  // treats the file as a program at all.
  void write_program(const std::string& text, std::filesystem::perms perms) {
    const auto file = folder_ / "xdg-open";
    std::ofstream(file) << text;
    std::filesystem::permissions(file, perms);
  }
  std::filesystem::path folder_;
  std::string old_path_;
};

TEST_F(OpenLinkProgram, StartsXdgOpenWithTheLinkAsItsOnlyArgument) {
  const auto out = folder_ / "argv";
  // The script writes its argument count and then each argument, one per line, into a temporary
  // file, and renames that file into place so the test never reads half-written output.
  write_program("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out.string() + ".tmp' && /bin/mv '" + out.string() +
                    ".tmp' '" + out.string() + "'\n",
                std::filesystem::perms::owner_all);
  Call call;
  // The link holds &, #, |, ^ and a percent escape, any of which a shell would split or alter. It
  // must arrive as one unchanged argument.
  const std::string link = "https://lain.example.test/a?b=1&c=%22#d|e^f";
  ASSERT_TRUE(call.run("buka_tautan", json{{"url", link}}));
  EXPECT_TRUE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json(nullptr));
  // The answer can arrive before the script has run, so the test polls for the output file up to
  // 200 times at 25 ms each, about 5 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, link);
}

TEST_F(OpenLinkProgram, NoProgramOnThePath) {
  Call call;
  // With PATH naming an empty folder the lookup finds nothing, and the rejection text is the
  // error's bare message, with no prefix.
  ASSERT_TRUE(call.run("buka_tautan", json{{"url", "https://a.b/"}}));
  EXPECT_FALSE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json("program not found"));
}

TEST_F(OpenLinkProgram, ANonExecutableFileIsNotAProgram) {
  // Owner read and write without execute: lookup passes over the file exactly as if it were
  // missing.
  write_program("#!/bin/sh\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Call call;
  ASSERT_TRUE(call.run("buka_tautan", json{{"url", "https://a.b/"}}));
  EXPECT_EQ(call.answer->value, json("program not found"));
}

TEST_F(OpenLinkProgram, AFailedStartGivesTheSystemsText) {
  // The file is executable, but the system cannot run its contents. Starting it fails, and the
  // rejection carries the system's own error text with its number appended.
  write_program(std::string("\x7f" "ELF garbage", 12), std::filesystem::perms::owner_all);
  Call call;
  ASSERT_TRUE(call.run("buka_tautan", json{{"url", "https://a.b/"}}));
  EXPECT_FALSE(call.answer->resolved);
  EXPECT_EQ(call.answer->value, json("Exec format error (os error 8)"));
}

// The processes this process started that have not been reaped yet.
int children_left() {
  // Counts the numeric entries in /proc whose parent pid is this process. Unreaped zombies count
  // too, because state is read but never filtered.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in stat sits in parentheses and may itself contain spaces or ')', so
    // parsing starts after the last ')', where the state and the parent pid follow.
    const auto end = text.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + end + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) ++count;
  }
  return count;
}

// Runs the main loop, which reaps the openers, until none is left.
bool reap_all_children() {
  // Each pass drains pending GLib main-context events without blocking, which lets finished
  // openers be reaped, then sleeps 10 ms. There are at most 1000 passes, about 10 seconds.
  for (int i = 0; i < 1000 && children_left() > 0; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return children_left() == 0;
}

TEST_F(OpenLinkProgram, AtMostEightOpenersRunAtOnceAndTheRestAreTurnedAway) {
  // Starts from zero children so that leftovers from earlier tests do not count against the limit
  // of eight.
  ASSERT_TRUE(reap_all_children());
  const auto release = folder_ / "lepas";
  // Each opener marks its start, then waits until the test lets it end.
  write_program("#!/bin/sh\n: > '" + folder_.string() + "/mulai-'$$\nwhile [ ! -e '" + release.string() +
                    "' ]; do /bin/sleep 0.02; done\n",
                std::filesystem::perms::owner_all);
  auto open = [](int i) {
    Call call;
    EXPECT_TRUE(call.run("buka_tautan", json{{"url", "https://a.b/" + std::to_string(i)}}));
    return call.answer->resolved ? std::string("ok") : call.answer->value.get<std::string>();
  };
  std::vector<std::string> answers;
  // Twenty requests arrive in a row while no opener can finish. The first 8 resolve, and the other
  // 12 are rejected with the busy text.
  for (int i = 0; i < 20; ++i) answers.push_back(open(i));
  const std::vector<std::string> first(answers.begin(), answers.begin() + 8);
  const std::vector<std::string> rest(answers.begin() + 8, answers.end());
  EXPECT_EQ(first, std::vector<std::string>(8, "ok"));
  EXPECT_EQ(rest, std::vector<std::string>(12, "too many links are being opened"));
  auto started = [&] {
    return std::count_if(std::filesystem::directory_iterator(folder_), {}, [](const auto& entry) {
      return entry.path().filename().string().starts_with("mulai-");
    });
  };
  // Waits up to about 5 seconds for all 8 start markers. Exactly 8 shows that the turned-away
  // requests started no process.
  for (int i = 0; i < 500 && started() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(started(), 8);
  // The limit still holds while the eight are running, not only at the moment they were started.
  EXPECT_EQ(open(20), "too many links are being opened");  // still, while they run

  // Creating lepas lets every script exit. Once they are reaped a slot is free, so request 21
  // resolves and a ninth start marker appears.
  std::ofstream(release).flush();
  ASSERT_TRUE(reap_all_children());
  EXPECT_EQ(open(21), "ok");
  EXPECT_TRUE(reap_all_children());
  EXPECT_EQ(started(), 9);
}

}  // namespace
