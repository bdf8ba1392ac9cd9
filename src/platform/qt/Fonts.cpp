#include "platform/qt/Fonts.h"

#include <QFontMetrics>

namespace ovra::platform {

QFont SubstituteFont(const std::string& name, int pointSize) {
  QFont f(name == "Lucida Console" ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
  f.setPointSize(pointSize > 0 ? pointSize : 1);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

int TextHeight(const QFont& font) { return QFontMetrics(font).height(); }

int TextWidth(const QFont& font, const std::string& text) {
  return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}

}  // namespace ovra::platform
