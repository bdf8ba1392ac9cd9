#pragma once
// File names given by remote clients (SCPI sessions and automation calls).
//
// Every remote operation that reads or writes a file resolves the client's
// name here first and uses only the path it answers:
// - '\' and '/' both separate folders;
// - a bare name (no folder part) goes into the operation's folder below the
//   program folder;
// - any other relative name starts at the program folder;
// - the extension is appended when the name's last part has none;
// - the resolved path (after "..", "." and absolute names, and after every
//   symbolic link on the way, dangling ones included) must lie inside the
//   program folder's tree, else the name is refused.
// A refused name touches nothing: no folder is made, no file is read or
// written.
#include <cstdint>
#include <string>
#include <string_view>

// Resolves name for an operation whose files live in folder (below the
// program folder, e.g. "FixtureSim") with the default extension (with its
// dot, e.g. ".s2p"; empty for none). With createFolder the operation's
// folder is made when a bare name goes there. Returns 0 with the path to
// use (absolute, '/'-separated, links resolved), or 224 "Illegal parameter
// value" for a name that names no file (empty, only blanks, ending in a
// separator, "." or "..", holding a NUL), that leads out of the program
// folder's tree, or whose links cannot be followed (a loop: the reason in
// the words of every other refusal of it, platform/SafeFile.h
// LinkNotFollowed); path is then left empty, and why (when given) holds
// the message the client reads on either road: "Illegal parameter value: "
// and the reason.
int32_t ResolveRemoteFileName(std::string_view name, std::string_view folder, std::string_view extension,
                              bool createFolder, std::string& path, std::string* why = nullptr);
