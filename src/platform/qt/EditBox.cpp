#include "platform/qt/EditBox.h"

#include <QPainter>

#include "platform/qt/Panels.h"

namespace ovra::platform {

TEditBox::TEditBox(const std::string& name, QWidget* parent) : QLineEdit(parent) {
  setObjectName(QString::fromStdString(name));
  setFrame(false);
  SetColors(FFontColor, FColor);
}

void TEditBox::SetColors(uint32_t font, uint32_t background) {
  FFontColor = font;
  FColor = background;
  QPalette pal = palette();
  pal.setColor(QPalette::Text, ToQColor(font));
  pal.setColor(QPalette::Base, ToQColor(background));
  pal.setColor(QPalette::Window, ToQColor(background));
  if (pal != palette()) setPalette(pal);
}

TShape::TShape(const std::string& name, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromStdString(name));
}

void TShape::SetColors(uint32_t brush, uint32_t pen) {
  if (brush == FBrush && pen == FPen) return;
  FBrush = brush;
  FPen = pen;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(FBrush));
  p.setPen(ToQColor(FPen));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace ovra::platform
