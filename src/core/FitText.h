#pragma once
// The one rule by which a text a user or a client gives is made fit to be
// kept: the program's files hold one entry a line and its replies are
// LF-terminated lines, so no kept text may hold a line end. Each route by
// which a text comes in (SCPI string parameters, automation arguments, the
// keyboards of the dialogs, typed or pasted) applies the rule once, so the
// text in memory, on the screen, in a file and in a reply is the same text.
//
// A line end is CR LF, a lone CR or a lone LF, as the INI reader splits
// lines; a NUL counts as one too, since it ends a text for the file reader
// and for the system. Each becomes one blank. Every other character (tabs
// and other control characters, quotes, letters of any script) stays.
//
// A file name is not changed that way, since a blank names another file:
// a name holding a line end is refused where it is chosen, with the reason.
#include <functional>
#include <string>
#include <string_view>

// CR, LF and NUL.
constexpr bool IsLineEndChar(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// True when the text holds a line end (or a NUL).
bool HoldsLineEnd(std::string_view text);

// Appends the text to out with each line end one blank. Never longer than
// the text.
void AppendFitText(std::string& out, std::string_view text);

// The text with each line end one blank.
std::string FitText(std::string_view text);

// The SCPI error number of a refused file name: "Illegal parameter value".
inline constexpr int kFileNameLineEndError = 224;

// How a line end is shown where a name holding one must be seen (the
// refusal, the file chooser, its keyboard): "<CR>", "<LF>" or "<NUL>" for
// CR, LF and NUL, null for any other character.
const char* LineEndSign(char c);

// The text with each line end shown by its sign, on one line.
std::string ShowLineEnds(std::string_view text);

// The reason a file name holding a line end is refused, naming it with its
// line ends shown by their signs (the message itself stays one line, fit
// for an error queue).
std::string FileNameLineEndMessage(std::string_view name);

// Raises EAbort (kFileNameLineEndError, FileNameLineEndMessage) when the
// name holds a line end; does nothing otherwise.
void CheckFileNameFits(std::string_view name);

// Several reasons as one line, joined with "; " (empty without any);
// text(item) is an item's reason (the item itself by default).
template <typename Items, typename Text = std::identity>
std::string JoinReasons(const Items& items, Text text = {}) {
  std::string line;
  for (const auto& item : items) {
    if (!line.empty()) line += "; ";
    line += std::invoke(text, item);
  }
  return line;
}
