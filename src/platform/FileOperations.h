#pragma once
// Copying and deleting files for remote clients (folders are made by
// ForceDirectories, platform/Paths.h).
//
// Each operation answers whether it was done, whether what it needed was not
// there, or whether the system refused it, with the system's reason. A
// failed operation leaves things as they were: a copy is written beside its
// destination and renamed over it only when complete, so an existing
// destination file is replaced whole or not at all.
#include <string>

namespace ovra::platform {

enum class TFileOpResult {
  Done,
  NotFound,  // the source file (copy) or the file (delete) does not exist
  Failed,    // anything else: not a regular file, no folder, no permission, ...
};

// Copies the regular file source to destination, replacing an existing
// destination file. The destination's folder must exist; a destination that
// is a folder is refused.
TFileOpResult CopyRegularFile(const std::string& source, const std::string& destination, std::string* why = nullptr);
// Deletes a file (never a folder).
TFileOpResult DeleteRegularFile(const std::string& path, std::string* why = nullptr);

}  // namespace ovra::platform
