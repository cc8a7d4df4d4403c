/*
 * Finds the user's home and XDG base folders, first from the environment and then from the
 * password database, and makes the program's private folders and files in them. The pick_
 * functions hold the rules on given strings, and user_home and user_base_dir feed them this
 * process's values. private_folder and private_file open what they make without following links,
 * then check kind, owner and mode on the open descriptor through check_owner, so every check is
 * made on the object actually opened.
 */
#include "user_folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glib.h>

#include "unique_fd.hpp"

namespace kerangka::gtk {

using platform::UniqueFd;

namespace {

// Empty is not absolute, so an unset or empty variable falls through like "relative/x".
bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Gives messages such as "\"/home/u/.cache/x\" is a symbolic link; refused".
Error refused(const std::string& path, const std::string& why) {
  return make_error(ErrorKind::Io, "\"" + path + "\" " + why);
}

Error os_error(const std::string& path, int code) {
  char buffer[256];
  return refused(path, std::string("cannot be used: ") + strerror_r(code, buffer, sizeof buffer));
}

// What is at `path` must be ours: the kind was checked by the caller.
Result<void> check_owner(int fd, const std::string& path, mode_t mode) {
  // The owner is checked before any chmod. All twelve mode bits are compared, so a 0755 or setgid
  // folder is narrowed to 0700, while one already at 0700 is left alone.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(path, errno);
  if (st.st_uid != ::geteuid()) return refused(path, "belongs to another user; refused");
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return os_error(path, errno);
  return ok();
}

std::string passwd_home() {
  // sysconf may give -1 when there is no fixed size, hence the 16384 fallback. On ERANGE the
  // buffer doubles until it reaches 1 MiB, and after that the error ends in an empty result. An
  // empty result is then not absolute for pick_home.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
  }
}

// Adds one slash only when needed: ("/a", "b") and ("/a/", "b") both give "/a/b", and ("", "b")
// gives "/b".
std::string join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path.append(name);
}

}  // namespace

std::optional<std::string> pick_home(std::string_view home_variable, std::string_view passwd_home) {
  if (absolute(home_variable)) return std::string(home_variable);
  if (absolute(passwd_home)) return std::string(passwd_home);
  return std::nullopt;
}

// For example, ("", "/home/u", ".cache") gives "/home/u/.cache". A relative variable is ignored
// just like an empty one.
std::optional<std::string> pick_base_dir(std::string_view variable, const std::optional<std::string>& home,
                                         std::string_view under_home) {
  if (absolute(variable)) return std::string(variable);
  if (!home) return std::nullopt;
  return join(*home, under_home);
}

std::optional<std::string> user_home() {
  const char* home = std::getenv("HOME");
  if (absolute(home ? home : "")) return std::string(home);
  return pick_home("", passwd_home());
}

std::optional<std::string> user_base_dir(const char* variable, std::string_view under_home) {
  const char* value = std::getenv(variable);
  if (absolute(value ? value : "")) return std::string(value);
  return pick_base_dir("", user_home(), under_home);
}

Result<std::string> private_folder(const std::string& base, const std::string& name) {
  const std::string path = join(base, name);
  // Missing parents are made with mode 0700, and existing ones are left as they are.
  if (g_mkdir_with_parents(base.c_str(), 0700) != 0) return os_error(base, errno);
  UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return os_error(base, errno);
  // EEXIST is accepted here because the openat below settles whether what exists is a usable
  // folder.
  if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return os_error(path, errno);
  UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    // Saved now because fstatat may overwrite errno.
    const int error = errno;
    struct stat st {};
    // Looks at the name without following it, only to turn the failure into a specific refusal.
    // Otherwise the open's own error is reported.
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return refused(path, "is a symbolic link; refused");
      if (!S_ISDIR(st.st_mode)) return refused(path, "is not a folder; refused");
    }
    return os_error(path, error);
  }
  if (auto owned = check_owner(folder.get(), path, 0700); !owned) return owned.error();
  return path;
}

Result<void> private_file(const std::string& folder, const std::string& name) {
  const std::string path = join(folder, name);
  // Non-blocking: a FIFO planted there must not stall the open.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last component is a link.
    if (errno == ELOOP) return refused(path, "is a symbolic link; refused");
    return os_error(path, errno);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_error(path, errno);
  if (!S_ISREG(st.st_mode)) return refused(path, "is not a regular file; refused");
  // A file made under a strict umask may lack bits, and this sets it to exactly 0600. An existing
  // file is never truncated, because O_TRUNC is absent.
  return check_owner(file.get(), path, 0600);
}

}  // namespace kerangka::gtk
