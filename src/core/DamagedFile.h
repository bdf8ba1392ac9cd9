#pragma once
// The message of a file that its reader refuses whole because it was cut
// short or damaged (an end mark missing, a length or a checksum that does
// not match): what kind of file, which one, and that nothing was taken.
#include <string>

inline std::string DamagedFileMessage(const std::string& kind, const std::string& path) {
  return "Unable to read the " + kind + " \"" + path + "\": the file is cut short or damaged; nothing was loaded.";
}
