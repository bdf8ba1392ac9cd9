#pragma once
// The message of a file that its reader refuses whole because it was cut
// short or damaged (an end mark missing, a length or a checksum that does
// not match, a line its writer cannot have written): what kind of file,
// which one, that nothing was taken and, when given, what to mend.
#include <string>

inline std::string DamagedFileMessage(const std::string& kind, const std::string& path, const std::string& note = {}) {
  std::string message = "Unable to read the " + kind + " \"" + path + "\": the file is cut short or damaged; nothing was loaded.";
  if (!note.empty()) message.append(" ").append(note);
  return message;
}
