/*
 * Walks a text one character at a time, either blanking its line ends or spelling them out as
 * signs; the file name check builds its message only for a name it refuses.
 */
#include "core/FitText.h"

#include <algorithm>

#include "core/EAbort.h"

bool HoldsLineEnd(std::string_view text) { return std::any_of(text.begin(), text.end(), IsLineEndChar); }

void AppendFitText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsLineEndChar(c)) {
      out.push_back(c);
      continue;
    }
    out.push_back(' ');
    // Steps over the LF of a CR LF pair, so "a\r\nb" gives "a b"; LF CR still gives two blanks.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
}

std::string FitText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFitText(out, text);
  return out;
}

const char* LineEndSign(char c) {
  switch (c) {
    case '\r': return "<CR>";
    case '\n': return "<LF>";
    case '\0': return "<NUL>";
    default: return nullptr;
  }
}

std::string ShowLineEnds(std::string_view text) {
  std::string shown;
  // A sign adds three or four characters net, so this has room for two; more make the string grow.
  shown.reserve(text.size() + 8);
  for (const char c : text) {
    if (const char* sign = LineEndSign(c))
      shown += sign;
    else
      shown.push_back(c);
  }
  return shown;
}

std::string FileNameLineEndMessage(std::string_view name) {
  return "The file name \"" + ShowLineEnds(name) + "\" is refused: a file name may not hold a line end";
}

void CheckFileNameFits(std::string_view name) {
  if (HoldsLineEnd(name)) OVRA_ABORT(FileNameLineEndMessage(name), kFileNameLineEndError);
}
