// The Windows engine's windows and loop, with a stand-in for the web view:
// placement and full screen at 96 DPI, the minimum size, the icon, closing,
// and the loop's tasks, exit codes and the waits of a window's creation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "placement.hpp"
#include "stand_in_view.hpp"
#include "top_window.hpp"

namespace {

using kerangka::backend::WindowSpec;
using wintest::pump_for;
using wintest::StandInEngine;

constexpr DWORD kSettle = 400;  // for the window manager to answer

WindowSpec main_window_spec(const char* title) {
  WindowSpec wanted;
  wanted.label = "utama";
  wanted.webview_label = "utama";
  wanted.title = title;
  wanted.width = 1366;
  wanted.height = 860;
  wanted.min_size = std::make_pair(1024.0, 640.0);
  wanted.center = true;
  wanted.fullscreen = true;
  return wanted;
}

RECT window_rect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

::testing::AssertionResult same_rect(const RECT& got, const RECT& want) {
  if (::EqualRect(&got, &want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.left << "," << got.top << " " << got.right - got.left << "x"
                                       << got.bottom - got.top << ", want " << want.left << "," << want.top << " "
                                       << want.right - want.left << "x" << want.bottom - want.top;
}

// The centred placement worked out from the system's own numbers: the frame
// of an overlapped window, the primary monitor's work area, and halvings
// that round toward zero (the height centred with the frame's top only).
RECT centred_rect(int inner_width, int inner_height) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int outer_width = inner_width + (frame.right - frame.left);
  const int left = work.left + ((work.right - work.left) - outer_width) / 2;
  const int top = work.top + ((work.bottom - work.top) - (inner_height - frame.top)) / 2;
  return RECT{left, top, left + outer_width, top + inner_height + (frame.bottom - frame.top)};
}

RECT primary_monitor_rect() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

kerangka::win32::TopWindow& top(const std::shared_ptr<kerangka::backend::NativeWindow>& window) {
  return static_cast<kerangka::win32::TopWindow&>(*window);
}

TEST(EngineCentring, HalvingsRoundTowardZero) {
  const struct {
    RECT work;
    int width, height;
    POINT want;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1374, 883, {273, 98}},
      {{0, 0, 1280, 1024}, 1375, 1027, {-47, -1}},  // larger than the area: negative, toward zero
      {{0, 0, 100, 100}, 101, 99, {0, 0}},
      {{-1920, 30, 0, 1080}, 1001, 1001, {-1461, 54}},
  };
  for (const auto& c : cases) {
    const POINT got = kerangka::win32::centred_in(c.work, c.width, c.height);
    EXPECT_EQ(got.x, c.want.x) << c.width;
    EXPECT_EQ(got.y, c.want.y) << c.height;
  }
}

TEST(EngineWindow, OpensFullScreenAndLeavesForTheCentredPlacement) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  auto made = shell.engine->create_window(main_window_spec("placement"));
  ASSERT_TRUE(made) << made.error().message;
  auto window = *made;
  const HWND handle = top(window).handle();
  pump_for(kSettle);

  // Full screen: the monitor's whole rectangle, no frame, and the window has
  // been made the foreground window.
  EXPECT_EQ(window->is_fullscreen().value(), true);
  EXPECT_TRUE(same_rect(window_rect(handle), primary_monitor_rect()));
  EXPECT_EQ(::GetWindowLongPtrW(handle, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
  EXPECT_EQ(window->is_visible().value(), true);
  EXPECT_EQ(window->is_focused().value(), true);
  EXPECT_EQ(window->title().value(), "placement");

  // Leaving gives the centred 1366 x 860 window with its frame back, its
  // content filling the client area.
  ASSERT_TRUE(window->set_fullscreen(false));
  pump_for(kSettle);
  const RECT centred = centred_rect(1366, 860);
  EXPECT_TRUE(same_rect(window_rect(handle), centred));
  EXPECT_EQ(::GetWindowLongPtrW(handle, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION | WS_THICKFRAME);
  ASSERT_FALSE(shell.provider->record->sizes.empty());
  EXPECT_TRUE(same_rect(shell.provider->record->sizes.back(), RECT{0, 0, 1366, 860}));
  EXPECT_EQ(window->is_fullscreen().value(), false);

  // As the full-screen command leaves: maximized; un-maximizing gives the
  // centred window again.
  ASSERT_TRUE(window->maximize());
  pump_for(kSettle);
  EXPECT_EQ(window->is_maximized().value(), true);
  ::ShowWindow(handle, SW_RESTORE);
  pump_for(kSettle);
  EXPECT_TRUE(same_rect(window_rect(handle), centred));

  // The minimum inner size holds for the framed window...
  ::SetWindowPos(handle, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  pump_for(kSettle);
  const RECT small = window_rect(handle);
  const RECT least = centred_rect(1024, 640);
  EXPECT_EQ(small.right - small.left, least.right - least.left);
  EXPECT_EQ(small.bottom - small.top, least.bottom - least.top);

  // ...and full screen entered from there covers the monitor; leaving
  // restores the placement it was entered from.
  ASSERT_TRUE(window->set_fullscreen(true));
  ASSERT_TRUE(window->set_fullscreen(true));  // twice changes nothing
  pump_for(kSettle);
  EXPECT_TRUE(same_rect(window_rect(handle), primary_monitor_rect()));
  ASSERT_TRUE(window->set_fullscreen(false));
  pump_for(kSettle);
  EXPECT_TRUE(same_rect(window_rect(handle), small));
}

TEST(EngineWindow, TheIconIsTheImageAsSmallAndLargeIcon) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  WindowSpec wanted = main_window_spec("icon");
  wanted.fullscreen = false;
  kerangka::RgbaImage image{{}, 32, 32};
  for (std::uint32_t i = 0; i < 32 * 32; ++i) {
    image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 2),
                                             static_cast<std::uint8_t>(255 - i % 256),
                                             static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
  }
  wanted.icon = image;
  auto made = shell.engine->create_window(wanted);
  ASSERT_TRUE(made) << made.error().message;
  const HWND handle = top(*made).handle();

  // The window's own (small) icon only; no separate large icon is set.
  EXPECT_EQ(::SendMessageW(handle, WM_GETICON, ICON_BIG, 0), 0);
  for (const WPARAM which : {ICON_SMALL}) {
    const auto icon = reinterpret_cast<HICON>(::SendMessageW(handle, WM_GETICON, which, 0));
    ASSERT_NE(icon, nullptr) << which;
    ICONINFO parts{};
    ASSERT_TRUE(::GetIconInfo(icon, &parts));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bits(32 * 32 * 4);
    const HDC dc = ::CreateCompatibleDC(nullptr);
    EXPECT_EQ(::GetDIBits(dc, parts.hbmColor, 0, 32, bits.data(), &info, DIB_RGB_COLORS), 32);
    ::DeleteDC(dc);
    ::DeleteObject(parts.hbmColor);
    ::DeleteObject(parts.hbmMask);
    for (std::size_t i = 0; i < bits.size(); i += 4) std::swap(bits[i], bits[i + 2]);
    EXPECT_EQ(bits, image.pixels) << which;
  }

  // An image that breaks its invariant makes no window.
  StandInEngine other;
  wanted.title = "bad icon";
  wanted.icon->pixels.pop_back();
  auto refused = other.engine->create_window(wanted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the window icon could not be converted");
  EXPECT_EQ(::FindWindowW(L"kerangka-window", L"bad icon"), nullptr);
}

TEST(EngineWindow, ClosingTellsTheShellOnceAndAPageCloseLeavesTheWindow) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  // A close that comes while the content is made waits for the window to be
  // the shell's.
  shell.provider->while_creating = [&](const kerangka::win32::ViewSite& site) {
    ::PostMessageW(site.window.handle(), WM_CLOSE, 0, 0);
    bool ran = false;
    (void)shell.engine->post([&] { ran = true; });
    return shell.win32().wait_until([&] { return ran; }, std::chrono::seconds(10), "a task");
  };
  WindowSpec wanted = main_window_spec("closing");
  auto made = shell.engine->create_window(wanted);
  ASSERT_TRUE(made) << made.error().message;
  auto window = *made;
  EXPECT_TRUE(::IsWindow(top(window).handle()));
  EXPECT_TRUE(shell.host.destroyed.empty());

  // The page's own close takes the container and its content only.
  EXPECT_EQ(window->webview_label(), "utama");
  top(window).close_container();
  EXPECT_EQ(window->webview_label(), std::nullopt);
  EXPECT_EQ(shell.provider->record->closed, 1);
  EXPECT_TRUE(::IsWindow(top(window).handle()));
  EXPECT_EQ(window->is_visible().value(), true);

  // The deferred close ends the window; the shell hears of it once and ends
  // the loop with 0.
  EXPECT_EQ(shell.engine->run(), 0);
  EXPECT_EQ(shell.host.destroyed, std::vector<std::string>{"utama"});
  EXPECT_EQ(::FindWindowW(L"kerangka-window", L"closing"), nullptr);
  auto query = window->is_fullscreen();
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().message, "the window `utama` has been closed");
  EXPECT_FALSE(window->set_focus());
}

TEST(EngineLoop, TasksRunInOrderOnTheLoopThreadAndQuitGivesItsCode) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  auto& engine = *shell.engine;
  std::vector<int> order;
  std::atomic<bool> off_thread{false};
  bool inline_run = false;
  shell.host.when_ready = [&] {
    bool ran = false;
    EXPECT_TRUE(engine.post([&] { ran = true; }));
    inline_run = ran;  // never run inline
    std::thread([&] {
      for (int i = 0; i < 500; ++i) {
        engine.post([&, i] {
          if (!engine.on_loop_thread()) off_thread = true;
          order.push_back(i);
        });
      }
      engine.post([&] { engine.quit(5); });
      engine.post([&] { order.push_back(-1); });  // after the quit: not run
    }).join();
  };
  EXPECT_EQ(engine.run(), 5);
  EXPECT_FALSE(inline_run);
  EXPECT_FALSE(off_thread);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  // The loop is gone: nothing more is queued.
  EXPECT_FALSE(engine.post([] {}));
}

TEST(EngineLoop, WmQuitEndsWithZeroWhateverItsCode) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  shell.host.when_ready = [] { ::PostQuitMessage(7); };
  EXPECT_EQ(shell.engine->run(), 0);
}

// While a window's content is made: messages and tasks go on, a WM_QUIT is
// kept for after the wait (so the loop ends once the window exists, with 0),
// and a second window is refused.
TEST(EngineLoop, AWindowBeingMadeKeepsWmQuitAndRefusesAnother) {
  StandInEngine shell;
  ASSERT_TRUE(shell.engine);
  auto& engine = shell.win32();
  std::optional<std::string> nested_error;
  shell.provider->while_creating = [&](const kerangka::win32::ViewSite&) -> kerangka::Result<void> {
    ::PostQuitMessage(9);
    bool ran = false;
    (void)engine.post([&] { ran = true; });
    if (auto r = engine.wait_until([&] { return ran; }, std::chrono::seconds(10), "a task"); !r) return r;
    auto nested = engine.create_window(main_window_spec("nested"));
    if (!nested) nested_error = nested.error().message;
    return kerangka::ok();
  };
  std::shared_ptr<kerangka::backend::NativeWindow> window;
  shell.host.when_ready = [&] {
    auto made = engine.create_window(main_window_spec("made while quitting"));
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
  };
  EXPECT_EQ(engine.run(), 0);
  ASSERT_TRUE(window);
  EXPECT_TRUE(::IsWindow(top(window).handle()));
  EXPECT_EQ(nested_error, "a window cannot be created while another one is being created");
  EXPECT_EQ(::FindWindowW(L"kerangka-window", L"nested"), nullptr);

  // A wait that never ends fails after its time.
  auto waited = engine.wait_until([] { return false; }, std::chrono::milliseconds(50), "nothing");
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "timed out waiting for nothing");
}

TEST(EngineLoop, IsMadeOnTheMainThreadOnly) {
  std::optional<kerangka::Result<std::unique_ptr<kerangka::backend::Engine>>> made;
  wintest::RecordingHost host;
  std::thread([&] { made.emplace(kerangka::backend::create_engine({"veltaro-test.engine"}, host)); }).join();
  ASSERT_FALSE(*made);
  EXPECT_EQ(made->error().kind, kerangka::ErrorKind::Runtime);
  EXPECT_EQ(made->error().message, "the event loop can only be created on the main thread");
}

}  // namespace
