#include "platform/qt/ToolTips.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>

namespace ovra::platform {

QColor ToolTipBaseColor() { return QColor(255, 255, 220); }
QColor ToolTipTextColor() { return QColor(8, 8, 8); }

void UseToolTipColors() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  auto paint = [](QPalette pal) {
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(g, QPalette::ToolTipBase, ToolTipBaseColor());
      pal.setColor(g, QPalette::ToolTipText, ToolTipTextColor());
    }
    return pal;
  };
  QApplication::setPalette(paint(QApplication::palette()));
  // The tip's own palette: its ground and text by the tooltip roles, and
  // the window roles its frame and label fall back to.
  QPalette tip = paint(QToolTip::palette());
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    tip.setColor(g, QPalette::Window, ToolTipBaseColor());
    tip.setColor(g, QPalette::WindowText, ToolTipTextColor());
  }
  QToolTip::setPalette(tip);
}

}  // namespace ovra::platform
