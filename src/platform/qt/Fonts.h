#pragma once
// Fonts named by the program, substituted by the DejaVu family shipped with
// the system: "Lucida Console" by DejaVu Sans Mono, "Tahoma" (and any other
// name) by DejaVu Sans.
#include <QFont>

#include <string>

namespace ovra::platform {

QFont SubstituteFont(const std::string& name, int pointSize);
// Height of a text line of the font (the height of "H" as the original's
// canvas measures it: ascent plus descent).
int TextHeight(const QFont& font);
int TextWidth(const QFont& font, const std::string& text);

}  // namespace ovra::platform
