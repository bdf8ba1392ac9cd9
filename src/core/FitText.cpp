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
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
}

std::string FitText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFitText(out, text);
  return out;
}

std::string FileNameLineEndMessage(std::string_view name) {
  std::string shown;
  shown.reserve(name.size() + 8);
  for (const char c : name) {
    if (c == '\r')
      shown += "<CR>";
    else if (c == '\n')
      shown += "<LF>";
    else if (c == '\0')
      shown += "<NUL>";
    else
      shown.push_back(c);
  }
  return "The file name \"" + shown + "\" is refused: a file name may not hold a line end";
}

void CheckFileNameFits(std::string_view name) {
  if (HoldsLineEnd(name)) OVRA_ABORT(FileNameLineEndMessage(name), kFileNameLineEndError);
}
