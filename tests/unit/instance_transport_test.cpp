// The Linux single-instance transport, with real sockets in a private
// runtime folder: the lock, the notice round trip, and peers that misbehave.
#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kerangka/backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kerangka::platform::SendOutcome;

// One notice as the server's callback received it.
struct Received {
  std::uint64_t kind;
  std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Frame header: the 8-byte kind, then the 4-byte payload length, both least significant byte
// first. For example, kind 1543 (0x0607) starts with 07 06 and then six zero bytes.
std::vector<std::uint8_t> header(std::uint64_t kind, std::uint32_t length) {
  std::vector<std::uint8_t> h;
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<std::uint8_t>(kind >> (8 * i)));
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return h;
}

// Runs the default main context until `done` holds or `limit` has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // One non-blocking iteration. When nothing was dispatched, it sleeps 1 ms so the wait does not
    // spin.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits for a call on another thread while the main loop keeps running.
template <class T>
T pump_for(std::future<T>& result, std::chrono::milliseconds limit = 15s) {
  // The send runs on another thread, while the server handles connections only when this thread
  // iterates the main context. Waiting on the future alone would therefore never let the notice be
  // read.
  const bool finished =
      pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }, limit);
  EXPECT_TRUE(finished);
  return result.get();
}

class InstanceTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh private folder as XDG_RUNTIME_DIR, so socket and lock paths never
    // carry over between tests. The old value is saved for TearDown.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_dir_ = old;
    char tmpl[] = "/tmp/kerangka-transport-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);  // made with mode 0700
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    id_ = "id.test.transport";
  }

  void TearDown() override {
    // Dispatches everything still pending before the environment and the folder are torn down.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (old_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    // Some tests change the folder's mode, so owner permissions are restored first to let
    // remove_all delete it.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::unique_ptr<kerangka::platform::InstanceServer> become_primary() {
    // The callback runs during main-context iterations on this thread and appends to received_, so
    // received_ needs no lock.
    return kerangka::platform::try_become_primary(id_, [this](std::uint64_t kind, std::vector<std::uint8_t> p) {
      received_.push_back({kind, std::move(p)});
    });
  }

  std::future<SendOutcome> send_async(std::uint64_t kind, std::vector<std::uint8_t> payload,
                                      std::chrono::milliseconds timeout = 10s) {
    // The send runs asynchronously. The caller must pump the loop (see pump_for) for the server
    // side to make progress.
    return std::async(std::launch::async, [this, kind, payload = std::move(payload), timeout] {
      return kerangka::platform::try_send_notice(id_, kind, payload, timeout);
    });
  }

  // Inside the runtime folder, the socket is named <id>-sic and the lock <id>-sim.
  fs::path socket_path() const { return fs::path(dir_) / (id_ + "-sic"); }
  fs::path lock_path() const { return fs::path(dir_) / (id_ + "-sim"); }

  // A peer that speaks to the socket directly.
  int raw_connect() const {
    // Non-blocking, so that a full backlog waits for the loop to accept.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int error = 0;
    // Retries while connect reports EAGAIN, which happens when the listen backlog is full. Any
    // other result ends the wait.
    const bool connected = pump_until([&] {
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return true;
      error = errno;
      return error != EAGAIN;
    });
    // ENOENT or ECONNREFUSED means nothing is listening at the path.
    EXPECT_TRUE(connected && error != ENOENT && error != ECONNREFUSED) << std::strerror(error);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Handed back in blocking mode, for plain send calls.
    return fd;
  }

  // Sends a good notice and checks that it is handled.
  void expect_good_notice_handled() {
    // Compares against the current count, so this check can follow any number of earlier notices.
    const std::size_t before = received_.size();
    auto sent = send_async(1543, bytes("/ok"));
    EXPECT_EQ(pump_for(sent), SendOutcome::Sent);
    ASSERT_EQ(received_.size(), before + 1);
    EXPECT_EQ(received_.back().payload, bytes("/ok"));
  }

  std::string dir_;
  std::string id_;
  std::optional<std::string> old_runtime_dir_;
  std::vector<Received> received_;
};

// Whether the peer closed the connection, read while the main loop runs.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool closed = false;
  pump_until(
      [&] {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        // A return of 0 is an orderly close, and any error other than EAGAIN/EWOULDBLOCK (a reset,
        // for one) also counts as closed. A byte that arrives is not a close, so the wait goes on.
        closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        return closed;
      },
      limit);
  return closed;
}

TEST_F(InstanceTransport, OnlyOneCopyHoldsTheLockUntilItLetsGo) {
  auto first = become_primary();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(become_primary(), nullptr);
  EXPECT_EQ(become_primary(), nullptr);
  // Dropping the server frees the lock and removes the socket file, so the next copy can take
  // over.
  first.reset();
  EXPECT_FALSE(fs::exists(socket_path()));
  auto next = become_primary();
  EXPECT_NE(next, nullptr);
}

TEST_F(InstanceTransport, FilesAreTheUsersAlone) {
  auto server = become_primary();
  ASSERT_NE(server, nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The socket must be exactly 0600. The lock is only checked for having no group or other bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(lock_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(InstanceTransport, NoticeArrivesWholeAndIsAnswered) {
  auto server = become_primary();
  ASSERT_NE(server, nullptr);
  // A payload with embedded NULs; the explicit length 28 keeps them all.
  const std::string text("/home/guru\0VeltaroOnline\0--x", 28);
  auto sent = send_async(1543, bytes(text));
  EXPECT_EQ(pump_for(sent), SendOutcome::Sent);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].kind, 1543u);
  EXPECT_EQ(received_[0].payload, bytes(text));
}

TEST_F(InstanceTransport, KindAndPayloadPassUnchanged) {
  auto server = become_primary();
  ASSERT_NE(server, nullptr);
  // Filled with a repeating byte pattern so that lost or reordered bytes show up in the
  // comparison.
  std::vector<std::uint8_t> large(1 << 20);  // the largest payload accepted
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<Received> cases = {
      {0, {}}, {1542, bytes("a|b")}, {0xFFFF'FFFF'FFFF'FFFFu, {0}}, {1543, large}};
  for (const auto& c : cases) {
    auto sent = send_async(c.kind, c.payload);
    EXPECT_EQ(pump_for(sent), SendOutcome::Sent) << c.kind;
  }
  ASSERT_EQ(received_.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(received_[i].kind, cases[i].kind);
    EXPECT_EQ(received_[i].payload, cases[i].payload);
  }
}

TEST_F(InstanceTransport, NothingToFindWithoutARunningCopy) {
  // First with no server ever started, then again after one has run and been dropped.
  EXPECT_EQ(kerangka::platform::try_send_notice(id_, 1543, bytes("/"), 1s), SendOutcome::NotFound);
  auto server = become_primary();
  server.reset();
  EXPECT_EQ(kerangka::platform::try_send_notice(id_, 1543, bytes("/"), 1s), SendOutcome::NotFound);
}

TEST_F(InstanceTransport, ARunningCopyThatDoesNotAnswerMakesTheSendFailAfterItsTimeOut) {
  // A stand-in that listens but never reads.
  auto server = become_primary();
  ASSERT_NE(server, nullptr);
  const auto start = std::chrono::steady_clock::now();
  // The main loop is not iterated during this call, so nothing reads the notice. The send must
  // report Failed, and not before its 300 ms timeout.
  EXPECT_EQ(kerangka::platform::try_send_notice(id_, 1543, bytes("/"), 300ms), SendOutcome::Failed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // The notice was read once the loop ran; answering a gone sender is harmless.
  pump_until([&] { return received_.size() == 1; }, 2s);
  expect_good_notice_handled();
}

TEST_F(InstanceTransport, ACopyKilledWithSigkillLeavesNothingThatBlocksTheNext) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes the lock, reports the result through the pipe, then pauses until it is killed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto held = kerangka::platform::try_become_primary(id_, [](std::uint64_t, std::vector<std::uint8_t>) {});
    const char ok = held ? 'y' : 'n';
    (void)::write(ready[1], &ok, 1);
    // Waits forever; only SIGKILL ends this child.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');
  // While the child lives, its lock keeps this process from becoming primary.
  EXPECT_EQ(become_primary(), nullptr);

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // SIGKILL allows no cleanup, so the socket file is still on disk.
  ASSERT_TRUE(fs::exists(socket_path()));  // left behind
  // A leftover socket with no listener reads as NotFound, not Failed.
  EXPECT_EQ(kerangka::platform::try_send_notice(id_, 1543, bytes("/"), 1s), SendOutcome::NotFound);

  // The next copy must take the lock in spite of the leftover file and then serve notices.
  auto next = become_primary();
  ASSERT_NE(next, nullptr);
  expect_good_notice_handled();
}

TEST_F(InstanceTransport, UnsafeRuntimeFolderIsNotUsed) {
  // A runtime folder that others may enter is passed over for the private
  // per-user one.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // A per-process id, because the fallback folder is shared by the user's runs and is not removed
  // by TearDown.
  id_ = "id.test.transport." + std::to_string(::getpid());
  auto server = become_primary();
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(fs::exists(socket_path()));
  // The fallback is /tmp/kerangka-<euid>, a directory that must have mode 0700.
  const fs::path fallback = "/tmp/kerangka-" + std::to_string(::geteuid());
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::exists(fallback / (id_ + "-sic")));
  EXPECT_EQ(become_primary(), nullptr);
  expect_good_notice_handled();
  server.reset();
  std::error_code ignored;
  // Dropping the server removes the socket; the lock file in the shared fallback has to be deleted
  // here.
  fs::remove(fallback / (id_ + "-sim"), ignored);
}

// ---- Planted lock paths and no guard --------------------------------------------

// What the calls in between write to standard error.
class CapturedStderr {
 public:
  // Flushes stderr first so that earlier buffered output does not land in the capture.
  CapturedStderr() {
    std::fflush(stderr);
    char tmpl[] = "/tmp/kerangka-stderr-XXXXXX";
    // The temp file is unlinked right after creation; the open descriptor keeps it readable.
    file_ = ::mkstemp(tmpl);
    ::unlink(tmpl);
    // Saves the real descriptor 2 so restore can put it back.
    saved_ = ::dup(2);
    ::dup2(file_, 2);
  }
  ~CapturedStderr() { restore(); }
  // Stops capturing before reading. Later writes go to the real stderr, and a second call returns
  // the same captured text.
  std::string text() {
    restore();
    std::string out;
    char buffer[4096];
    ::lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  void restore() {
    // Safe to run more than once: text and the destructor may both call it.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int file_ = -1;
  int saved_ = -1;
};

TEST_F(InstanceTransport, WhateverIsPlantedAtTheLockPathIsReplacedAndTheGuardHolds) {
  const fs::path outside = fs::path(dir_) / "luar";
  fs::create_directory(outside);
  const fs::path target = outside / "milik-pengguna";
  std::ofstream(target) << "jangan diubah";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  struct Plant {
    const char* what;
    std::function<void()> plant;
    // Plants that must chown to uid 65534 need root and are skipped otherwise.
    bool needs_root = false;
  };
  const std::vector<Plant> plants = {
      {"link to a file", [&] { fs::create_symlink(target, lock_path()); }},
      {"dangling link", [&] { fs::create_symlink(outside / "baru", lock_path()); }},
      {"link to a folder", [&] { fs::create_directory_symlink(outside, lock_path()); }},
      {"empty folder", [&] { fs::create_directory(lock_path()); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(lock_path().c_str(), 0600), 0); }},
      {"file of another user",
       [&] {
         std::ofstream(lock_path()) << "";
         ASSERT_EQ(::chown(lock_path().c_str(), 65534, 65534), 0);
       },
       true},
      {"second name of a file of ours", [&] { fs::create_hard_link(target, lock_path()); }},
      {"file of ours open to others",
       [&] {
         std::ofstream(lock_path()) << "";
         ASSERT_EQ(::chmod(lock_path().c_str(), 0666), 0);
       }},
  };
  for (const auto& p : plants) {
    SCOPED_TRACE(p.what);
    if (p.needs_root && ::geteuid() != 0) continue;
    p.plant();
    CapturedStderr err;
    auto first = become_primary();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(become_primary(), nullptr);  // guarded
    // Replacing the planted entry must write nothing to stderr.
    EXPECT_EQ(err.text(), "");
    struct stat st {};
    ASSERT_EQ(::lstat(lock_path().c_str(), &st), 0);
    // Whatever was planted, the lock path ends up a regular file owned by us with mode 0600.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    expect_good_notice_handled();
    first.reset();
    // Removed so the next plant starts from an empty path.
    fs::remove(lock_path());
    std::ifstream in(target);
    // The file behind the links keeps its content, its mode 0644 and a single link. The dangling
    // link's target must not have been created.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jangan diubah");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_FALSE(fs::exists(outside / "baru"));
  }
}

// In each of 20 rounds, eight processes race to take a dangling link at the lock path; exactly one
// of them must become primary.
TEST_F(InstanceTransport, CopiesStartingTogetherAtAPlantedLinkLeaveOneRunning) {
  constexpr int kRounds = 20;
  constexpr int kCopies = 8;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(lock_path());
    fs::create_symlink(fs::path(dir_) / "tidak-ada", lock_path());
    // verdicts carries one byte from each child. hold keeps every child alive until all have
    // answered, and go releases them all at once when its write end closes.
    int verdicts[2], hold[2], go[2];
    ASSERT_EQ(::pipe(verdicts), 0);
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(verdicts[0]);
        ::close(hold[1]);
        ::close(go[1]);
        char c;
        (void)::read(go[0], &c, 1);  // all start at once
        auto server = kerangka::platform::try_become_primary(id_, [](std::uint64_t, std::vector<std::uint8_t>) {});
        const char verdict = server ? 'y' : 'n';
        (void)::write(verdicts[1], &verdict, 1);
        (void)::read(hold[0], &c, 1);  // keep the lock until the round ends
        ::_exit(0);
      }
      children.push_back(child);
    }
    ::close(verdicts[1]);
    ::close(hold[0]);
    ::close(go[0]);
    ::close(go[1]);  // go
    int running = 0;
    // Each child holds its server until hold closes, so no child can pick up a lock freed by an
    // earlier one within the same round.
    for (int i = 0; i < kCopies; ++i) {
      char verdict = 0;
      ASSERT_EQ(::read(verdicts[0], &verdict, 1), 1);
      running += verdict == 'y' ? 1 : 0;
    }
    ::close(hold[1]);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    ::close(verdicts[0]);
    // Also fails if none ran, that is, if the planted link defeated every copy.
    EXPECT_EQ(running, 1) << "round " << round;
  }
}

// Runs try_become_primary in a child after `setup`; returns whether it got
// a server (the program runs) and what it wrote to standard error.
std::pair<bool, std::string> primary_in_child(const std::string& id, const std::function<bool()>& setup) {
  // setup runs in the child, so namespace, mount and environment changes stay there. stderr is
  // redirected only after setup, to an unlinked temp file that the parent reads once the child has
  // exited.
  int out[2];
  if (::pipe(out) != 0) return {false, "no pipe"};
  char tmpl[] = "/tmp/kerangka-stderr-XXXXXX";
  const int err = ::mkstemp(tmpl);
  ::unlink(tmpl);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // 'e' marks a failed setup; try_become_primary is then never called.
    char verdict = 'e';
    if (setup()) {
      ::dup2(err, 2);
      auto server = kerangka::platform::try_become_primary(id, [](std::uint64_t, std::vector<std::uint8_t>) {});
      verdict = server ? 'y' : 'n';
    }
    (void)::write(out[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(out[1]);
  char verdict = 0;
  const bool got = ::read(out[0], &verdict, 1) == 1;
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  std::string text;
  char buffer[4096];
  ::lseek(err, 0, SEEK_SET);
  // The child shared this descriptor and its file offset, so the parent seeks back to 0 before
  // reading.
  for (ssize_t n; (n = ::read(err, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(err);
  EXPECT_TRUE(got && verdict != 'e') << "the set-up failed";
  return {verdict == 'y', text};
}

TEST_F(InstanceTransport, WithoutAGuardToHaveItRunsAndSaysSoInOneLine) {
  struct Case {
    const char* what;
    std::function<bool()> setup;  // in the child
    std::string identifier;
    const char* reason;
    bool needs_root = false;
  };
  const std::string id = id_;
  const std::string lock = lock_path();
  const std::vector<Case> cases = {
      {"no private folder",
       [] {
         // A /tmp of its own, where the per-user folder is open to others,
         // and a runtime folder that is not private either.
         const std::string fallback = "/tmp/kerangka-" + std::to_string(::geteuid());
         // Needs root. Builds a private mount namespace with its own tmpfs /tmp, makes the
         // per-user fallback 0777, and points XDG_RUNTIME_DIR at the world-writable /tmp.
         return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("kosong", "/tmp", "tmpfs", 0, "mode=1777") == 0 && ::mkdir(fallback.c_str(), 0777) == 0 &&
                ::chmod(fallback.c_str(), 0777) == 0 && ::setenv("XDG_RUNTIME_DIR", "/tmp", 1) == 0;
       },
       id, "no private folder for its lock", true},
      {"a folder with files at the lock path",
       [lock] {
         // A non-empty folder at the lock path, which cannot be removed to make room for the lock
         // file.
         return ::mkdir(lock.c_str(), 0700) == 0 && ::close(::creat((lock + "/isi").c_str(), 0600)) == 0;
       },
       id, "is taken and cannot be freed", false},
      {"an identifier that cannot name a file", [] { return true; }, "a/b", "the identifier cannot name a file",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    // Without a guard the program still runs, so a server is expected in every case.
    const auto [runs, err] = primary_in_child(c.identifier, c.setup);
    EXPECT_TRUE(runs);
    const std::string head = "kerangka: running without the single-instance guard: ";
    // The warning must start with this head, name the reason, and be exactly one line ending in a
    // newline.
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
  }
}

// ---- Peers that misbehave ---------------------------------------------------------

class MisbehavingPeer : public InstanceTransport {
 protected:
  // Every test starts with a running server and a 20 ms timer that counts ticks, so a stalled loop
  // shows up as missing ticks.
  void SetUp() override {
    InstanceTransport::SetUp();
    server_ = become_primary();
    ASSERT_NE(server_, nullptr);
    ticker_ = g_timeout_add(20, &MisbehavingPeer::tick, &ticks_);
  }
  void TearDown() override {
    // The timer source is removed before the server is dropped and the base teardown drains the
    // loop.
    g_source_remove(ticker_);
    server_.reset();
    InstanceTransport::TearDown();
  }
  static gboolean tick(gpointer data) {
    ++*static_cast<int*>(data);
    return G_SOURCE_CONTINUE;
  }

  // The loop keeps turning: the timer fires and a good notice is handled.
  void expect_loop_responsive() {
    const int before = ticks_;
    // Three more ticks within 2 s, against roughly 60 ms of timer time.
    EXPECT_TRUE(pump_until([&] { return ticks_ >= before + 3; }, 2s));
    expect_good_notice_handled();
  }

  std::unique_ptr<kerangka::platform::InstanceServer> server_;
  guint ticker_ = 0;
  int ticks_ = 0;
};

TEST_F(MisbehavingPeer, HugeClaimedLengthIsDroppedAtOnce) {
  // The largest 32-bit length and one byte over the 1 << 20 payload limit must both be refused
  // from the header alone.
  for (std::uint32_t length : {0xFFFF'FFFFu, (1u << 20) + 1}) {
    const int fd = raw_connect();
    const auto h = header(1543, length);
    ASSERT_EQ(::send(fd, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
    EXPECT_TRUE(closed_by_server(fd, 2s)) << length;
    ::close(fd);
  }
  EXPECT_TRUE(received_.empty());
  expect_loop_responsive();
}

TEST_F(MisbehavingPeer, TruncatedNoticeIsDropped) {
  const int fd = raw_connect();
  // The header claims 100 bytes, but only 10 follow before the close; nothing partial may be
  // delivered.
  auto message = header(1543, 100);
  message.insert(message.end(), 10, 'x');
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ::close(fd);
  // The condition never holds, so this just runs the loop for the full 200 ms.
  pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(received_.empty());
  expect_loop_responsive();
}

TEST_F(MisbehavingPeer, HalfAHeaderThenSilenceIsDropped) {
  const int fd = raw_connect();
  const auto h = header(1543, 4);
  // Sends 5 of the 12 header bytes, then shuts the write side. The server must close the
  // connection rather than wait for the rest.
  ASSERT_EQ(::send(fd, h.data(), 5, MSG_NOSIGNAL), 5);
  ::shutdown(fd, SHUT_WR);
  EXPECT_TRUE(closed_by_server(fd, 2s));
  ::close(fd);
  EXPECT_TRUE(received_.empty());
  expect_loop_responsive();
}

TEST_F(MisbehavingPeer, BytesAfterTheNoticeAreNotRead) {
  const int fd = raw_connect();
  auto message = header(1542, 3);
  // The header claims 3 bytes, so only "a|b" is the notice. The range-for sends the 8 visible
  // characters and no terminating NUL.
  for (char c : std::string("a|bEXTRA")) message.push_back(static_cast<std::uint8_t>(c));
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ASSERT_TRUE(pump_until([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0].kind, 1542u);
  EXPECT_EQ(received_[0].payload, bytes("a|b"));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char answer = 0;
  // After handling the notice, the server answers with one byte of value 1.
  EXPECT_TRUE(pump_until([&] { return ::recv(fd, &answer, 1, 0) == 1; }, 2s));
  EXPECT_EQ(answer, 1);
  ::close(fd);
}

TEST_F(MisbehavingPeer, SilentAndNeverEndingPeersDoNotBlockTheLoopAndAreDroppedAfterTheirTime) {
  // silent sends nothing. endless sends a header claiming 1000 bytes, then one more byte per
  // round, and never finishes.
  const int silent = raw_connect();
  const int endless = raw_connect();
  auto start = header(1543, 1000);
  start.push_back('/');
  ASSERT_EQ(::send(endless, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
  for (int i = 0; i < 3; ++i) {
    expect_loop_responsive();
    const char more = 'x';
    ASSERT_EQ(::send(endless, &more, 1, MSG_NOSIGNAL), 1);
  }
  // Each connection has 10 s for its notice, however it trickles in.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_by_server(silent, 12s));
  EXPECT_TRUE(closed_by_server(endless, 2s));
  // began is taken about three responsive checks after the connects, so the lower bound is 8 s
  // rather than 10.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 8s);
  ::close(silent);
  ::close(endless);
  // These three come from expect_loop_responsive in the loop; the final check comes after this
  // count.
  EXPECT_EQ(received_.size(), 3u);  // only the good ones
  expect_loop_responsive();
}

TEST_F(MisbehavingPeer, ManyIdleConnectionsAreBoundedAndTheServerLives) {
  std::vector<int> fds;
  // 64 idle connections, of which the check below lets up to 32 stay open.
  for (int i = 0; i < 64; ++i) fds.push_back(raw_connect());
  pump_until([] { return false; }, 200ms);
  int closed = 0;
  // With a 0 ms limit, each check is a single non-blocking read.
  for (int fd : fds) closed += closed_by_server(fd, 0ms) ? 1 : 0;
  EXPECT_GE(closed, 64 - 32);  // those beyond the bound are turned away
  for (int fd : fds) ::close(fd);
  pump_until([] { return false; }, 100ms);
  expect_loop_responsive();
}

TEST_F(MisbehavingPeer, PeersHoldingEverySlotDoNotKeepARealNoticeOut) {
  // Silent peers, and peers stalled after half a header, in every slot and
  // more: a second start still brings its notice in.
  for (int half_header : {0, 1}) {
    SCOPED_TRACE(half_header ? "stalled" : "silent");
    std::vector<int> fds;
    // 40 peers, more than the 32 that the idle-connection test allows to stay open.
    for (int i = 0; i < 40; ++i) {
      fds.push_back(raw_connect());
      if (half_header) {
        const auto h = header(1543, 4);
        ASSERT_EQ(::send(fds.back(), h.data(), 5, MSG_NOSIGNAL), 5);
      }
    }
    pump_until([] { return false; }, 200ms);
    // Two good notices must both get through while all these peers hold their connections.
    expect_good_notice_handled();
    expect_good_notice_handled();
    for (int fd : fds) ::close(fd);
    pump_until([] { return false; }, 100ms);
  }
  // Two good notices per round, over two rounds.
  EXPECT_EQ(received_.size(), 4u);  // only the good ones
}

TEST_F(MisbehavingPeer, APeerOfAnotherUserIsTurnedAway) {
  // Root is needed to switch the child to uid and gid 65534.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the way for the other user; the running copy still checks the peer.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  // With the folder at 0711 and the socket at 0666, the other user can connect by path, so any
  // refusal must come from the server checking the peer.
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(result[0]);
    char verdict = 'e';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = socket_path();
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const auto message = header(1543, 0);
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char answer;
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        // Verdict codes: 'a' means an answer came, 'c' closed or reset, 't' the 5 s receive
        // timeout passed, 'x' connect failed, and 'e' the user switch failed.
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        // Closed, or reset because the notice was never read.
        verdict = n == 1 ? 'a' : (n == 0 || errno == ECONNRESET) ? 'c' : 't';
      } else {
        verdict = 'x';
      }
    }
    (void)::write(result[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  ::fcntl(result[0], F_SETFL, O_NONBLOCK);
  char verdict = 0;
  // The pipe is polled without blocking while the loop runs, so the server can handle the child's
  // connection in the meantime.
  EXPECT_TRUE(pump_until([&] { return ::read(result[0], &verdict, 1) == 1; }, 8s));
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'c');  // closed without an answer
  // The refused notice must never reach the callback.
  EXPECT_TRUE(received_.empty());
  ::chmod(dir_.c_str(), 0700);
  expect_loop_responsive();
}

}  // namespace
