// The messages of refused files: a sentence put after a message ends the
// message's last sentence first, whatever the message ends with.
#include "core/DamagedFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCase {
  const char* What;
  std::string Message;
  std::string Sentence;
  std::string Joined;
};

const std::string kKept = "A copy of the file is kept as \"/p/State/Autosave.cfg.damaged\".";

const TCase kCases[] = {
    {"a message ending in a parenthesis", "The state file \"/p/State/Autosave.cfg\" has version 0 (expected 1)", kKept,
     "The state file \"/p/State/Autosave.cfg\" has version 0 (expected 1). " + kKept},
    {"a message ending in a reason of the system",
     "Unable to read the state file \"/p/a.cfg\": Cannot open file \"/p/a.cfg\": Permission denied", kKept,
     "Unable to read the state file \"/p/a.cfg\": Cannot open file \"/p/a.cfg\": Permission denied. " + kKept},
    {"a message ending in a quoted name", "State file \"/p/a.cfg\" not found", kKept,
     "State file \"/p/a.cfg\" not found. " + kKept},
    {"a message ending its sentence", "Nothing was loaded.", kKept, "Nothing was loaded. " + kKept},
    {"a message ending in a question", "Is it a kit?", kKept, "Is it a kit? " + kKept},
    {"a message ending in an exclamation", "Gone!", kKept, "Gone! " + kKept},
    {"blanks and a line end after the message", "Cut short. \r\n", kKept, "Cut short. " + kKept},
    {"blanks after a message without an end", "Cut short  ", kKept, "Cut short. " + kKept},
    {"a sentence without its end", "Cut short.", "No copy of it could be kept (Read-only file system)",
     "Cut short. No copy of it could be kept (Read-only file system)."},
    {"a sentence after blanks", "Cut short.", "  " + kKept, "Cut short. " + kKept},
    {"no message", "", kKept, kKept},
    {"no sentence", "Cut short (line 3)", "", "Cut short (line 3)"},
    {"a blank sentence", "Cut short (line 3)", " ", "Cut short (line 3)"},
};

TEST(DamagedFile, ASentenceAfterAMessageEndsTheMessageFirst) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(AppendSentence(c.Message, c.Sentence), c.Joined);
  }
}

// The note of a damaged file stands as a sentence of its own after the
// refusal.
TEST(DamagedFile, TheNoteOfADamagedFileIsASentenceOfItsOwn) {
  const std::string refusal =
      "Unable to read the state file \"/p/a.cfg\": the file is cut short or damaged; nothing was loaded.";
  EXPECT_EQ(DamagedFileMessage("state file", "/p/a.cfg"), refusal);
  EXPECT_EQ(DamagedFileMessage("state file", "/p/a.cfg", "Line 3 holds a NUL character."),
            refusal + " Line 3 holds a NUL character.");
  EXPECT_EQ(DamagedFileMessage("state file", "/p/a.cfg", "The calibration of channel 2 does not match its checksum"),
            refusal + " The calibration of channel 2 does not match its checksum.");
}

// A file the start could not read: kind, name, reason and what was done
// instead make one sentence, ended once; a name with no file at it (a
// folder, a pipe) adds that it is left alone.
TEST(DamagedFile, AnUnreadFileIsSaidInOneSentenceAndANameWithoutAFileIsLeftAlone) {
  EXPECT_EQ(UnreadFileMessage("settings file", "/p/System/Setup.dat", NoSettingReason("Common"),
                              "the settings start from their defaults"),
            "Unable to read the settings file \"/p/System/Setup.dat\": nothing in it reads as a setting (it has no "
            "section header such as \"[Common]\"); the settings start from their defaults.");
  EXPECT_EQ(UnreadFileMessage("plugin captions file", "/p/a.ini", "Cannot open file \"/p/a.ini\": Permission denied",
                              "the plugins' file names are their captions."),
            "Unable to read the plugin captions file \"/p/a.ini\": Cannot open file \"/p/a.ini\": Permission denied; "
            "the plugins' file names are their captions.");
  EXPECT_EQ(NotAFileStartMessage("state file", "/p/State/Autosave.cfg", "it is a pipe (FIFO), not a file",
                                 "nothing was loaded"),
            "Unable to read the state file \"/p/State/Autosave.cfg\": it is a pipe (FIFO), not a file; nothing was "
            "loaded. It stays as it is: the program writes no file in its place.");
}

}  // namespace
