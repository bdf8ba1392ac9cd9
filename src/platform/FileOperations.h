#pragma once
// Copying and deleting files and making folders for remote clients.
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
// Makes one folder whose parent exists; a folder that exists already counts
// as done, anything else of that name as a failure.
TFileOpResult MakeFolder(const std::string& path, std::string* why = nullptr);
// Makes a folder and every folder above it that is missing; a folder that
// exists already counts as done. One that cannot be made (a file in the
// way, no permission) ends it with the system's reason; the folders made
// before it stay.
TFileOpResult MakeFolders(const std::string& path, std::string* why = nullptr);

}  // namespace ovra::platform
