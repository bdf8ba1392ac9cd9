/*
 * Turns a file name into a path: it rejects unusable last parts, then supplies the folder and the
 * extension where they are missing.
 */
#include "core/DataFileName.h"

#include "core/FastIni.h"
#include "platform/Paths.h"

std::string ResolveDataFileName(std::string_view name, std::string_view folder, std::string_view extension,
                                bool createFolder) {
  std::string path = ovra::platform::NormalizePath(name);
  const std::string file = ovra::platform::ExtractFileName(path);
  if (file.find_first_not_of(" \t") == std::string::npos || file == "." || file == "..") return {};
  // The '/' test keeps a rooted name out of the default folder.
  if (ovra::platform::ExtractFileDir(path).empty() && path.front() != '/') {
    const std::string dir = GetExeFolder() + std::string(folder);
    // A folder that cannot be made shows when the file is written.
    if (createFolder) ovra::platform::ForceDirectories(dir);
    path = ovra::platform::JoinPath(dir, path);
  }
  // Tests the last part alone, so a dot in a folder name does not count as an extension.
  if (ovra::platform::ExtractFileExt(file).empty()) path += extension;
  return path;
}
