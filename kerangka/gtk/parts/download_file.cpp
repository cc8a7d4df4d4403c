#include "download_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "download_name.hpp"
#include "kerangka/backend.hpp"

namespace kerangka::gtk {

namespace {

// Tries for a free private-folder name, and for a free final name. Each
// try costs one system call; a folder that holds ten thousand copies of
// one name is not worth more.
constexpr int kFolderTries = 100;
constexpr unsigned kNameTries = 10'000;

std::string os_error_text(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);  // GNU variant
  return text;
}

Error io_error(const std::string& what, int code) { return make_error(ErrorKind::Io, what + ": " + os_error_text(code)); }

// ".kerangka-download-" and twelve random letters or digits.
std::string private_folder_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 12> random{};
  platform::random_bytes(random);
  std::string name = ".kerangka-download-";
  for (std::uint8_t byte : random) name.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  return name;
}

// Moves `from` in `from_dir` to `to` in `to_dir` unless `to` exists (as
// anything, a dangling link included). Returns 0 or an errno value; EEXIST
// when the name is taken.
int move_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a new link never replaces either.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  ::unlinkat(from_dir, from, 0);
  return 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<DownloadFile> DownloadFile::begin(const std::string& folder, const std::string& name) {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return io_error("the download folder cannot be opened", errno);
  for (int attempt = 0; attempt < kFolderTries; ++attempt) {
    std::string own_name = private_folder_name();
    if (::mkdirat(folder_fd.get(), own_name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return io_error("no folder can be made in the download folder", errno);
    }
    UniqueFd own(::openat(folder_fd.get(), own_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!own || ::fstat(own.get(), &st) != 0 || st.st_uid != ::geteuid()) {
      return make_error(ErrorKind::Io, "the download's own folder was taken away");
    }
    ::fchmod(own.get(), 0700);  // whatever the umask left
    return DownloadFile(std::move(folder_fd), folder, std::move(own), std::move(own_name), name);
  }
  return make_error(ErrorKind::Io, "no free name for the download's own folder");
}

DownloadFile::DownloadFile(UniqueFd folder, std::string folder_path, UniqueFd own, std::string own_name,
                           std::string wanted)
    : folder_(std::move(folder)),
      folder_path_(std::move(folder_path)),
      own_(std::move(own)),
      own_name_(std::move(own_name)),
      wanted_(std::move(wanted)),
      name_(detail::numbered_file_name(wanted_, 0)) {}

DownloadFile::~DownloadFile() { discard(); }

std::string DownloadFile::part_path() const {
  std::string path = folder_path_;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + own_name_ + "/" + kPartName;
}

Result<std::string> DownloadFile::finish() {
  if (!own_) return make_error(ErrorKind::Io, "the download was already saved or discarded");
  struct stat st {};
  if (::fstatat(own_.get(), kPartName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    discard();
    return make_error(ErrorKind::Io, "the finished download left no file");
  }
  for (unsigned n = 0; n < kNameTries; ++n) {
    const std::string candidate = detail::numbered_file_name(wanted_, n);
    const int error = move_without_replacing(own_.get(), kPartName, folder_.get(), candidate.c_str());
    if (error == EEXIST) continue;
    if (error != 0) {
      discard();
      return io_error("the download could not be moved into the download folder", error);
    }
    discard();  // the private folder, now empty
    return candidate;
  }
  discard();
  return make_error(ErrorKind::Io, "no free name in the download folder");
}

void DownloadFile::discard() {
  if (!own_) return;
  // Empty the private folder: the engine's files, and nothing deeper.
  if (DIR* listing = ::fdopendir(::dup(own_.get()))) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      if (::unlinkat(own_.get(), entry_name.c_str(), 0) != 0 && errno == EISDIR) {
        ::unlinkat(own_.get(), entry_name.c_str(), AT_REMOVEDIR);
      }
    }
    ::closedir(listing);
  }
  // Remove it by name only while the name is still this folder.
  struct stat own_st {};
  struct stat named {};
  if (::fstat(own_.get(), &own_st) == 0 &&
      ::fstatat(folder_.get(), own_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(own_st, named)) {
    ::unlinkat(folder_.get(), own_name_.c_str(), AT_REMOVEDIR);
  }
  own_.reset();
}

}  // namespace kerangka::gtk
