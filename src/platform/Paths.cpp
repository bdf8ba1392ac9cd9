/*
 * Finds the program's folder, splits and joins paths as plain text, and creates missing folders.
 * The text helpers accept both separators and never touch the disk; the existence tests and
 * ForceDirectories normalize their argument and then ask the file system. GetProgramFolder prefers
 * the override and otherwise works from the executable's link in /proc.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace ovra::platform {
namespace {
std::mutex g_folderLock;
std::string g_folderOverride;

bool IsSep(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string GetExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string GetProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    // The returned copy is made while the lock is held, so a concurrent SetProgramFolder cannot
    // change the string midway.
    if (!g_folderOverride.empty()) return g_folderOverride;
  }
  const std::string exe = GetExecutablePath();
  const std::string dir = ExtractFileDir(exe);
  if (!dir.empty()) return IncludeTrailingSeparator(dir);
  // A program in the root folder ("/ovra") lies in "/"; one whose path
  // cannot be read, in the working folder.
  return !exe.empty() && IsSep(exe[0]) ? "/" : "./";
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folderOverride = folder.empty() ? std::string() : IncludeTrailingSeparator(NormalizePath(folder));
}

std::string NormalizePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string ExtractFileDir(std::string_view path) {
  // i stays one past the tested character, so the unsigned count can stop at 0 without wrapping.
  // "a/b\c.txt" stops at i = 4 and gives "a/b".
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return NormalizePath(path.substr(0, i - 1));
  return std::string();
}

std::string ExtractFileName(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return std::string(path.substr(i));
  return std::string(path);
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  // Searching the name alone keeps a dot in a folder out of it: "v1.2/readme" has no extension.
  // ".profile" is returned whole.
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingSeparator(std::string_view folder) {
  std::string s = NormalizePath(folder);
  // An empty folder becomes "/", the root, so callers that mean "no folder" must test for empty
  // first, as JoinPath does.
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return NormalizePath(name);
  std::string s = IncludeTrailingSeparator(folder);
  // Leading separators of name are dropped, so "a" and "/b" join to "a/b".
  size_t skip = 0;
  while (skip < name.size() && IsSep(name[skip])) ++skip;
  s += NormalizePath(name.substr(skip));
  return s;
}

bool FileExists(const std::string& path) {
  // With an error code the query does not throw; a path that cannot be examined counts as absent.
  std::error_code ec;
  return std::filesystem::is_regular_file(NormalizePath(path), ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(NormalizePath(path), ec);
}

namespace {

// Makes one folder whose parent exists; one that exists already counts.
bool MakeFolder(const std::string& p, std::string* why) {
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // Saved at once, since the stat below may overwrite errno. Trying mkdir first means a folder
  // that another process makes in the meantime still counts.
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // The system's reason, read in a way that is safe on any thread.
  if (why) *why = "Cannot make folder \"" + p + "\": " + std::system_category().message(err);
  return false;
}

}  // namespace

bool ForceDirectories(const std::string& path, std::string* why) {
  std::string p = NormalizePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The missing ones, from the folder up to the first name that exists;
  // then made from the top down.
  std::vector<std::string> missing;
  // With only "a" present, "a/b/c" collects "a/b/c" and "a/b", then stops at "a". Any stat failure
  // counts as missing; mkdir then supplies the actual reason.
  for (std::string f = p; !f.empty();) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) break;
    missing.push_back(f);
    const size_t slash = f.find_last_of('/');
    if (slash == std::string::npos) break;
    // "/x" shortens to "/" rather than to an empty text.
    f.resize(slash == 0 ? 1 : slash);
    while (f.size() > 1 && f.back() == '/') f.pop_back();
  }
  // Nothing is missing when p exists or is empty. MakeFolder then accepts an existing folder and
  // reports a file in its place or the empty path.
  if (missing.empty()) return MakeFolder(p, why);
  for (auto f = missing.rbegin(); f != missing.rend(); ++f)
    if (!MakeFolder(*f, why)) return false;
  return true;
}

}  // namespace ovra::platform
