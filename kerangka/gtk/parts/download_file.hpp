#pragma once
// A download's file on disk. The engine writes into a private folder (mode
// 0700) made for this one download inside the download folder, where nobody
// can plant a link for it to follow or a file for it to replace. Once the
// download is complete the file is moved from there onto the first free name
// in the download folder, in one step that never replaces anything
// (renameat2 with RENAME_NOREPLACE, else link + unlink): planted links,
// names taken meanwhile and other downloads finishing at the same moment
// only push it on to the next free name.
#include <string>

#include "kerangka/result.hpp"
#include "unique_fd.hpp"

namespace kerangka::gtk {

using platform::UniqueFd;

class DownloadFile {
 public:
  // The file the engine writes inside the private folder. Short, so that the
  // engine's temporary name beside it ("download.wkdownload") always fits.
  static constexpr const char* kPartName = "download";

  // Opens `folder` and makes the private folder in it for a download that is
  // to be saved as `name` (a plain file name).
  static Result<DownloadFile> begin(const std::string& folder, const std::string& name);

  DownloadFile(DownloadFile&&) noexcept = default;
  DownloadFile& operator=(DownloadFile&&) = delete;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile();  // discards whatever has not been saved

  // The name the file gets when it is free (shortened to fit).
  const std::string& name() const { return name_; }
  // Where the engine is to write.
  std::string part_path() const;

  // Moves the finished file onto the first free of name(), "stem (1).ext",
  // ... and removes the private folder; returns the name it was saved under.
  // On failure nothing of the download is left behind.
  Result<std::string> finish();

  // Removes the private folder and anything in it.
  void discard();

 private:
  DownloadFile(UniqueFd folder, std::string folder_path, UniqueFd own, std::string own_name, std::string wanted);

  UniqueFd folder_;  // the download folder
  std::string folder_path_;
  UniqueFd own_;  // the private folder inside it; closed once removed
  std::string own_name_;
  std::string wanted_;  // the plain name as given
  std::string name_;
};

}  // namespace kerangka::gtk
