#pragma once
// The colour chooser of the colour dialog, behind one replaceable service:
// the program runs the desktop's standard colour dialog, tests install a
// scripted chooser. Colours are Windows colour values (red + 256 green +
// 65536 blue).
#include <cstdint>

class QWidget;

namespace ovra::platform {

class IColorChooser {
 public:
  virtual ~IColorChooser() = default;
  // Runs the chooser modally, preset with color. True after a confirmed
  // close, with the chosen colour in color; false when cancelled, color
  // left as it was.
  virtual bool Choose(QWidget* owner, uint32_t& color) = 0;
};

// Installs the chooser (null restores the standard dialog). The caller
// keeps it alive while it is installed.
void SetColorChooser(IColorChooser* chooser);
IColorChooser& ColorChooser();

}  // namespace ovra::platform
