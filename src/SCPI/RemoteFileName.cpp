#include "SCPI/RemoteFileName.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kIllegalValue = 224;
// More links than this on one path is taken for a loop.
constexpr int32_t kMaxLinks = 40;

// The parts of a '/'-separated path, last part first (a stack).
void PushParts(const std::string& path, std::vector<std::string>& stack) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t to = path.find('/', from);
    const size_t end = to == std::string::npos ? path.size() : to;
    if (end > from) parts.push_back(path.substr(from, end - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(*it);
}

// The absolute path with "." and ".." applied and every symbolic link
// replaced by its target, part by part, as the system would follow them;
// also a link whose target does not exist (writing through it would create
// the target). Parts that do not exist are taken as they are. False for a
// link that cannot be read or a chain of links that does not end, with the
// system's error in err (ELOOP for the chain).
bool ResolveLinks(const std::string& absolutePath, std::string& out, int& err) {
  std::vector<std::string> stack;
  PushParts(absolutePath, stack);
  std::string current;  // "" stands for the root
  int32_t links = 0;
  while (!stack.empty()) {
    const std::string part = std::move(stack.back());
    stack.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      const size_t slash = current.rfind('/');
      current.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = current + "/" + part;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(next, ec);
    if (!ec && fs::is_symlink(st)) {
      if (++links > kMaxLinks) {
        err = ELOOP;
        return false;
      }
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) {
        err = ec.value();
        return false;
      }
      const std::string t = target.generic_string();
      if (!t.empty() && t.front() == '/') current.clear();
      PushParts(t, stack);
      continue;
    }
    current = next;
  }
  out = current.empty() ? "/" : current;
  return true;
}

}  // namespace

int32_t ResolveRemoteFileName(std::string_view name, std::string_view folder, std::string_view extension,
                              bool createFolder, std::string& path, std::string* why) {
  path.clear();
  auto refuse = [why](const std::string& reason) {
    if (why) *why = std::string("Illegal parameter value: ") + reason;
    return kIllegalValue;
  };
  // A NUL would end the name early for the system: such a name is refused.
  if (name.find('\0') != std::string_view::npos) return refuse("the file name holds a NUL character");
  const std::string normal = ovra::platform::NormalizePath(name);
  const std::string file = ovra::platform::ExtractFileName(normal);
  if (file.find_first_not_of(" \t") == std::string::npos || file == "." || file == "..")
    return refuse("the name names no file");

  std::error_code ec;
  const std::string programFolder = fs::absolute(ovra::platform::GetProgramFolder(), ec).generic_string();
  std::string root;
  int err = 0;
  if (ec || !ResolveLinks(programFolder, root, err)) return refuse("the program folder cannot be found");

  const bool bare = normal.find('/') == std::string::npos;
  std::string wanted;
  if (bare)
    wanted = ovra::platform::JoinPath(ovra::platform::JoinPath(programFolder, folder), normal);
  else if (normal.front() == '/')
    wanted = normal;
  else
    wanted = ovra::platform::JoinPath(programFolder, normal);
  if (ovra::platform::ExtractFileExt(file).empty()) wanted += extension;

  std::string resolved;
  if (!ResolveLinks(wanted, resolved, err)) return refuse(ovra::platform::LinkNotFollowed(wanted, err));
  const std::string prefix = root == "/" ? root : root + "/";
  if (resolved.size() <= prefix.size() || resolved.compare(0, prefix.size(), prefix) != 0)
    return refuse("the name leads outside the program folder");

  // A folder that cannot be made shows when the file is written.
  if (bare && createFolder) ovra::platform::ForceDirectories(ovra::platform::ExtractFileDir(resolved));
  path = resolved;
  return 0;
}
