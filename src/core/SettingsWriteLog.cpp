/*
 * Collects failure reasons in one shared list that noting fills and taking swaps out, so a reason
 * already taken can be noted again.
 */
#include "core/SettingsWriteLog.h"

#include <algorithm>

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

}  // namespace

// Once 16 reasons are held, further ones are dropped until the log is taken.
void NoteSettingsNotWritten(const std::string& reason) {
  std::vector<std::string>& log = Log();
  const std::string text = reason.empty() ? std::string("the settings file could not be written") : reason;
  // Several modules write the same file: one line per reason.
  if (std::find(log.begin(), log.end(), text) == log.end() && log.size() < 16) log.push_back(text);
}

std::vector<std::string> TakeSettingsNotWritten() {
  std::vector<std::string> out;
  out.swap(Log());
  return out;
}
