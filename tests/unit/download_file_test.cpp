// A download's file against a hostile download folder: whatever is planted
// at the names it wants is neither followed nor replaced, names taken while
// it downloads and downloads finishing together only push it on, and a
// download that is not saved leaves nothing behind.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download_file.hpp"

namespace {

namespace fs = std::filesystem;
using kerangka::gtk::DownloadFile;

// Reads the whole file as bytes. A missing or unreadable path gives an empty string, because the
// stream simply fails.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the entries directly in the folder as a set, so comparisons ignore order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp gives each test a fresh root holding the download folder Unduhan and a sibling luar
    // with target_ inside it. Checking target_'s content later shows that nothing was written
    // through a link out of the download folder.
    char tmpl[] = "/tmp/kerangka-downloads-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    folder_ = root_ / "Unduhan";
    outside_ = root_ / "luar";
    fs::create_directory(folder_);
    fs::create_directory(outside_);
    target_ = outside_ / "milik-pengguna.txt";
    write_file(target_, "jangan diubah");
  }
  void TearDown() override {
    // The error_code overload keeps teardown from throwing on filesystem errors, even when a test
    // left something behind that resists removal.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What the engine does: writes the part file where it is told.
  static void engine_writes(const DownloadFile& file, const std::string& content) {
    write_file(file.part_path(), content);
  }

  DownloadFile begin(const std::string& name) {
    // Wraps DownloadFile::begin for the download folder and moves the file out of the result.
    auto file = DownloadFile::begin(folder_, name);
    EXPECT_TRUE(file.ok()) << file.error().message;
    return std::move(*file);
  }

  fs::path root_, folder_, outside_, target_;
};

TEST_F(DownloadFileTest, TheEngineWritesIntoAPrivateFolderAndTheFileLandsUnderItsName) {
  auto file = begin("rapor.pdf");
  const fs::path part = file.part_path();
  // The part file sits in its own folder directly under the download folder. That folder must be a
  // real directory, not a link, with mode 0700 and a name starting with a dot.
  const fs::path own = part.parent_path();
  EXPECT_EQ(own.parent_path(), folder_);
  EXPECT_EQ(part.filename(), DownloadFile::kPartName);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(own.filename().string().front(), '.');  // out of sight while it lasts

  engine_writes(file, "%PDF rapor");
  // The leftover beside the part file must not survive finish: afterwards the download folder
  // holds only the saved name.
  write_file(part.string() + ".wkdownload", "sisa mesin");  // left by the engine
  auto saved = file.finish();
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(*saved, "rapor.pdf");
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"rapor.pdf"});
  EXPECT_EQ(read_file(folder_ / "rapor.pdf"), "%PDF rapor");
}

TEST_F(DownloadFileTest, WhatIsPlantedAtTheNameIsNeitherFollowedNorReplaced) {
  // Covers each kind of object that can occupy a name: dangling links, links to a file and to a
  // folder, empty and non-empty files, a folder, a FIFO and a bound Unix socket. For each one,
  // finish must choose rapor (1).pdf and leave the planted object, the target file and the outside
  // folder unchanged.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> plants = {
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(outside_ / "baru.pdf", p); }},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(target_, p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(outside_, p); }},
      {"file", [](const fs::path& p) { write_file(p, "punya pengguna"); }},
      {"empty file", [](const fs::path& p) { write_file(p, ""); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // strncpy copies at most one byte less than sun_path, so the value-initialised last byte
         // stays the terminator.
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    // The folder is recreated for every plant, so each case starts with only its own planted name.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    plant(folder_ / "rapor.pdf");
    // symlink_status does not follow links, so the recorded type is that of the link itself, the
    // FIFO or the socket.
    const auto before = fs::symlink_status(folder_ / "rapor.pdf").type();

    auto file = begin("rapor.pdf");
    engine_writes(file, "%PDF baru");
    auto saved = file.finish();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, "rapor (1).pdf");
    EXPECT_EQ(read_file(folder_ / "rapor (1).pdf"), "%PDF baru");
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{"rapor.pdf", "rapor (1).pdf"}));
    EXPECT_EQ(fs::symlink_status(folder_ / "rapor.pdf").type(), before);
    EXPECT_EQ(read_file(target_), "jangan diubah");
    EXPECT_EQ(names_in(outside_), std::set<std::string>{"milik-pengguna.txt"});
  }
}

TEST_F(DownloadFileTest, NamesTakenWhileItDownloadsPushItOn) {
  auto file = begin("rapor.pdf");
  engine_writes(file, "%PDF baru");
  // These names are taken after begin but before finish, so finish must pick the first free name
  // at that moment. With rapor.pdf a file and rapor (1).pdf a link, the result is rapor (2).pdf,
  // and neither existing name is written through.
  write_file(folder_ / "rapor.pdf", "pertama");
  fs::create_symlink(target_, folder_ / "rapor (1).pdf");
  auto saved = file.finish();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, "rapor (2).pdf");
  EXPECT_EQ(read_file(folder_ / "rapor.pdf"), "pertama");
  EXPECT_EQ(read_file(target_), "jangan diubah");
  EXPECT_EQ(read_file(folder_ / "rapor (2).pdf"), "%PDF baru");
}

TEST_F(DownloadFileTest, DownloadsOfOneNameFinishingTogetherAllLand) {
  constexpr int kDownloads = 24;
  std::vector<DownloadFile> files;
  for (int i = 0; i < kDownloads; ++i) {
    files.push_back(begin("rapor.pdf"));
    engine_writes(files.back(), "isi " + std::to_string(i));
  }
  // A barrier releases all 24 finish calls together. Each file must land under its own name, from
  // rapor.pdf through rapor (23).pdf, with its own content, so no finish may overwrite another's
  // result.
  std::barrier together(kDownloads);
  std::vector<std::string> saved(kDownloads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i) {
    threads.emplace_back([&, i] {
      together.arrive_and_wait();
      auto name = files[static_cast<std::size_t>(i)].finish();
      // A failed finish is stored as its error message in angle brackets. It then shows up as a
      // missing file with a readable name instead of an empty entry.
      saved[static_cast<std::size_t>(i)] = name ? *name : "<" + name.error().message + ">";
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> expected{"rapor.pdf"};
  for (int n = 1; n < kDownloads; ++n) expected.insert("rapor (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(names_in(folder_), expected);
  for (int i = 0; i < kDownloads; ++i) {
    EXPECT_EQ(read_file(folder_ / saved[static_cast<std::size_t>(i)]), "isi " + std::to_string(i));
  }
}

TEST_F(DownloadFileTest, EveryNameItMakesFitsTheFileSystem) {
  std::string name;
  // A stem of 150 two-byte characters plus .pdf makes 304 bytes. Each of the three copies must get
  // a saved name within 255 bytes that still ends in .pdf, and its private folder's name must fit
  // as well.
  for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes of stem
  name += ".pdf";
  for (int copy = 0; copy < 3; ++copy) {
    auto file = begin(name);
    EXPECT_LE(file.name().size(), 255u);
    EXPECT_LE(fs::path(file.part_path()).parent_path().filename().string().size(), 255u);
    engine_writes(file, "isi");
    // The engine's temporary name beside the part file fits too.
    write_file(file.part_path() + ".wkdownload~", "");
    auto saved = file.finish();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_LE(saved->size(), 255u);
    EXPECT_TRUE(saved->ends_with(".pdf")) << *saved;
  }
  EXPECT_EQ(names_in(folder_).size(), 3u);
}

TEST_F(DownloadFileTest, ADownloadThatIsNotSavedLeavesNothing) {
  // The endings are discarding, destroying the object after a move, finishing with no part file,
  // and finishing with a folder where the part file should be. Each must leave the download folder
  // empty, and a later finish must fail.
  const std::vector<std::pair<const char*, std::function<void(DownloadFile&)>>> endings = {
      {"discarded after writing", [](DownloadFile& f) { engine_writes(f, "separuh"); f.discard(); }},
      {"dropped while writing",
       [](DownloadFile& f) {
         engine_writes(f, "separuh");
         write_file(f.part_path() + ".wkdownload", "separuh");
         // The local gone is destroyed at the end of the lambda, while f is left moved-from.
         // Destroying gone must remove the private folder along with the engine's leftover.
         DownloadFile gone = std::move(f);
       }},
      {"finished without a file", [](DownloadFile& f) { EXPECT_FALSE(f.finish().ok()); }},
      {"finished with a folder in place of the file",
       [](DownloadFile& f) {
         fs::create_directory(f.part_path());
         EXPECT_FALSE(f.finish().ok());
       }},
  };
  for (const auto& [what, ending] : endings) {
    SCOPED_TRACE(what);
    auto file = begin("rapor.pdf");
    ending(file);
    EXPECT_TRUE(names_in(folder_).empty());
    EXPECT_FALSE(file.finish().ok());  // nothing left to save
  }
}

TEST_F(DownloadFileTest, AFolderThatCannotBeOpenedIsAnError) {
  // A download folder that does not exist gives an Io error. A regular file in place of the folder
  // also makes begin fail.
  auto missing = DownloadFile::begin(root_ / "tidak-ada", "rapor.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, kerangka::ErrorKind::Io);
  write_file(root_ / "berkas", "");
  EXPECT_FALSE(DownloadFile::begin(root_ / "berkas", "rapor.pdf").ok());
}

}  // namespace
