/*
 * Makes a new folder in the temporary folder and copies the given files into it, each under its
 * own name. The destructor deletes those copies, any names given to also_remove, and then the
 * folder. ok_ turns false at the first failure, after which no further copy is tried.
 */
#include "staged_folder.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "child_process.hpp"

namespace wintest {

StagedFolder::StagedFolder(const std::vector<std::wstring>& files) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  // The process id keeps test programs running at once apart, and the tick count separates later
  // stagings within one.
  folder_ = std::wstring(temp, length) + L"veltaro-staged-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(::GetTickCount64());
  ok_ = ::CreateDirectoryW(folder_.c_str(), nullptr) != FALSE;
  if (!ok_) ADD_FAILURE() << "cannot make " << narrow(folder_) << ": error " << ::GetLastError();
  for (const auto& file : files) {
    const std::size_t slash = file.find_last_of(L"\\/");
    const std::wstring copy = folder_ + L"\\" + (slash == std::wstring::npos ? file : file.substr(slash + 1));
    // TRUE makes the copy fail rather than replace an existing file.
    if (ok_ && !::CopyFileW(file.c_str(), copy.c_str(), TRUE)) {
      ADD_FAILURE() << "cannot copy " << narrow(file) << ": error " << ::GetLastError();
      ok_ = false;
    }
    // Every path is kept, even one not copied, so copy(index) stays matched to files[index].
    copies_.push_back(copy);
  }
}

StagedFolder::~StagedFolder() {
  for (const auto& path : copies_) ::DeleteFileW(path.c_str());
  for (const auto& path : others_) ::DeleteFileW(path.c_str());
  ::RemoveDirectoryW(folder_.c_str());
}

// Only records the path; nothing is made here.
std::wstring StagedFolder::also_remove(const std::wstring& name) {
  others_.push_back(folder_ + L"\\" + name);
  return others_.back();
}

}  // namespace wintest
