#pragma once
// A key sent again to the focused widget as a posted key press and release
// (the on-screen keyboard types this way).
#include <QString>

namespace ovra::platform {

// Posts the key to the widget that has the focus; false when none has.
bool PostKey(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace ovra::platform
