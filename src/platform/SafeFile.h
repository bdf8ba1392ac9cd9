#pragma once
// Whole-file reads and safe whole-file writes.
//
// Every settings or data file is written to a temporary file in the same
// folder, flushed, and renamed over the target, so a failed or interrupted
// write leaves the previous file intact.
#include <string>
#include <string_view>

namespace ovra::platform {

// Reads the whole file into data. False (with a reason in error when
// given) when the file is missing, is a directory or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data, std::string* error = nullptr);

// Writes data to path through a temporary file and a rename. False (with
// a reason in error) when anything fails; the old file is then untouched
// and the temporary file removed.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

// Removes a file; true when it is gone afterwards (also when it never was).
bool DeleteFileIfExists(const std::string& path);

}  // namespace ovra::platform
