#pragma once
// Program folder and path helpers.
//
// The program folder is the folder of the executable, always with exactly
// one trailing '/'. Tests point it at a temporary folder with
// SetProgramFolder. Names read from files or remote commands may use '\'
// as a separator; NormalizePath turns them into '/'.
#include <string>
#include <string_view>

namespace ovra::platform {

// The executable's folder with one trailing '/' (or the override).
std::string GetProgramFolder();
// Overrides the program folder (an empty text restores the executable's).
void SetProgramFolder(const std::string& folder);

// '\' to '/'.
std::string NormalizePath(std::string_view path);
// Folder part of a path (everything before the last separator), without
// trailing separator; "" when there is none. Accepts '\' and '/'.
std::string ExtractFileDir(std::string_view path);
// File-name part of a path (after the last separator). Accepts '\' and '/'.
std::string ExtractFileName(std::string_view path);
// Extension including the dot ("" when none).
std::string ExtractFileExt(std::string_view path);
// folder + name, with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);
// Adds one trailing '/' when missing.
std::string IncludeTrailingSeparator(std::string_view folder);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Makes a folder and every folder above it that is missing; a folder that
// exists already counts as made. One that cannot be made (a file in the
// way, no permission) ends it: false, with the system's reason naming that
// folder in why when given ("Cannot make folder "...": Not a directory");
// the folders made before it stay.
bool ForceDirectories(const std::string& path, std::string* why = nullptr);
// Full path of the running executable ("" when unknown).
std::string GetExecutablePath();

}  // namespace ovra::platform
