// The single-instance guard and the program's second-instance callback, on a
// shell runtime without a display: notices travel over the real transport in
// a private runtime folder, windows are stand-ins that record what is asked.
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../kerangka/core/runtime.hpp"
#include "kerangka/notice.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/single_instance.hpp"
#include "second_instance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kerangka::platform::SendOutcome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window that records the operations asked of it.
class RecordingWindow final : public kerangka::backend::NativeWindow {
 public:
  // fail makes every recorded operation return a window error instead of success.
  RecordingWindow(std::string label, std::optional<std::string> webview, bool fail)
      : label_(std::move(label)), webview_(std::move(webview)), fail_(fail) {}

  // Names of the operations asked of this window, in call order.
  std::vector<std::string> calls;

  const std::string& label() const override { return label_; }
  // Queries give fixed answers: fullscreen and visible are true, maximized, minimized and focused
  // are false.
  kerangka::Result<bool> is_fullscreen() override { return answer<bool>("is_fullscreen", true); }
  kerangka::Result<void> set_fullscreen(bool) override { return done("set_fullscreen"); }
  kerangka::Result<void> maximize() override { return done("maximize"); }
  kerangka::Result<void> unminimize() override { return done("unminimize"); }
  kerangka::Result<void> set_focus() override { return done("set_focus"); }
  kerangka::Result<bool> is_maximized() override { return answer<bool>("is_maximized", false); }
  kerangka::Result<bool> is_minimized() override { return answer<bool>("is_minimized", false); }
  kerangka::Result<bool> is_focused() override { return answer<bool>("is_focused", false); }
  kerangka::Result<bool> is_visible() override { return answer<bool>("is_visible", true); }
  kerangka::Result<std::string> title() override { return answer<std::string>("title", ""); }
  std::optional<std::string> webview_label() const override { return webview_; }
  // hide is not recorded, so it never shows up in calls.
  void hide() override {}

 private:
  // The name is recorded before the failure check, so a failing window still shows every attempted
  // call.
  kerangka::Result<void> done(const char* what) {
    calls.emplace_back(what);
    if (fail_) return kerangka::make_error(kerangka::ErrorKind::Window, "the window is gone");
    return kerangka::ok();
  }
  template <class T>
  kerangka::Result<T> answer(const char* what, T value) {
    calls.emplace_back(what);
    if (fail_) return kerangka::make_error(kerangka::ErrorKind::Window, "the window is gone");
    return value;
  }

  std::string label_;
  std::optional<std::string> webview_;
  bool fail_;
};

// Copies every byte of the view, including embedded NULs.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Runs the default main context until `done` holds or `limit` has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // Returns false once the limit has passed without done becoming true.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration does not block. When nothing was ready to dispatch, a 1 ms sleep keeps the
    // loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is kept so TearDown can restore it, or unset the variable if it was absent.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_dir_ = old;
    char tmpl[] = "/tmp/kerangka-guard-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder. Pointing
    // XDG_RUNTIME_DIR at it puts the guard's files (such as kId with "-sic" and "-sim" added)
    // there.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }

  void TearDown() override {
    // Clean-up runs for every app before the list is cleared, so no guard is still held when the
    // next test starts.
    for (auto& app : apps_) app.run_exit_cleanup();  // also ends the handler's hold on the runtime
    apps_.clear();
    // Dispatches whatever is still pending, so no source fires after the app is gone.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (old_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Each app is recorded in apps_ so that TearDown runs its exit clean-up.
  kerangka::App make_app() {
    kerangka::AppContext context;
    context.config.identifier = kId;
    kerangka::App app = kerangka::App::headless(std::move(context));
    apps_.push_back(app);
    return app;
  }

  std::shared_ptr<RecordingWindow> add_window(kerangka::App& app, std::string label,
                                              std::optional<std::string> webview, bool fail = false) {
    // The window is kept as a shared_ptr so the test can still read its calls after the app has
    // adopted it.
    auto window = std::make_shared<RecordingWindow>(std::move(label), std::move(webview), fail);
    app.adopt_window(window);
    return window;
  }

  // Sends one notice from another thread while this thread's loop runs.
  SendOutcome send(std::uint64_t kind, std::vector<std::uint8_t> payload) {
    // The notice is sent from another thread because this thread's default main context must keep
    // running to receive it.
    auto result = std::async(std::launch::async, [kind, payload = std::move(payload)] {
      return kerangka::platform::try_send_notice(kId, kind, payload, 10s);
    });
    // The pump limit of 15 s is longer than the send's own 10 s limit, so the send's outcome
    // arrives before the pump gives up.
    EXPECT_TRUE(pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 15s));
    return result.get();
  }

  // Must equal RunningCopyThread::SingleInstanceTestId, so both sides use the same guard name.
  static constexpr const char* kId = "id.test.guard";
  std::string dir_;
  std::optional<std::string> old_runtime_dir_;
  std::vector<kerangka::App> apps_;
};

// ---- The program's callback ---------------------------------------------------

TEST_F(SingleInstance, CallbackRestoresThenFocusesTheMainWindowAndNothingElse) {
  auto app = make_app();
  auto other = add_window(app, "lain", "lain");
  auto main_window = add_window(app, "utama", "utama");
  // Only the window labelled "utama" whose web view is also "utama" is touched: first unminimize,
  // then set_focus. The arguments and the directory have no effect.
  veltaro::on_second_instance(app, {"VeltaroOnline", "--apa"}, "/home/guru");
  EXPECT_THAT(main_window->calls, ElementsAre("unminimize", "set_focus"));
  EXPECT_THAT(other->calls, IsEmpty());
}

TEST_F(SingleInstance, CallbackIgnoresFailuresOfTheWindow) {
  auto app = make_app();
  auto main_window = add_window(app, "utama", "utama", /*fail=*/true);
  // A failed unminimize does not stop the callback from still trying set_focus, and the failure
  // goes no further.
  veltaro::on_second_instance(app, {}, "");
  EXPECT_THAT(main_window->calls, ElementsAre("unminimize", "set_focus"));
}

TEST_F(SingleInstance, CallbackDoesNothingWithoutTheMainWindow) {
  auto app = make_app();
  auto other = add_window(app, "lain", "lain");
  // A window under the label whose web view carries another label is not it.
  auto mislabelled = add_window(app, "utama", "lain");
  veltaro::on_second_instance(app, {"x"}, "/");
  EXPECT_THAT(other->calls, IsEmpty());
  EXPECT_THAT(mislabelled->calls, IsEmpty());
}

// ---- The guard in the running copy ----------------------------------------------

TEST_F(SingleInstance, RunningCopyHoldsTheLockUntilTheExitCleanUp) {
  auto app = make_app();
  auto module = kerangka::single_instance_module(veltaro::on_second_instance);
  EXPECT_EQ(module->name(), "single-instance");
  // As the first copy, setup succeeds and registers a resource on the app. While that resource
  // lives, nobody else can become primary.
  ASSERT_TRUE(module->setup(app).ok());
  EXPECT_FALSE(app.resources().empty());
  EXPECT_EQ(kerangka::platform::try_become_primary(kId, {}), nullptr);

  app.run_exit_cleanup();
  EXPECT_TRUE(app.resources().empty());
  // Exit clean-up removes the -sic file and releases the guard, after which try_become_primary
  // succeeds again.
  EXPECT_FALSE(fs::exists(fs::path(dir_) / (std::string(kId) + "-sic")));
  EXPECT_NE(kerangka::platform::try_become_primary(kId, {}), nullptr);
}

TEST_F(SingleInstance, NoticesReachTheCallbackAsTextsAndOtherKindsAreIgnored) {
  auto app = make_app();
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  auto module = kerangka::single_instance_module(
      [&](kerangka::App&, std::vector<std::string> args, std::string cwd) { seen.emplace_back(cwd, args); });
  ASSERT_TRUE(module->setup(app).ok());

  // "/d\0prog\0" is 8 bytes: the text before the first NUL is the directory and the rest splits at
  // NULs, so the trailing NUL yields a final empty argument.
  EXPECT_EQ(send(kerangka::NOTICE_KIND, bytes(std::string("/d\0prog\0", 8))), SendOutcome::Sent);
  // The older kind splits on '|' and drops everything from the NUL on: these 15 bytes give
  // directory C:\x and arguments a.exe and b.
  EXPECT_EQ(send(kerangka::OLDER_NOTICE_KIND, bytes(std::string("C:\\x|a.exe|b\0zz", 15))), SendOutcome::Sent);
  EXPECT_EQ(send(7, bytes("/d")), SendOutcome::Sent);  // answered, not passed on
  // An empty payload still reaches the callback, with an empty directory and no arguments.
  EXPECT_EQ(send(kerangka::NOTICE_KIND, {}), SendOutcome::Sent);

  using Seen = std::pair<std::string, std::vector<std::string>>;
  EXPECT_THAT(seen, ElementsAre(Seen{"/d", {"prog", ""}}, Seen{"C:\\x", {"a.exe", "b"}}, Seen{"", {}}));
}

// A notice that arrives before the main window exists is not kept: adding the window later does
// not replay it, and only the next notice acts.
TEST_F(SingleInstance, NoticeBeforeTheMainWindowExistsChangesNothing) {
  auto app = make_app();
  auto module = kerangka::single_instance_module(veltaro::on_second_instance);
  ASSERT_TRUE(module->setup(app).ok());
  const auto payload = kerangka::build_notice_payload("/home/guru", {"VeltaroOnline"});

  EXPECT_EQ(send(kerangka::NOTICE_KIND, payload), SendOutcome::Sent);  // no window yet

  auto main_window = add_window(app, "utama", "utama");
  EXPECT_THAT(main_window->calls, IsEmpty());
  EXPECT_EQ(send(kerangka::NOTICE_KIND, payload), SendOutcome::Sent);
  EXPECT_THAT(main_window->calls, ElementsAre("unminimize", "set_focus"));
}

// ---- The guard in a second copy ---------------------------------------------------

// A running copy served by a loop on a thread of its own, so that the test's
// own thread can fork a second copy (death tests) and wait for it.
class RunningCopyThread {
 public:
  RunningCopyThread() {
    // The thread pushes its own main context as the thread default before becoming primary, then
    // iterates only that context until stopped.
    thread_ = std::thread([this] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      auto server = kerangka::platform::try_become_primary(
          SingleInstanceTestId(), [this](std::uint64_t kind, std::vector<std::uint8_t> payload) {
            std::lock_guard lock(mutex_);
            notices_.emplace_back(kind, std::move(payload));
          });
      {
        std::lock_guard lock(mutex_);
        started_ = true;
        // serving_ is true only if this thread became primary. A null server means another holder
        // already had the guard.
        serving_ = server != nullptr;
      }
      changed_.notify_all();
      while (!stop_) g_main_context_iteration(context, FALSE) || (std::this_thread::sleep_for(1ms), true);
      // The server is released while its context is still the thread default, before the context
      // is popped and freed.
      server.reset();
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    std::unique_lock lock(mutex_);
    // The constructor waits for started_, so serving() has its final value as soon as construction
    // returns.
    changed_.wait(lock, [this] { return started_; });
  }
  ~RunningCopyThread() {
    // stop_ is atomic because the loop on the other thread reads it without the mutex.
    stop_ = true;
    thread_.join();
  }

  static const char* SingleInstanceTestId() { return "id.test.guard"; }
  bool serving() {
    std::lock_guard lock(mutex_);
    return serving_;
  }
  // Returns a copy taken under the lock, because the serving thread may append at any time.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool serving_ = false;
  std::atomic<bool> stop_{false};
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> notices_;
  std::thread thread_;
};

TEST_F(SingleInstance, SecondCopySendsItsDirectoryAndArgumentsAndEndsWithZero) {
  // In the fast style the child forks and runs the statement directly, so it keeps this process's
  // XDG_RUNTIME_DIR, app and module.
  GTEST_FLAG_SET(death_test_style, "fast");
  RunningCopyThread running;
  ASSERT_TRUE(running.serving());
  auto app = make_app();
  bool reached = false;
  auto module = kerangka::single_instance_module([&](kerangka::App&, std::vector<std::string>, std::string) {
    reached = true;
  });
  // In the child, setup finds the guard held, sends its notice and ends the process with status 0.
  // The _Exit(3) would only run if setup returned.
  EXPECT_EXIT(
      {
        (void)module->setup(app);
        std::_Exit(3);  // not reached: setup ends the second copy
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(reached);

  const auto notices = running.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, kerangka::NOTICE_KIND);
  const auto notice = kerangka::parse_notice(notices[0].first, notices[0].second);
  ASSERT_TRUE(notice.has_value());
  // The child is a fork of this process, so its working directory and arguments equal the test's
  // own. The first argument is this test binary.
  EXPECT_EQ(notice->cwd, fs::current_path().string());
  EXPECT_EQ(notice->args, kerangka::platform::process_arguments());
  ASSERT_FALSE(notice->args.empty());
  EXPECT_EQ(fs::path(notice->args[0]).filename(), "single_instance_test");
}

TEST_F(SingleInstance, ALinkPlantedAtTheLockDoesNotLetASecondCopyRun) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path lock_path = fs::path(dir_) / (std::string(kId) + "-sim");
  // The link at the lock path points to a file that does not exist yet.
  fs::create_symlink(fs::path(dir_) / "elsewhere", lock_path);
  RunningCopyThread running;
  ASSERT_TRUE(running.serving());
  auto app = make_app();
  auto module = kerangka::single_instance_module(veltaro::on_second_instance);
  EXPECT_EXIT(
      {
        (void)module->setup(app);
        std::_Exit(3);  // not reached: setup ends the second copy
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(running.notices().size(), 1u);
  // The link's target was never created, and the second copy still got its notice through and
  // ended with status 0.
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "elsewhere"));
}

TEST_F(SingleInstance, SecondCopyThatFindsNoListenerGivesUpAfterAboutASecondWithZero) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The lock is held, but nobody listens (a running copy still starting).
  const fs::path lock_path = fs::path(dir_) / (std::string(kId) + "-sim");
  // The test takes the lock on the -sim file itself, so the second copy finds the guard held but
  // no running copy listening.
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto app = make_app();
  auto module = kerangka::single_instance_module(veltaro::on_second_instance);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        (void)module->setup(app);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  const auto took = std::chrono::steady_clock::now() - start;
  // 40 tries 25 ms apart come to about one second. The 900 ms lower bound leaves some slack, and
  // the 5 s upper bound catches a copy that keeps trying.
  EXPECT_GE(took, 900ms);   // 40 tries, 25 ms apart
  EXPECT_LT(took, 5000ms);  // and no more
  ::close(lock);
}

}  // namespace
