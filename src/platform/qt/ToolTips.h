#pragma once
// The colours of every tooltip of the program, set once where the
// application is made: dark text on a pale ground, whatever the colours of
// the widget the tip belongs to. A widget's tip takes these colours as long
// as the widget carries no style sheet of its own (a style sheet's colours
// would pass on to its tips), so the forms colour their texts through
// palettes.
#include <QColor>

namespace ovra::platform {

// The tooltip's ground and text.
QColor ToolTipBaseColor();
QColor ToolTipTextColor();

// Puts the colours in the tooltips' palette and in the application
// palette's tooltip roles. Needs the application object.
void UseToolTipColors();

}  // namespace ovra::platform
