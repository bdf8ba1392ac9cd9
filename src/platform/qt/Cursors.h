#pragma once
// Cursors by the names the forms use: a widget's own cursor, and the
// screen cursor that overrides every widget's (the busy hourglass) until it
// is set back to crDefault.
#include <QWidget>

namespace ovra::platform {

enum class TCursor { crDefault, crArrow, crHandPoint, crHourGlass, crCross, crIBeam, crSizeAll, crSizeWE, crSizeNS,
                     crVSplit, crHSplit };

Qt::CursorShape ToQtCursor(TCursor cursor);
void SetWidgetCursor(QWidget* w, TCursor cursor);
// One override for the whole application; setting the same cursor again
// stacks nothing.
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();

}  // namespace ovra::platform
