#pragma once
// A throw-away folder holding copies of files, for a test that runs a
// program with its own neighbours: a copy of the program and a stand-in DLL
// beside it (the fake WebView2 loader, tests/win/fake_webview2), so that the
// program finds the stand-in first, as Windows looks for DLLs and programs in
// the executable's folder before anywhere else.
#include <string>
#include <vector>

namespace wintest {

class StagedFolder {
 public:
  // A new folder in the temporary folder, with a copy of each of `files`
  // under its own name. Adds a test failure when one cannot be made.
  explicit StagedFolder(const std::vector<std::wstring>& files);
  // Removes the copies, anything else listed with also_remove, and the folder.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  bool ok() const { return ok_; }
  const std::wstring& folder() const { return folder_; }
  // The copy of files[index].
  const std::wstring& copy(std::size_t index) const { return copies_.at(index); }
  // `name` in the folder, to be removed with it.
  std::wstring also_remove(const std::wstring& name);

 private:
  std::wstring folder_;
  std::vector<std::wstring> copies_;
  std::vector<std::wstring> others_;
  bool ok_ = false;
};

}  // namespace wintest
