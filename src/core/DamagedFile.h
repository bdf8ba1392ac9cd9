#pragma once
// The messages of files that their readers refuse.
#include <string>

// The message followed by one more sentence: the message's last sentence
// is ended first (a '.' where it ends without '.', '!' or '?'; blanks at
// its end dropped), then one blank and the sentence, ended the same way.
// An empty message gives the sentence alone; an empty sentence, the
// message as it is.
inline std::string AppendSentence(std::string message, const std::string& sentence) {
  const auto end = [](std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
      text.pop_back();
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text.push_back('.');
  };
  std::string next = sentence;
  const size_t first = next.find_first_not_of(" \t\r\n");
  next.erase(0, first == std::string::npos ? next.size() : first);
  if (next.empty()) return message;
  end(message);
  end(next);
  return message.empty() ? next : message + " " + next;
}

// The message of a file that its reader refuses whole because it was cut
// short or damaged (an end mark missing, a length or a checksum that does
// not match, a line its writer cannot have written): what kind of file,
// which one, that nothing was taken and, when given, what to mend.
inline std::string DamagedFileMessage(const std::string& kind, const std::string& path, const std::string& note = {}) {
  return AppendSentence(
      "Unable to read the " + kind + " \"" + path + "\": the file is cut short or damaged; nothing was loaded.", note);
}

// The message of a file that could not be read: what kind of file, which
// one, why, and what was done instead ("nothing was loaded").
inline std::string UnreadFileMessage(const std::string& kind, const std::string& path, const std::string& reason,
                                     const std::string& instead) {
  return AppendSentence({}, "Unable to read the " + kind + " \"" + path + "\": " + reason + "; " + instead);
}

// The same for a name at which the start found no file but a folder, a
// pipe or a device (reason says which): the program leaves it alone, and
// the message says so.
inline std::string NotAFileStartMessage(const std::string& kind, const std::string& path, const std::string& reason,
                                        const std::string& instead) {
  return AppendSentence(UnreadFileMessage(kind, path, reason, instead),
                        "It stays as it is: the program writes no file in its place.");
}

// The message of a file the start could not read and the program writes
// anew later, with the copy of it kept beside it first
// (platform/SafeFile.h KeepFileBeside): the message, its last sentence
// ended, followed by "A copy of the file is kept as \"<name>\"." or, where
// none could be made, "No copy of it could be kept (<reason>)."; the
// message as it is where nothing stands at path.
std::string KeepUnreadFile(const std::string& path, const std::string& message);

// The reason of a settings file in which nothing reads as a setting
// (garbage, a text of another kind): it has no section header, such as
// the one of section.
inline std::string NoSettingReason(const std::string& section) {
  return "nothing in it reads as a setting (it has no section header such as \"[" + section + "]\")";
}
