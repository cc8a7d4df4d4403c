// The single-instance module. Its set-up is the guard: the first copy of the
// program takes the lock and listens for notices; any later copy hands its
// working directory and arguments to that copy and ends with exit code 0
// before the event loop runs, so it never shows a window.
#include "kerangka/single_instance.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "kerangka/app.hpp"
#include "kerangka/notice.hpp"
#include "kerangka/backend.hpp"

namespace kerangka {

namespace {

constexpr int kFindTries = 40;
constexpr std::chrono::milliseconds kTryPause{25};
constexpr std::chrono::milliseconds kSendTimeout{10'000};

// Held in the shell's resource table by the running copy; dropping it (the
// pre-exit clean-up) releases the lock and closes the notice socket.
struct InstanceLock {
  std::unique_ptr<platform::InstanceServer> server;
};

class SingleInstanceModule final : public Module {
 public:
  explicit SingleInstanceModule(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  Result<void> setup(App& app) override {
    const std::string& identifier = app.context().config.identifier;
    auto server = platform::try_become_primary(identifier, notice_handler(app));
    if (server) {
      auto lock = std::make_shared<InstanceLock>(InstanceLock{std::move(server)});
      const std::uint32_t id = app.resources().add(std::move(lock));
      if (!lock_id_) lock_id_ = id;
      return ok();
    }
    end_second_copy(app, identifier);
  }

 private:
  // Runs on the main loop, one notice at a time. Kinds other than the two
  // notice kinds are ignored.
  platform::NoticeHandler notice_handler(const App& app) const {
    return [app, callback = callback_](std::uint64_t kind, std::vector<std::uint8_t> payload) {
      auto notice = parse_notice(kind, payload);
      if (!notice || !callback) return;
      App target = app;
      callback(target, std::move(notice->args), std::move(notice->cwd));
    };
  }

  [[noreturn]] static void end_second_copy(App& app, const std::string& identifier) {
    const auto payload = build_notice_payload(platform::current_directory(), platform::process_arguments());
    // The running copy may hold the lock but not listen yet (it is still
    // starting), so look for it for about a second. A notice that is refused
    // or times out ends this copy the same way as one that was handled.
    for (int attempt = 0; attempt < kFindTries; ++attempt) {
      const auto outcome = platform::try_send_notice(identifier, NOTICE_KIND, payload, kSendTimeout);
      if (outcome != platform::SendOutcome::NotFound) break;
      std::this_thread::sleep_for(kTryPause);
    }
    app.run_exit_cleanup();
    std::cout.flush();
    std::fflush(nullptr);
    // Leave without running destructors of static objects: the toolkit may
    // have threads of its own by now, and this copy has nothing to tear down.
    std::_Exit(0);
  }

  SecondInstanceCallback callback_;
  std::optional<std::uint32_t> lock_id_;
};

}  // namespace

std::unique_ptr<Module> single_instance_module(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstanceModule>(std::move(callback));
}

}  // namespace kerangka
