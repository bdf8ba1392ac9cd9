#pragma once
// A test aid: a program started with OVRA_ANNOUNCE_PAINTS=1 in its
// environment tells what its painted boxes show once the window system
// shows it, so that a test of the real window waits for the paint it asked
// for (a state) instead of for a time. Each box announces a text of its
// own (its place in its window and what its paint laid out) under a key;
// after the paint has gone to the screen, the box's top-level window
// carries every key's latest text in its X property _OVRA_PAINTED (UTF-8,
// "key=text" lines in the order of the keys, the text's line breaks
// written as "|"). The property is set through the connection that sent
// the pixels, after them: a client that reads the property and then grabs
// the screen sees those pixels. Off (nothing is computed or set) without
// the variable, and on any platform but X.
#include <string>

class QWidget;

namespace ovra::platform {

bool PaintAnnouncementsOn();

// What `widget` shows now under `key`; told once the paint that shows it
// is on the screen (the event that painted it has ended).
void AnnouncePainted(QWidget* widget, const std::string& key, const std::string& text);

}  // namespace ovra::platform
