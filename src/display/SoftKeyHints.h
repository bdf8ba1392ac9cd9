#pragma once
// What the soft-key bars ask of the hint balloon, which the shell builds
// above them: the balloon installs both closures when it exists and clears
// them when it goes. Empty closures show nothing.
#include <QPoint>

#include <functional>
#include <string>

struct TSoftKeyHints {
  // (text, leftAligned, anchor on the screen, below)
  std::function<void(const std::string& text, bool leftAligned, QPoint anchor, bool below)> ShowHintAt;
  std::function<void()> HideHint;
};

inline TSoftKeyHints SoftKeyHints;
