#pragma once
// The size of the first screen in pixels, behind a replaceable source: the
// program asks the window system for its primary screen, tests give a
// fixed size (or none).
#include <QSize>

#include <functional>
#include <optional>

namespace ovra::platform {

// The first screen's width and height; nothing when there is no screen or
// its size is empty.
std::optional<QSize> FirstScreenSize();
// Replaces the source (an empty function restores the window system's).
void SetFirstScreenSizeSource(std::function<std::optional<QSize>()> source);

}  // namespace ovra::platform
