// The user's folders by the XDG rules, and the program's private folders and
// files in them, against planted links and loose modes.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "user_folders.hpp"

namespace {

namespace fs = std::filesystem;
using kerangka::gtk::pick_base_dir;
using kerangka::gtk::pick_home;
using kerangka::gtk::private_file;
using kerangka::gtk::private_folder;
using kerangka::gtk::user_base_dir;

// pick_home takes the HOME value and the home directory from the password database. HOME is used
// only when it starts with "/", so empty, relative, "~" and "./" values all fall back. The result
// is empty when neither value is absolute.
TEST(UserFolders, HomeIsAnAbsoluteHomeVariableElseThePasswordDatabases) {
  struct Case {
    const char* variable;
    const char* passwd;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/home/guru", "/home/lain", "/home/guru"},
      {"", "/home/lain", "/home/lain"},
      {"relatif", "/home/lain", "/home/lain"},
      {"~", "/home/lain", "/home/lain"},
      {"./home", "/home/lain", "/home/lain"},
      {"", "", std::nullopt},
      {"relatif", "juga-relatif", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_home(c.variable, c.passwd), c.expected) << '"' << c.variable << "\" \"" << c.passwd << '"';
  }
}

// pick_base_dir uses the variable only when it is absolute; otherwise it joins the home with the
// given suffix, with no doubled slash for a "/" home. With no home and no absolute variable there
// is no result.
TEST(UserFolders, BaseFolderIsAnAbsoluteVariableElseUnderTheHome) {
  struct Case {
    const char* variable;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/data", "/home/guru", "/data"},
      {"/data", std::nullopt, "/data"},
      {"", "/home/guru", "/home/guru/.local/share"},
      {"relatif", "/home/guru", "/home/guru/.local/share"},
      {"", "/", "/.local/share"},
      {"", std::nullopt, std::nullopt},
      {"relatif", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_base_dir(c.variable, c.home, ".local/share"), c.expected) << c.variable;
}

// Sets variables for one test and puts them back after it.
class Environment {
 public:
  // Saves the previous value, or its absence, before overwriting, so a name set twice is stored
  // twice.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, value, 1);
  }
  // Restores in reverse order, so for a name set several times the oldest saved value is written
  // last and wins; a name that did not exist before is removed rather than set to empty.
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // Pairs of variable name and its value before the first change, in the order they were set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// user_base_dir reads the real environment. An absolute XDG value is used as it is. A relative one
// is ignored in favour of the home, and while HOME is empty or relative the home comes from the
// password entry.
TEST(UserFolders, TheProcesssOwnEnvironmentFollowsTheRules) {
  // The expected fallback is read straight from the password database for the effective user id,
  // which is the entry the fallback must match.
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string passwd_home = entry->pw_dir;
  Environment env;
  env.set("XDG_DATA_HOME", "/data");
  env.set("XDG_CACHE_HOME", "relatif/cache");
  env.set("HOME", "");
  EXPECT_EQ(user_base_dir("XDG_DATA_HOME", ".local/share"), "/data");
  EXPECT_EQ(user_base_dir("XDG_CACHE_HOME", ".cache"), passwd_home + "/.cache");
  env.set("HOME", "rumah");
  EXPECT_EQ(user_base_dir("XDG_CACHE_HOME", ".cache"), passwd_home + "/.cache");
  env.set("HOME", "/home/guru");
  EXPECT_EQ(user_base_dir("XDG_CACHE_HOME", ".cache"), "/home/guru/.cache");
}

// Each test gets a fresh folder under /tmp, holding outside_ with mode 0755 as data that must stay
// untouched. The umask is fixed at 022 so the modes of created entries do not depend on the
// caller's umask; TearDown restores it and deletes everything.
class PrivatePlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the buffer must be writable and root_ is read
    // from it only after the call.
    char tmpl[] = "/tmp/kerangka-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    outside_ = root_ / "luar";
    fs::create_directory(outside_);
    ::chmod(outside_.c_str(), 0755);
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // lstat reports a symbolic link as itself rather than its target; the 07777 mask keeps
  // permission and special bits and drops the file type.
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  fs::path root_, outside_;
  mode_t old_umask_ = 0;
};

// Missing parents are created too, and every created level, not just the last, ends at 0700
// despite the 022 umask; the full path comes back as a string.
TEST_F(PrivatePlaces, AFolderIsMadeForTheUserAloneWithItsParents) {
  const fs::path base = root_ / "home" / ".local" / "share";
  auto made = private_folder(base, "id.test");
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(*made, (base / "id.test").string());
  EXPECT_EQ(mode_of(base / "id.test"), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(root_ / "home"), 0700u);
}

// An existing folder of the user's is set to 0700 from any mode, including the narrower 0500, and
// its contents stay.
TEST_F(PrivatePlaces, AnExistingFolderOfOursIsNarrowed) {
  for (mode_t mode : {0755u, 0777u, 0711u, 0500u, 0700u}) {
    const fs::path path = root_ / "id.test";
    fs::create_directory(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    std::ofstream(path / "isi") << "tetap";
    auto made = private_folder(root_, "id.test");
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(mode_of(path), 0700u) << std::oct << mode;
    EXPECT_TRUE(fs::exists(path / "isi"));
    fs::remove_all(path);
  }
}

// Each planted entry must give an error naming the problem, and for folders the path too. The
// unchanged outside mode, and the absent link target, show nothing was followed or created through
// a link.
TEST_F(PrivatePlaces, WhatIsNotAFolderOrFileOfOursIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* error;
  };
  const fs::path outside_file = outside_ / "berkas";
  std::ofstream(outside_file) << "milik orang";
  ::chmod(outside_file.c_str(), 0644);
  const std::vector<Case> folder_cases = {
      {"link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(outside_, p); }, "symbolic link"},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(outside_ / "baru", p); }, "symbolic link"},
      {"file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "not a folder"},
  };
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = root_ / "id.test";
    c.plant(path);
    auto made = private_folder(root_, "id.test");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find(c.error), std::string::npos) << made.error().message;
    EXPECT_NE(made.error().message.find(path.string()), std::string::npos) << made.error().message;
    EXPECT_EQ(mode_of(outside_), 0755u);
    EXPECT_FALSE(fs::exists(outside_ / "baru"));
    fs::remove(path);
  }
  const std::vector<Case> file_cases = {
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(outside_file, p); }, "symbolic link"},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(outside_ / "baru", p); }, "symbolic link"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "cannot be used"},
  };
  // The same checks run through private_file; a folder where the file should be gives "cannot be
  // used".
  for (const auto& c : file_cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = root_ / "cookies.sqlite";
    c.plant(path);
    auto made = private_file(root_, "cookies.sqlite");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find(c.error), std::string::npos) << made.error().message;
    EXPECT_EQ(mode_of(outside_file), 0644u);
    EXPECT_FALSE(fs::exists(outside_ / "baru"));
    fs::remove(path);
  }
}

// With umask 0 a new file still comes out 0600 and empty, so its mode cannot come from the umask
// alone; an existing 0644 file is narrowed and keeps its content.
TEST_F(PrivatePlaces, AFileIsMadeEmptyForTheUserAloneOrNarrowed) {
  ::umask(0);
  ASSERT_TRUE(private_file(root_, "cookies.sqlite").ok());
  EXPECT_EQ(mode_of(root_ / "cookies.sqlite"), 0600u);
  EXPECT_EQ(fs::file_size(root_ / "cookies.sqlite"), 0u);

  std::ofstream(root_ / "lama.sqlite") << "isi lama";
  ASSERT_EQ(::chmod((root_ / "lama.sqlite").c_str(), 0644), 0);
  ASSERT_TRUE(private_file(root_, "lama.sqlite").ok());
  EXPECT_EQ(mode_of(root_ / "lama.sqlite"), 0600u);
  std::ifstream in(root_ / "lama.sqlite");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "isi lama");
}

// Giving an entry to another owner needs root, so the test is skipped otherwise. A folder and a
// file owned by another user id must both be refused with a message saying so.
TEST_F(PrivatePlaces, WhatBelongsToAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path folder = root_ / "id.test";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto made = private_folder(root_, "id.test");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("another user"), std::string::npos) << made.error().message;

  std::ofstream(root_ / "cookies.sqlite") << "";
  ASSERT_EQ(::chown((root_ / "cookies.sqlite").c_str(), 65534, 65534), 0);
  auto file = private_file(root_, "cookies.sqlite");
  ASSERT_FALSE(file.ok());
  EXPECT_NE(file.error().message.find("another user"), std::string::npos) << file.error().message;
}

}  // namespace
