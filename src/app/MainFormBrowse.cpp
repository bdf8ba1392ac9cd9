// The main window's browsing helpers: a folder, a file mask and the lists
// of drives, sub-folders (rows in square brackets) and files that the file
// chooser, the sweep recorder and the numbering of saved files read. The
// one drive of this system is "/".
#include <filesystem>
#include <system_error>

#include "app/MainForm.h"
#include "platform/FileList.h"
#include "platform/Paths.h"

namespace {

std::string Normalized(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(ovra::platform::NormalizePath(path), ec).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

void TMainFrm::ApplyBrowseFolder(const std::string& folder) {
  FBrowseFolder = Normalized(folder);
  std::error_code ec;
  std::filesystem::current_path(FBrowseFolder, ec);
  FBrowseDrive = "/";
}

void TMainFrm::SetBrowseFolder(const std::string& path) {
  if (path.empty()) return;
  if (!ovra::platform::DirectoryExists(path) && !ovra::platform::ForceDirectories(path)) return;
  ApplyBrowseFolder(path);
}

void TMainFrm::UpdateFileLists() {
  GetFolderList();
  GetFileList();
}

std::string TMainFrm::GetBrowseDrive() const { return FBrowseDrive; }

void TMainFrm::SetBrowseDrive(const std::string& path) {
  if (ovra::platform::DirectoryExists(path)) FBrowseDrive = "/";
}

void TMainFrm::OpenBrowseFolder(const std::string& row) {
  if (row.size() >= 2 && row.front() == '[') {
    std::string name = row.substr(1);
    if (!name.empty() && name.back() == ']') name.pop_back();
    const std::string target = Normalized(FBrowseFolder + "/" + name);
    if (ovra::platform::DirectoryExists(target)) {
      ApplyBrowseFolder(target);
      return;
    }
  }
  ApplyBrowseFolder(FBrowseFolder);
}

void TMainFrm::SetFileMask(const std::string& mask) { FFileMask = mask.empty() ? "*" : mask; }

void TMainFrm::DriveComboBoxChange() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  if (!ec) FBrowseFolder = "/";
  FBrowseDrive = "/";
}

const std::vector<std::string>& TMainFrm::GetDriveList() {
  FDriveList.assign(1, "/");
  return FDriveList;
}

const std::vector<std::string>& TMainFrm::GetFolderList() {
  FFolderList = ovra::platform::ListFolderRows(FBrowseFolder);
  return FFolderList;
}

const std::vector<std::string>& TMainFrm::GetFileList() {
  FFileList = ovra::platform::ListFiles(FBrowseFolder, FFileMask);
  return FFileList;
}
