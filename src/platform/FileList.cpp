/*
 * Lists a single folder level: regular files whose names fit a mask, and sub-folders as bracketed
 * rows. ListFiles and ListFolderRows each walk the folder on their own, while ListFolder fills
 * both lists in one readdir pass. Entries arrive in no set order, so the lists are sorted after
 * the walk. A folder that cannot be read gives empty lists, apart from a possible "[..]" row.
 */
#include "platform/FileList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace ovra::platform {

namespace {

// tolower is undefined for negative values, which a plain char can hold for bytes above 127.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  // The matcher below would demand a dot, so "README" would fail without this shortcut.
  if (mask == "*.*") return true;
  // Iterative match with one back-tracking point (the last "*").
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // The last star takes one more character and matching resumes right after it. With "*.txt"
      // and "a.b.txt", the first "." matches but "b" is not "t", so the star grows until it holds
      // "a.b" and ".txt" fits.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A separate code per entry: a failing status check skips that entry without ending the loop.
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    std::string name = it->path().filename().string();
    if (MatchesFileMask(name, mask.empty() ? "*" : mask)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListFolderRows(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> rows;
  std::error_code ec;
  const fs::path p = fs::absolute(folder.empty() ? "." : folder, ec).lexically_normal();
  fs::directory_iterator it(p, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) rows.push_back("[" + it->path().filename().string() + "]");
  }
  std::sort(rows.begin(), rows.end());
  // Added after sorting, because a row such as "[-x]" would sort ahead of it. "/" has an empty
  // relative path and gets no such row.
  if (p.has_relative_path() && p.relative_path() != fs::path()) rows.insert(rows.begin(), "[..]");
  return rows;
}

TFolderListing ListFolder(const std::string& folder, const std::string& mask) {
  namespace fs = std::filesystem;
  TFolderListing out;
  std::error_code ec;
  const fs::path p = fs::absolute(folder.empty() ? "." : folder, ec).lexically_normal();
  const std::string m = mask.empty() ? "*" : mask;
  if (DIR* dir = ::opendir(p.c_str())) {
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      bool isDir = e->d_type == DT_DIR;
      bool isFile = e->d_type == DT_REG;
      // Links and file systems without entry types: ask for the target.
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st {};
        // Flag 0 follows links, so a link to a folder is listed as a folder; a dangling link fails
        // here and is skipped.
        if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
        isDir = S_ISDIR(st.st_mode);
        isFile = S_ISREG(st.st_mode);
      }
      if (isDir) {
        out.FolderRows.push_back("[" + std::string(name) + "]");
      } else if (isFile && MatchesFileMask(name, m)) {
        out.Files.emplace_back(name);
      }
    }
    ::closedir(dir);
  }
  std::sort(out.FolderRows.begin(), out.FolderRows.end());
  std::sort(out.Files.begin(), out.Files.end());
  if (p.has_relative_path() && p.relative_path() != fs::path()) out.FolderRows.insert(out.FolderRows.begin(), "[..]");
  return out;
}

}  // namespace ovra::platform
