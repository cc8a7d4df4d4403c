// The engine's rules that need no web view: which requests it answers
// itself, and where a download goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.hpp"
#include "download_target.hpp"
#include "shell_hosts.hpp"

namespace {

using kerangka::win32::RequestTarget;

TEST(EngineRequests, TheEngineAnswersEveryRequestToItsTwoHosts) {
  const struct {
    const char* uri;
    RequestTarget want;
  } cases[] = {
      {"http://kerangka.localhost/", RequestTarget::LocalOrigin},
      {"http://kerangka.localhost/logo.png?x=1#y", RequestTarget::LocalOrigin},
      {"http://KERANGKA.localhost:80/index.html", RequestTarget::LocalOrigin},
      {"http://kerangka-ipc.localhost/", RequestTarget::PageChannel},
      // The same hosts in any other form never reach the network, where a
      // local peer could answer for them.
      {"http://kerangka.localhost:8080/", RequestTarget::Refused},
      {"https://kerangka.localhost/", RequestTarget::Refused},
      {"http://user@kerangka.localhost/", RequestTarget::Refused},
      {"http://kerangka-ipc.localhost/other", RequestTarget::Refused},
      {"http://kerangka-ipc.localhost/?q", RequestTarget::Refused},
      {"https://kerangka-ipc.localhost/", RequestTarget::Refused},
      {"http://kerangka-ipc.localhost:81/", RequestTarget::Refused},
      // Hosts that only begin alike are not the engine's.
      {"http://kerangka.localhost.example/", RequestTarget::Elsewhere},
      {"http://kerangka.localhostx/", RequestTarget::Elsewhere},
      {"https://online.veltaro.id/", RequestTarget::Elsewhere},
      {"not an address", RequestTarget::Elsewhere},
  };
  for (const auto& c : cases) EXPECT_EQ(kerangka::win32::request_target(c.uri), c.want) << c.uri;
}

TEST(EngineDownloads, NamesAreWindowsFileNamesOfTheDownloadsOwn) {
  const struct {
    const char* suggested;
    const char* want;
  } cases[] = {
      {"rapor.pdf", "rapor.pdf"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"a/b/c.txt", "c.txt"},
      {"notes.txt:hidden", "notes.txt_hidden"},  // no stream of another file
      {"what?<>|*\".txt", "what______.txt"},
      {"trailing. . ", "trailing"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com7.log", "_com7.log"},
      {"console.txt", "console.txt"},
      {"...", "download"},
      {"", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(kerangka::win32::windows_file_name(c.suggested), c.want) << c.suggested;
}

TEST(EngineDownloads, ANewDownloadNeverNamesAnExistingEntry) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"veltaro-downloads-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  // A file, and a folder, already there.
  std::ofstream(std::filesystem::path(folder + L"\\rapor.pdf")) << "the user's";
  ASSERT_TRUE(::CreateDirectoryW((folder + L"\\rapor (1).pdf").c_str(), nullptr));

  const auto first = kerangka::win32::free_download_path(folder, "rapor.pdf");
  EXPECT_EQ(first, folder + L"\\rapor (2).pdf");
  // Handed out, not yet written: the next download of that name goes on.
  EXPECT_EQ(kerangka::win32::free_download_path(folder, "rapor.pdf"), folder + L"\\rapor (3).pdf");
  EXPECT_EQ(kerangka::win32::free_download_path(folder, "RAPOR.pdf"), folder + L"\\RAPOR (4).pdf");
  EXPECT_EQ(kerangka::win32::free_download_path(folder, "lain.txt"), folder + L"\\lain.txt");
  std::string content;
  std::getline(std::ifstream(std::filesystem::path(folder + L"\\rapor.pdf")), content);
  EXPECT_EQ(content, "the user's");
}

}  // namespace
