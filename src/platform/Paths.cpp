#include "platform/Paths.h"

#include <filesystem>
#include <mutex>
#include <system_error>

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
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingSeparator(std::string_view folder) {
  std::string s = NormalizePath(folder);
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return NormalizePath(name);
  std::string s = IncludeTrailingSeparator(folder);
  size_t skip = 0;
  while (skip < name.size() && IsSep(name[skip])) ++skip;
  s += NormalizePath(name.substr(skip));
  return s;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NormalizePath(path), ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(NormalizePath(path), ec);
}

bool ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(NormalizePath(path), ec);
  return DirectoryExists(path);
}

}  // namespace ovra::platform
