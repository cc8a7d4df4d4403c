// Single instance on Linux: a lock file and a Unix-domain socket, both named
// from the application identifier ("<identifier>-sim", "<identifier>-sic"),
// in $XDG_RUNTIME_DIR or a private per-user folder.
//
// The lock is an flock(2) on the lock file, so it dies with the process that
// holds it, however that process ends; a socket file left behind by a killed
// copy is unlinked and bound anew by the next running copy, which does so only
// while it holds the lock.
//
// Wire format of a notice: an 8-byte little-endian kind, a 4-byte
// little-endian payload length, the payload. The running copy answers one
// byte once the notice has been handled.
//
// The socket is reachable by any local process of the same user, so the
// running copy checks the peer's uid, bounds the size of a notice, the time
// it may take to arrive and the number of notices in flight (the peer silent
// the longest gives way to a new one), and reads without blocking on the
// main loop, so a peer that misbehaves costs it nothing but the connection.
//
// A copy that finds no private folder, or no lock it can take, runs without
// the guard rather than not at all, and says so on standard error.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "kerangka/backend.hpp"
#include "unique_fd.hpp"

namespace kerangka::platform {

namespace {

constexpr std::size_t kMaxPayload = std::size_t{1} << 20;  // 1 MiB
constexpr guint kNoticeTimeMs = 10'000;                      // from accept to the last byte
constexpr std::size_t kMaxPending = 32;                      // notices being read at once
constexpr int kBacklog = 16;
constexpr std::size_t kHeaderSize = 12;

// A GSource we attached and must detach.
struct SourceDeleter {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using Source = std::unique_ptr<GSource, SourceDeleter>;

// A folder only this user can enter: a real folder (no symlink), owned by
// the effective user, mode exactly 0700.
bool is_private_dir(const std::string& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// $XDG_RUNTIME_DIR when it is usable, else /tmp/kerangka-<uid>, made on
// demand when `create` is set. Nothing when neither is private to the user:
// a folder that someone else owns or can enter is never used.
std::optional<std::string> runtime_dir(bool create) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    if (is_private_dir(xdg, true)) return std::string(xdg);
  }
  std::string fallback = "/tmp/kerangka-" + std::to_string(::geteuid());
  if (create && ::mkdir(fallback.c_str(), 0700) == 0) {
    ::chmod(fallback.c_str(), 0700);  // the umask may have taken bits away
  }
  if (is_private_dir(fallback, false)) return fallback;
  return std::nullopt;
}

bool usable_identifier(const std::string& identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) return false;
  return cred.uid == ::geteuid();
}

struct Paths {
  std::string dir;
  std::string lock;
  std::string socket;
};

Result<Paths> paths_for(const std::string& identifier, bool create_dir) {
  if (!usable_identifier(identifier)) return make_error(ErrorKind::Io, "the identifier cannot name a file");
  auto dir = runtime_dir(create_dir);
  if (!dir) {
    return make_error(ErrorKind::Io, "no private folder for its lock ($XDG_RUNTIME_DIR and /tmp/kerangka-" +
                                std::to_string(::geteuid()) + " are missing or open to others)");
  }
  Paths paths{*dir, *dir + "/" + identifier + "-sim", *dir + "/" + identifier + "-sic"};
  if (!socket_address(paths.socket)) return make_error(ErrorKind::Io, "the socket path is too long");
  return paths;
}

std::string os_error_text(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);  // the GNU variant
}

// ---- The lock ------------------------------------------------------------------
//
// The lock file must be a regular file of this user's. Anything else at its
// path (a planted link, a folder, a FIFO, a file of another user) is
// removed and the file made anew, so that a planted entry can never make a
// copy run unguarded. Only one starting copy at a time inspects and repairs
// the path (an flock on the private folder), so that one copy never removes
// the lock file another has just made; and a copy that got its lock checks
// that the path still names the file it locked.

constexpr int kLockTries = 8;
constexpr int kFolderLockTries = 200;  // 5 ms apart: about a second
constexpr int kLockFileFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A second name of another file (a hard link) is not ours either: its mode
// is not ours to change.
bool is_own_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Holds the private folder's flock while the lock path is repaired. A
// folder lock held for longer than a second by someone else is not waited
// for: the repair then goes ahead on its own.
UniqueFd lock_folder(const std::string& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return {};
  for (int attempt = 0; attempt < kFolderLockTries; ++attempt) {
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) return folder;
    if (errno != EWOULDBLOCK && errno != EINTR) return {};
    ::usleep(5'000);
  }
  return {};
}

// Makes the path a new, empty lock file unless a regular file of ours is
// there already (made meanwhile by another starting copy).
Result<void> repair_lock_path(const Paths& paths) {
  const UniqueFd guard = lock_folder(paths.dir);
  struct stat st {};
  if (::lstat(paths.lock.c_str(), &st) == 0) {
    if (is_own_regular_file(st)) return ok();
    if (::unlink(paths.lock.c_str()) != 0) {
      int error = errno;
      if (error == EISDIR && ::rmdir(paths.lock.c_str()) == 0) error = 0;  // an empty folder
      if (error != 0 && error != ENOENT) {
        return make_error(ErrorKind::Io, "the lock path " + paths.lock + " is taken and cannot be freed: " +
                                    os_error_text(error));
      }
    }
  } else if (errno != ENOENT) {
    return make_error(ErrorKind::Io, "the lock path " + paths.lock + " cannot be read: " + os_error_text(errno));
  }
  UniqueFd made(::open(paths.lock.c_str(), kLockFileFlags | O_CREAT | O_EXCL, 0600));
  if (!made && errno != EEXIST) {
    return make_error(ErrorKind::Io, "the lock file " + paths.lock + " cannot be made: " + os_error_text(errno));
  }
  return ok();
}

struct LockAttempt {
  UniqueFd held;            // the lock, when this copy holds it
  bool busy = false;  // another copy holds it
};

Result<LockAttempt> take_lock(const Paths& paths) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    UniqueFd lock(::open(paths.lock.c_str(), kLockFileFlags));
    struct stat st {};
    if (!lock || ::fstat(lock.get(), &st) != 0 || !is_own_regular_file(st)) {
      if (auto repaired = repair_lock_path(paths); !repaired) return repaired.error();
      continue;
    }
    int locked;
    do {
      locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return LockAttempt{{}, true};
      return make_error(ErrorKind::Io, "the lock file " + paths.lock + " cannot be locked: " + os_error_text(errno));
    }
    // The path may have been repaired between the open and the lock: only
    // the file it names now counts.
    struct stat named {};
    if (::lstat(paths.lock.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
      continue;
    }
    if ((st.st_mode & 07777) != 0600) ::fchmod(lock.get(), 0600);
    return LockAttempt{std::move(lock), false};
  }
  return make_error(ErrorKind::Io, "the lock file " + paths.lock + " keeps being replaced");
}

void report_unguarded(const std::string& why) {
  const std::string line = "kerangka: running without the single-instance guard: " + why + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---- Running copy ------------------------------------------------------------

class Listener;

// One notice being read from one peer.
struct Connection {
  Listener* owner = nullptr;
  UniqueFd fd;
  Source io;
  Source timer;
  gint64 last_heard = 0;  // monotonic time of the accept or the last bytes read
  std::array<std::uint8_t, kHeaderSize> header{};
  std::size_t header_read = 0;
  std::uint64_t kind = 0;
  std::size_t length = 0;
  std::vector<std::uint8_t> payload;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(NoticeHandler handler, UniqueFd lock, UniqueFd listening, std::string socket_path)
      : handler_(std::move(handler)),
        lock_(std::move(lock)),
        listening_(std::move(listening)),
        socket_path_(std::move(socket_path)),
        context_(g_main_context_ref_thread_default()) {}

  ~Listener() {
    shutdown();
    g_main_context_unref(context_);
  }

  void start() {
    if (!listening_) return;
    accept_source_.reset(g_unix_fd_source_new(listening_.get(), G_IO_IN));
    g_source_set_callback(accept_source_.get(), G_SOURCE_FUNC(&Listener::on_acceptable), this, nullptr);
    g_source_attach(accept_source_.get(), context_);
  }

  // Stops listening, drops every notice not yet handled, removes the socket
  // file and only then releases the lock, so the file never belongs to the
  // next running copy when it is removed.
  void shutdown() {
    if (closed_) return;
    closed_ = true;
    accept_source_.reset();
    connections_.clear();
    ready_.clear();
    if (listening_) {
      ::unlink(socket_path_.c_str());
      listening_.reset();
    }
    lock_.reset();
  }

 private:
  static gboolean on_acceptable(gint, GIOCondition, gpointer data) {
    static_cast<Listener*>(data)->accept_all();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->read_from(connection);
    // read_from destroys this source once the connection is done with; a
    // source that is still attached keeps being watched.
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->drop(connection);
    return G_SOURCE_REMOVE;
  }

  // Every peer is accepted. A second start sends its whole notice at once,
  // so most notices are complete by now and are read at once, needing no
  // slot; when the slots are all taken, the peer that has been silent the
  // longest makes room, so that peers which connect and say nothing can
  // never keep a real notice out.
  void accept_all() {
    const auto keep_alive = shared_from_this();  // a notice's handler may end this listener
    while (!closed_) {
      UniqueFd peer(::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!peer) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: try again on the next wake-up
      }
      if (!peer_is_same_user(peer.get())) continue;  // closes it
      auto connection = std::make_unique<Connection>();
      connection->owner = this;
      connection->fd = std::move(peer);
      connection->last_heard = g_get_monotonic_time();
      const auto events = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
      connection->io.reset(g_unix_fd_source_new(connection->fd.get(), events));
      g_source_set_callback(connection->io.get(), G_SOURCE_FUNC(&Listener::on_readable), connection.get(),
                            nullptr);
      g_source_attach(connection->io.get(), context_);
      connection->timer.reset(g_timeout_source_new(kNoticeTimeMs));
      g_source_set_callback(connection->timer.get(), &Listener::on_timeout, connection.get(), nullptr);
      g_source_attach(connection->timer.get(), context_);
      Connection* added = connection.get();
      connections_.push_back(std::move(connection));
      read_from(added);
      while (connections_.size() > kMaxPending) drop(longest_silent());
    }
  }

  // The first of the connections that were heard from least recently: the
  // newest one comes last and so goes last.
  Connection* longest_silent() const {
    Connection* found = connections_.front().get();
    for (const auto& c : connections_) {
      if (c->last_heard < found->last_heard) found = c.get();
    }
    return found;
  }

  std::unique_ptr<Connection> take(Connection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->get() == connection) {
        std::unique_ptr<Connection> taken = std::move(*it);
        connections_.erase(it);
        return taken;
      }
    }
    return nullptr;
  }

  // Ends a connection that broke a bound or broke off; its sources go with it.
  void drop(Connection* connection) { take(connection); }

  void read_from(Connection* c) {
    std::array<std::uint8_t, 64 * 1024> chunk{};
    for (;;) {
      std::size_t want;
      if (c->header_read < kHeaderSize) {
        want = kHeaderSize - c->header_read;
      } else {
        want = c->length - c->payload.size();
        if (want == 0) break;
      }
      const ssize_t got = ::recv(c->fd.get(), chunk.data(), std::min(want, chunk.size()), MSG_DONTWAIT);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        return drop(c);
      }
      if (got == 0) return drop(c);  // ended before the notice was complete
      c->last_heard = g_get_monotonic_time();
      const auto n = static_cast<std::size_t>(got);
      if (c->header_read < kHeaderSize) {
        std::memcpy(c->header.data() + c->header_read, chunk.data(), n);
        c->header_read += n;
        if (c->header_read == kHeaderSize) {
          c->kind = 0;
          for (std::size_t i = 8; i-- > 0;) c->kind = (c->kind << 8) | c->header[i];
          std::uint32_t length = 0;
          for (std::size_t i = 12; i-- > 8;) length = (length << 8) | c->header[i];
          if (length > kMaxPayload) return drop(c);
          c->length = length;
          c->payload.reserve(std::min(c->length, chunk.size()));
        }
      } else {
        c->payload.insert(c->payload.end(), chunk.begin(), chunk.begin() + got);
      }
    }
    // Complete: stop watching the peer and queue the notice. Bytes after the
    // notice are never read.
    std::unique_ptr<Connection> done = take(c);
    done->io.reset();
    done->timer.reset();
    ready_.push_back(std::move(done));
    deliver();
  }

  // Hands queued notices to the handler one at a time. A notice completed
  // while the handler runs (a nested loop) waits in the queue.
  void deliver() {
    if (delivering_) return;
    const auto keep_alive = shared_from_this();
    delivering_ = true;
    while (!closed_ && !ready_.empty()) {
      std::unique_ptr<Connection> notice = std::move(ready_.front());
      ready_.pop_front();
      NoticeHandler handler = handler_;  // the handler may end this listener
      try {
        handler(notice->kind, std::move(notice->payload));
      } catch (...) {
        // A failing handler must not unwind through the main loop; the
        // sender is answered all the same.
      }
      const std::uint8_t handled = 1;
      (void)::send(notice->fd.get(), &handled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    delivering_ = false;
  }

  NoticeHandler handler_;
  UniqueFd lock_;
  UniqueFd listening_;
  std::string socket_path_;
  GMainContext* context_;
  Source accept_source_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<std::unique_ptr<Connection>> ready_;
  bool delivering_ = false;
  bool closed_ = false;
};

class SocketInstanceServer final : public InstanceServer {
 public:
  explicit SocketInstanceServer(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  ~SocketInstanceServer() override {
    if (listener_) listener_->shutdown();
  }

 private:
  std::shared_ptr<Listener> listener_;
};

UniqueFd listen_at(const std::string& path) {
  const auto address = socket_address(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || !address) return {};
  ::unlink(path.c_str());  // left by a copy that did not end in order
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return {};
  // The folder is private already; the socket file is the user's alone too.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    return {};
  }
  return fd;
}

// ---- Second copy ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  // Rounded up, so that a wait never ends before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<InstanceServer> try_become_primary(const std::string& identifier, NoticeHandler on_notice) {
  // Without a private place for the lock, or a lock to take, this copy runs
  // on its own rather than refuse to start (nobody else's folder is ever
  // trusted, and nobody else may keep the program from starting), and says so.
  const auto paths = paths_for(identifier, true);
  if (!paths) {
    report_unguarded(paths.error().message);
    return std::make_unique<SocketInstanceServer>(nullptr);
  }
  auto lock = take_lock(*paths);
  if (!lock) {
    report_unguarded(lock.error().message);
    return std::make_unique<SocketInstanceServer>(nullptr);
  }
  if (lock->busy) return nullptr;  // a copy runs

  // Holding the lock, this copy is the running one even when it cannot
  // listen: later copies then find no socket and give up after their tries.
  UniqueFd listening = listen_at(paths->socket);
  if (!listening) {
    const std::string line = "kerangka: the single-instance socket " + paths->socket +
                             " cannot be opened: " + os_error_text(errno) +
                             "; a second start will not bring this window forward\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  auto listener = std::make_shared<Listener>(std::move(on_notice), std::move(lock->held), std::move(listening),
                                             paths->socket);
  listener->start();
  return std::make_unique<SocketInstanceServer>(std::move(listener));
}

SendOutcome try_send_notice(const std::string& identifier, std::uint64_t kind,
                            std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto paths = paths_for(identifier, false);
  if (!paths) return SendOutcome::NotFound;
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) return SendOutcome::Failed;

  const auto address = socket_address(paths->socket);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return SendOutcome::Failed;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    // No socket yet, a stale one, or a full backlog: the running copy may
    // still be starting, so this counts as not found and is tried again.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR) {
      return SendOutcome::NotFound;
    }
    return SendOutcome::Failed;
  }
  if (!peer_is_same_user(fd.get())) return SendOutcome::Failed;

  std::vector<std::uint8_t> message(kHeaderSize + payload.size());
  for (std::size_t i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(kind >> (8 * i));
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (std::size_t i = 0; i < 4; ++i) message[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(payload.begin(), payload.end(), message.begin() + kHeaderSize);
  if (!send_all(fd.get(), message.data(), message.size(), deadline)) return SendOutcome::Failed;

  // The running copy answers once it has handled the notice.
  for (;;) {
    std::uint8_t handled = 0;
    const ssize_t got = ::recv(fd.get(), &handled, 1, MSG_DONTWAIT);
    if (got == 1) return SendOutcome::Sent;
    if (got == 0) return SendOutcome::Failed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SendOutcome::Failed;
    if (!wait_for(fd.get(), POLLIN, deadline)) return SendOutcome::Failed;
  }
}

}  // namespace kerangka::platform
