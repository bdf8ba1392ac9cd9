/*
 * Keeps one replaceable pointer to the colour chooser and falls back to a built-in Qt dialog while
 * it is null.
 */
#include "platform/qt/ColorChooser.h"

#include <QColor>
#include <QColorDialog>

namespace ovra::platform {

namespace {

class TStandardColorChooser final : public IColorChooser {
 public:
  bool Choose(QWidget* owner, uint32_t& color) override {
    // Red sits in the lowest byte, so 0xFF8000 unpacks to red 0, green 128, blue 255; the packing
    // below mirrors this.
    const QColor initial(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                         static_cast<int>((color >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(initial, owner);
    // A cancelled dialog returns an invalid colour.
    if (!chosen.isValid()) return false;
    color = static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
            static_cast<uint32_t>(chosen.blue()) << 16;
    return true;
  }
};

TStandardColorChooser g_standard;
IColorChooser* g_chooser = nullptr;

}  // namespace

void SetColorChooser(IColorChooser* chooser) { g_chooser = chooser; }

IColorChooser& ColorChooser() { return g_chooser ? *g_chooser : g_standard; }

}  // namespace ovra::platform
