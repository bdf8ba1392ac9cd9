#pragma once
// Settings writers keep going when System/Setup.dat cannot be written (a
// full disk, a read-only folder): the settings stay in memory. They note
// the failure here, and the shell tells the user once, at the end, instead
// of the settings being lost without a word. GUI thread only.
#include <string>
#include <vector>

// Notes that a module's settings were not written, with the reason.
void NoteSettingsNotWritten(const std::string& reason);
// The distinct reasons noted since the last call, in order; empties the log.
std::vector<std::string> TakeSettingsNotWritten();
