#include "core/DamagedFile.h"

#include <sys/stat.h>

#include "platform/Paths.h"
#include "platform/SafeFile.h"

std::string KeepUnreadFile(const std::string& path, const std::string& message) {
  // A dangling link counts as something there: its copy cannot be made,
  // and the message says why.
  struct stat st {};
  if (::lstat(ovra::platform::NormalizePath(path).c_str(), &st) != 0) return message;
  std::string kept, why;
  if (ovra::platform::KeepFileBeside(path, kept, &why))
    return AppendSentence(message, "A copy of the file is kept as \"" + kept + "\".");
  return AppendSentence(message, "No copy of it could be kept (" + why + ").");
}
