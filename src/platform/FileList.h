#pragma once
// Listings of a folder for the file chooser, the sweep recorder and the
// numbering of saved files: file names by mask, sub-folders as rows in
// square brackets.
#include <string>
#include <string_view>
#include <vector>

namespace ovra::platform {

// True when name matches mask: "?" stands for one character, "*" for any
// run of characters (also none); letters are compared without regard to
// case. "*.*" and "*" match every name.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// Names (without folder) of the regular files of folder that match mask,
// sorted by name; empty when the folder cannot be read.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask);

// The rows of a folder list: "[..]" first unless the folder is the root,
// then "[name]" for every sub-folder, sorted by name.
std::vector<std::string> ListFolderRows(const std::string& folder);

// Both listings of a folder from one reading of it (a folder of many
// files is read once instead of twice).
struct TFolderListing {
  std::vector<std::string> FolderRows;  // as ListFolderRows
  std::vector<std::string> Files;       // as ListFiles
};
TFolderListing ListFolder(const std::string& folder, const std::string& mask);

}  // namespace ovra::platform
