// Single instance across processes in one Wine prefix: the named mutex, the
// notice window and WM_COPYDATA. Each test uses identifiers of its own, so
// the tests can run side by side in the same prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "kerangka/backend.hpp"

namespace {

namespace platform = kerangka::platform;
using namespace std::chrono_literals;
using platform::SendOutcome;

std::string identifier(const char* test) {
  return std::string("veltaro-test.") + test + "." + std::to_string(::GetCurrentProcessId());
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

HWND notice_window(const std::string& id) {
  return ::FindWindowW(wintest::widen(id + "-sic").c_str(), wintest::widen(id + "-siw").c_str());
}

// ---- Children ---------------------------------------------------------------------

// The running copy: takes the lock, says "ready", prints every notice as
// "notice <kind> <payload in hex>" and ends in order after <count> notices.
VELTARO_CHILD_ROUTINE(primary) {
  int left = std::stoi(args.at(1));
  auto server = platform::try_become_primary(args.at(0), [&](std::uint64_t kind, std::vector<std::uint8_t> payload) {
    wintest::say("notice " + std::to_string(kind) + " " + hex(payload));
    if (--left == 0) ::PostQuitMessage(0);
  });
  if (!server) {
    wintest::say("second");
    return 3;
  }
  wintest::say("ready");
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  server.reset();
  return 0;
}

// Waits for standard input to end.
void wait_for_input_end() {
  char buffer[64];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
}

// Takes the lock if it can, says "ready", holds it until standard input ends
// and then releases it in order.
VELTARO_CHILD_ROUTINE(holder) {
  auto server = platform::try_become_primary(args.at(0), [](std::uint64_t, std::vector<std::uint8_t>) {});
  wintest::say(server ? "ready" : "second");
  wait_for_input_end();
  server.reset();
  return 0;
}

// Waits on the named event <name>-go with the others, then tries for the
// lock at once, says "primary" or "second" and holds what it got until
// standard input ends.
VELTARO_CHILD_ROUTINE(racer) {
  const HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, wintest::widen(args.at(0) + "-go").c_str());
  wintest::say(go != nullptr ? "waiting" : "no event");
  if (go == nullptr || ::WaitForSingleObject(go, 60'000) != WAIT_OBJECT_0) return 4;
  auto server = platform::try_become_primary(args.at(0), [](std::uint64_t, std::vector<std::uint8_t>) {});
  wintest::say(server ? "primary" : "second");
  wait_for_input_end();
  return 0;
}

// ---- Tests --------------------------------------------------------------------------

TEST(SingleInstance, TheRunningCopyReceivesEachNoticeExactly) {
  const std::string id = identifier("notices");
  auto first = wintest::Child::start("primary", std::vector<std::wstring>{wintest::widen(id), L"3"});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->read_line(), "ready");

  // The notice window is a top-level popup that is never activated, of the
  // running copy.
  const HWND window = notice_window(id);
  ASSERT_NE(window, nullptr);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, first->process_id());
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), 0x080800A0u);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CHILD | WS_CAPTION), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));

  // This process is a second copy now.
  EXPECT_EQ(platform::try_become_primary(id, [](std::uint64_t, std::vector<std::uint8_t>) {}), nullptr);

  // Payloads go as they are: zero bytes, UTF-8 and bytes that are not UTF-8
  // alike, and an empty one as no data at all; no kind is refused here.
  std::vector<std::uint8_t> mixed = {'C', ':', '\\', 'd', 0, 'p', 0xC3, 0xA9, 0, 0xFF, 0xFE, 0};
  for (int b = 0; b < 256; ++b) mixed.push_back(static_cast<std::uint8_t>(b));
  const struct {
    std::uint64_t kind;
    std::vector<std::uint8_t> payload;
  } notices[] = {{1543, mixed}, {1542, {}}, {7, {'x'}}};
  for (const auto& notice : notices) {
    EXPECT_EQ(platform::try_send_notice(id, notice.kind, notice.payload, 10s), SendOutcome::Sent);
  }
  for (const auto& notice : notices) {
    EXPECT_EQ(first->read_line(), "notice " + std::to_string(notice.kind) + " " + hex(notice.payload));
  }
  const wintest::Finished finished = first->wait();
  EXPECT_EQ(finished.exit_code, 0u) << finished.err;
  // Released in order: the window is gone.
  EXPECT_EQ(notice_window(id), nullptr);
}

TEST(SingleInstance, OfFiveStartedAtOnceExactlyOneRuns) {
  const std::string id = identifier("race");
  const HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, wintest::widen(id + "-go").c_str());
  ASSERT_NE(go, nullptr);
  std::vector<std::unique_ptr<wintest::Child>> racers;
  for (int i = 0; i < 5; ++i) {
    racers.push_back(wintest::Child::start("racer", std::vector<std::wstring>{wintest::widen(id)}));
    ASSERT_TRUE(racers.back());
  }
  for (auto& racer : racers) ASSERT_EQ(racer->read_line(), "waiting");
  ::SetEvent(go);
  int primaries = 0, seconds = 0;
  for (auto& racer : racers) {
    const auto verdict = racer->read_line();
    primaries += verdict == "primary";
    seconds += verdict == "second";
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(seconds, 4);
  for (auto& racer : racers) racer->close_input();
  for (auto& racer : racers) EXPECT_EQ(racer->wait().exit_code, 0u);
  ::CloseHandle(go);
}

// However the running copy ends, the next start runs.
TEST(SingleInstance, TheLockGoesWithTheRunningCopy) {
  for (const bool in_order : {true, false}) {
    SCOPED_TRACE(in_order ? "ended in order" : "terminated");
    const std::string id = identifier(in_order ? "release" : "killed");
    auto first = wintest::Child::start("holder", std::vector<std::wstring>{wintest::widen(id)});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->read_line(), "ready");
    EXPECT_EQ(platform::try_become_primary(id, [](std::uint64_t, std::vector<std::uint8_t>) {}), nullptr);
    if (in_order) {
      first->close_input();
      EXPECT_EQ(first->wait().exit_code, 0u);
    } else {
      first->terminate();
      first->wait();
    }
    auto next = platform::try_become_primary(id, [](std::uint64_t, std::vector<std::uint8_t>) {});
    EXPECT_NE(next, nullptr);
    EXPECT_NE(notice_window(id), nullptr);
  }
}

TEST(SingleInstance, TheServerReleasesTheLockAndTheWindow) {
  const std::string id = identifier("server");
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> seen;
  auto server = platform::try_become_primary(id, [&](std::uint64_t kind, std::vector<std::uint8_t> payload) {
    seen.emplace_back(kind, std::move(payload));
  });
  ASSERT_NE(server, nullptr);
  const HWND window = notice_window(id);
  ASSERT_NE(window, nullptr);

  // A notice without data is an empty payload; the answer is 1.
  COPYDATASTRUCT data{1543, 5, nullptr};
  EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 1543u);
  EXPECT_TRUE(seen[0].second.empty());

  server.reset();
  EXPECT_EQ(notice_window(id), nullptr);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(platform::try_send_notice(id, 1543, {}, 1s), SendOutcome::NotFound);
  // The same process can run again as the running copy.
  EXPECT_NE(platform::try_become_primary(id, [](std::uint64_t, std::vector<std::uint8_t>) {}), nullptr);
}

TEST(SingleInstance, NoRunningCopyMeansNotFound) {
  EXPECT_EQ(platform::try_send_notice(identifier("nobody"), 1543, {}, 1s), SendOutcome::NotFound);
}

}  // namespace
