#pragma once
// Names of the program's own data files (cable lists, limit and ripple
// tables, ...): a bare name lives in a default folder below the program
// folder and gets the kind's extension when it has none.
#include <string>
#include <string_view>

// Resolves a data-file name for saving or loading.
// - '/' and '\' both separate folders.
// - A name without a folder part goes into GetExeFolder() + folder; that
//   folder is created (with its parents) when createFolder is set.
// - A name whose last part has no '.' gets extension (".cbl", ".lim").
// Returns "" for a name that cannot name a file: empty, only blanks, or
// ending in a separator, "." or "..".
std::string ResolveDataFileName(std::string_view name, std::string_view folder, std::string_view extension,
                                bool createFolder);
