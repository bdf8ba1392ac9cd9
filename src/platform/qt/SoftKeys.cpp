/*
 * Paints a push key and turns mouse input into callbacks. The setters store the caption, glyph and
 * colours and request a repaint; painting combines them with the pressed state and works out the
 * caption layout afresh from the present size and font. A left press sets the pressed state; the
 * matching release clears it, reports mouse-up and then, if the pointer is over the key, the
 * click. Callbacks run inside RunGuarded.
 */
#include "platform/qt/SoftKeys.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Panels.h"

namespace ovra::platform {

TSoftButton::TSoftButton(const std::string& name, QWidget* parent, int tag) : QWidget(parent), Tag(tag) {
  setObjectName(QString::fromStdString(name));
  // Pressing the key leaves the keyboard focus with the widget that has it.
  setFocusPolicy(Qt::NoFocus);
}

void TSoftButton::SetCaption(const std::string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  update();
}

void TSoftButton::SetGlyph(const QImage& glyph) {
  FGlyph = glyph;
  update();
}

void TSoftButton::SetColors(uint32_t font, uint32_t face, uint32_t light, uint32_t shadow) {
  if (font == FFontColor && face == FColor && light == FLightColor && shadow == FShadowColor) return;
  FFontColor = font;
  FColor = face;
  FLightColor = light;
  FShadowColor = shadow;
  update();
}

// Each callback has its own guard, so an exception in one does not stop the next. The pressed
// state is not touched, so the key is not drawn sunken.
void TSoftButton::Click() {
  RunGuarded([&] {
    if (OnMouseDown) OnMouseDown(this);
  });
  RunGuarded([&] {
    if (OnMouseUp) OnMouseUp(this);
  });
  RunGuarded([&] {
    if (OnClick) OnClick(this);
  });
}

namespace {
// Blank room between the key's edge and its caption or glyph, pixels.
constexpr int kGlyphInset = 4;
constexpr int kCaptionInset = 2;
}  // namespace

QRect TSoftButton::CaptionBox() const {
  const QRect r = rect();
  int textLeft = r.left();
  if (!FGlyph.isNull()) textLeft = kGlyphInset + FGlyph.width();
  // QRect::right() is left + width - 1, hence the + 1. A key 100 wide with a glyph 24 wide starts
  // its caption at 28 and leaves 99 - 28 + 1 = 72 pixels.
  return QRect(textLeft, r.top(), r.right() - textLeft + 1, r.height());
}

TCaptionLayout TSoftButton::CaptionLayout() const {
  const QRect box = CaptionBox().adjusted(kCaptionInset, 1, -kCaptionInset, -1);
  // On a very small key the insets would make the size negative; it is raised to zero before
  // fitting.
  return FitCaption(font(), QString::fromStdString(FCaption), box.size().expandedTo(QSize(0, 0)));
}

void TSoftButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect r = rect();
  // Face, then the edges: light at the top and left, shadow at the bottom
  // and right (swapped while pressed).
  p.fillRect(r, ToQColor(FColor));
  const QColor light = ToQColor(FDown ? FShadowColor : FLightColor);
  const QColor shadow = ToQColor(FDown ? FLightColor : FShadowColor);
  p.setPen(light);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(shadow);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  // While pressed, glyph and caption move one pixel right and down, to go with the swapped edges.
  const int shift = FDown ? 1 : 0;
  const QString text = QString::fromStdString(FCaption);
  if (!FGlyph.isNull()) {
    const int gx = text.isEmpty() ? (r.width() - FGlyph.width()) / 2 : kGlyphInset;
    const int gy = (r.height() - FGlyph.height()) / 2;
    p.drawImage(QPoint(gx + shift, gy + shift), FGlyph);
  }
  if (!text.isEmpty()) {
    p.setFont(font());
    QColor ink = ToQColor(FFontColor);
    if (!isEnabled()) {
      // A disabled key reads greyed: its caption halfway to the face.
      const QColor face = ToQColor(FColor);
      // With the default colours each channel becomes (8 + 142) / 2 = 75.
      ink = QColor((ink.red() + face.red()) / 2, (ink.green() + face.green()) / 2, (ink.blue() + face.blue()) / 2);
    }
    p.setPen(ink);
    // Moving the box keeps its size, so the layout measured on the unmoved box still holds.
    const QRect box = CaptionBox().translated(shift, shift);
    const Qt::Alignment align = LeftAligned ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
    const TCaptionLayout layout = CaptionLayout();
    if (!layout.Reflowed)
      p.drawText(box, static_cast<int>(align), text);
    else
      DrawCaption(p, box.adjusted(kCaptionInset, 1, -kCaptionInset, -1), layout, align);
  }
}

void TSoftButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FDown = true;
  update();
  RunGuarded([&] {
    if (OnMouseDown) OnMouseDown(this);
  });
}

void TSoftButton::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that took the press, even when the pointer has left it; a
  // release without a press here is ignored.
  if (event->button() != Qt::LeftButton || !FDown) return;
  FDown = false;
  update();
  // Worked out before the handlers run, since they may resize or delete the key.
  const bool over = rect().contains(event->position().toPoint());
  // The handlers may delete the key's form: keep a guard.
  QPointer<TSoftButton> self(this);
  RunGuarded([&] {
    if (OnMouseUp) OnMouseUp(this);
  });
  if (over && self) RunGuarded([&] {
    if (OnClick) OnClick(this);
  });
}

// A null parent gives an empty list. A key inside a nested panel is found only when directOnly is
// false.
std::vector<TSoftButton*> SoftButtonsOf(const QWidget* parent, bool directOnly) {
  std::vector<TSoftButton*> keys;
  if (!parent) return keys;
  const auto options = directOnly ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively;
  for (QWidget* w : parent->findChildren<QWidget*>(QString(), options))
    if (auto* k = dynamic_cast<TSoftButton*>(w)) keys.push_back(k);
  return keys;
}

}  // namespace ovra::platform
