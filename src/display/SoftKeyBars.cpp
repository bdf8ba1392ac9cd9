/*
 * Implements the icon key bars along the top, left and right of the main window, from painting to
 * pointer handling. The shared base builds one button and one icon per caption; painting then
 * assigns each button its rectangle, and pointer moves test against those rectangles, so a key can
 * be hit only after a paint has placed it. A move sets HoverIndex, a release reports it through
 * OnButtonClick, and a sideways drag on a side bar changes Expanded instead. Colors, fonts and
 * sizes come from the global ViewProperties, with fallbacks for when it is null.
 */
#include "display/SoftKeyBars.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "core/ConvertHelpers.h"
#include "core/LanguageDM.h"
#include "display/SoftKeyHints.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/qt/Fonts.h"
#include "platform/Resources.h"
#include "platform/qt/MessageBoxes.h"

using ovra::platform::ToQColor;

namespace {

// The position in these lists is the key index used everywhere else: separators, icons and
// HoverIndex depend on it. The top bar paints KeyCount keys without checking the list size, so the
// two must change together.
const std::vector<const char*> kTopCaptions = {
    "Recall State", "Save State",   "Save Data",      "Add Marker",    "Delete Marker",
    "Reference Marker", "Add Trace", "Delete Trace",  "Memory Trace",  "Data Math",
    "Auto Scale",   "Auto Ref Value", "Auto Scale All", "Inverse Color"};
const std::vector<const char*> kLeftCaptions = {"Calibration", "Average", "Marker", "Analysis",
                                                "Files",       "Print",   "Display"};
// "Trigger Event" must stay at index 8, which is TriggerEventKey.
const std::vector<const char*> kRightCaptions = {"Stimulus", "Trigger", "Scale",     "Channels",     "Trace",
                                                 "System",   "Devices", "Menu Size", "Trigger Event"};

int ButtonHeightOf() { return ViewProperties ? ViewProperties->ButtonHeight : 44; }

TColor SeparatorColor() {
  const TColor bg = ViewProperties ? ViewProperties->GetBackgroundColor() : 0;
  if (ViewProperties && ViewProperties->InverseColor) return ScaleColor(bg, 0.9);
  // A background of 0 has nothing to scale, so it gets a fixed grey that still stands out.
  return bg == 0 ? 0x3F3F3F : ScaleColor(bg, 3);
}

}  // namespace

std::string KeyIconName(const std::string& caption) {
  std::string name = "KeyIcon-";
  for (char c : caption)
    if (c != ' ') name += c;
  return name;
}

QImage KeyIcon(const std::string& caption) {
  const std::span<const uint8_t> png = ovra::platform::FindResource(KeyIconName(caption));
  if (png.empty()) return {};
  QImage img;
  if (!img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return {};
  // Drops the alpha channel, so every icon is held as an opaque 32-bit image.
  return img.convertToFormat(QImage::Format_RGB32);
}

TSoftKeyBar::TSoftKeyBar(TKind kind, QWidget* owner, const std::vector<const char*>& captions, bool iconLeft)
    : QWidget(owner), FKind(kind) {
  BasePanel = new ovra::platform::TPanel(this);
  BasePanel->setObjectName("BasePanel");
  PaintBox = new ovra::platform::TPaintBox(BasePanel);
  PaintBox->setObjectName("PaintBox");
  // Without tracking, Qt delivers moves only while a button is held, and hovering would go
  // unnoticed.
  PaintBox->setMouseTracking(true);
  PaintBox->installEventFilter(this);
  PaintBox->OnPaint = [this](QPainter& p, const QSize& size) { PaintBoxPaint(p, size); };
  for (size_t i = 0; i < captions.size(); ++i) {
    const std::string caption = TLangModule::Translate(captions[i]);
    Buttons.push_back(std::make_unique<TPaintButton>(nullptr, caption, iconLeft));
    // The icon is looked up by the untranslated caption, so it is found in any language. Both
    // vectors grow together and share one index.
    ImageList.push_back(KeyIcon(captions[i]));
  }
}

TSoftKeyBar::~TSoftKeyBar() = default;

void TSoftKeyBar::resizeEvent(QResizeEvent*) {
  // No layout manages these children, so each resize has to size them by hand, outer panel first.
  BasePanel->setGeometry(rect());
  PaintBox->setGeometry(BasePanel->rect());
  InvalidatePaintBox();
}

void TSoftKeyBar::InvalidatePaintBox() { PaintBox->Invalidate(); }

void TSoftKeyBar::RepaintNow() { PaintBox->RepaintNow(); }

void TSoftKeyBar::PaintBoxPaint(QPainter& canvas, const QSize& size) {
  ClientArea = {0, 0, size.width(), size.height()};
  // A hidden top bar leaves before anything is drawn, and its key rectangles keep their last
  // values.
  if (FKind == kTop && ViewProperties && !ViewProperties->TopPanelVisible) return;
  const TColor bg = ViewProperties ? ViewProperties->GetBackgroundColor() : 0;
  canvas.fillRect(QRect(QPoint(0, 0), size), ToQColor(bg));
  if (FKind == kTop) {
    // The rounded bar along the bottom, in the frame's own client
    // coordinates.
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(ToQColor(SeparatorColor()));
    const int w = size.width(), h = size.height();
    // With a button height of 44 the bar is 60 high: keys span 4 to 48 and this strip starts at
    // 52, below them.
    canvas.drawRoundedRect(QRect(4, h - 8, std::max(0, w - 8), 4), 1, 1);
    canvas.setBrush(Qt::NoBrush);
  }
  PaintButtons(canvas);
}

// --- Pointer ------------------------------------------------------------------------

bool TSoftKeyBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PaintBox) {
    switch (event->type()) {
      // The second press of a quick double tap comes as the double click
      // alone: it presses the key as the first one did.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        ovra::platform::RunGuarded([&] { PaintBoxMouseDown(me->button(), p.x(), p.y()); });
        return true;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        ovra::platform::RunGuarded([&] { PaintBoxMouseMove(me->buttons(), p.x(), p.y()); });
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        ovra::platform::RunGuarded([&] { PaintBoxMouseUp(me->button(), p.x(), p.y()); });
        return true;
      }
      case QEvent::Leave:
        ovra::platform::RunGuarded([&] { PaintBoxMouseLeave(); });
        // Unlike the handled mouse events, the leave event is passed on to the paint box.
        return false;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSoftKeyBar::PaintBoxMouseMove(Qt::MouseButtons buttons, int x, int y) {
  // While a side bar is pressed, hover is frozen, so a short drag onto a neighbour still clicks
  // the key that was pressed.
  if (FKind != kTop && Pressed) {
    if (buttons & Qt::LeftButton) {
      const int dx = x - PressX;
      if (dx > 20 || dx < -20) {
        // Cleared before Swipe so that the release is no click and one press swipes at most once.
        // Pressed at x = 100, a move to 120 does nothing; 121 gives dx = 21 and swipes.
        Pressed = false;
        Swipe(dx);
      }
    }
    return;
  }
  bool changed = false;
  int index = -1;
  // The loop has no early exit because each button must update its own hover state, including the
  // one just left.
  for (size_t i = 0; i < Buttons.size(); ++i) {
    if (Buttons[i]->UpdateHover(x, y)) changed = true;
    if (index < 0 && Buttons[i]->Rect.Contains(x, y)) index = static_cast<int>(i);
  }
  if (changed) InvalidatePaintBox();
  SetHoverIndex(index);
}

void TSoftKeyBar::PaintBoxMouseDown(Qt::MouseButton button, int x, int y) {
  // Refreshes the hover first, since a tap may arrive with no move before it. The left button is
  // withheld so that this call can't be taken for a drag.
  PaintBoxMouseMove(button == Qt::LeftButton ? Qt::NoButton : Qt::MouseButtons(button), x, y);
  if (button != Qt::LeftButton) return;
  PressX = x;
  PressY = y;
  if (FKind != kTop) Pressed = true;
}

void TSoftKeyBar::PaintBoxMouseUp(Qt::MouseButton button, int, int) {
  (void)button;
  const bool click = FKind == kTop || Pressed;
  if (FKind != kTop) Pressed = false;
  if (click) {
    if (HoverIndex != -1 && OnButtonClick) OnButtonClick(this);
    // Reset only after the handler has run, because the handler reads HoverIndex to learn which
    // key was clicked.
    HoverIndex = -1;
  }
  InvalidatePaintBox();
}

void TSoftKeyBar::PaintBoxMouseLeave() {
  for (auto& b : Buttons) b->ClearHover();
  if (SoftKeyHints.HideHint) SoftKeyHints.HideHint();
  InvalidatePaintBox();
}

void TSoftKeyBar::SetHoverIndex(int i) {
  if (i == HoverIndex) return;
  HoverIndex = i;
  PaintBox->setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  InvalidatePaintBox();
  // Expanded side bars already show their captions, so no hint is needed. The cast holds because
  // every kind but kTop is built through TSideKeyBar.
  if (FKind != kTop && static_cast<TSideKeyBar*>(this)->Expanded) return;
  if (i < 0 || i >= static_cast<int>(Buttons.size())) {
    if (SoftKeyHints.HideHint) SoftKeyHints.HideHint();
    return;
  }
  if (!SoftKeyHints.ShowHintAt) return;
  const QPoint origin = PaintBox->mapToGlobal(QPoint(0, 0));
  const TRect& r = Buttons[i]->Rect;
  const std::string& caption = Buttons[i]->Caption;
  switch (FKind) {
    case kTop:
      // The last top key anchors its hint at its right edge, the others at their left.
      if (i < TTopPanel::KeyCount - 1)
        SoftKeyHints.ShowHintAt(caption, true, origin + QPoint(r.Left, r.Bottom + 1), true);
      else
        SoftKeyHints.ShowHintAt(caption, false, origin + QPoint(r.Right, r.Bottom + 1), true);
      break;
    case kLeft: SoftKeyHints.ShowHintAt(caption, true, origin + QPoint(r.Right, r.Top), false); break;
    case kRight: SoftKeyHints.ShowHintAt(caption, false, origin + QPoint(r.Left, r.Top), false); break;
  }
}

// --- Top bar ------------------------------------------------------------------------

TTopPanel::TTopPanel(QWidget* owner) : TSoftKeyBar(kTop, owner, kTopCaptions, true) { setObjectName("TopPanel"); }

bool TTopPanel::SeparatorBefore(int index) {
  return index == 2 || index == 3 || index == 6 || index == 10 || index == 13;
}

void TTopPanel::PaintButtons(QPainter& canvas) {
  const int H = ButtonHeightOf();
  const TRect& C = ClientArea;
  // Keys repeat every H + 2 pixels: at H = 44 a width of 400 gives 400 / 46 = 8 keys, and the rest
  // are dropped.
  const int n = std::min((C.Right - C.Left) / (H + 2), KeyCount);
  const QColor sep = ToQColor(SeparatorColor());
  for (int i = 0; i < KeyCount; ++i) {
    TPaintButton& b = *Buttons[i];
    if (i >= n) {
      // An empty rectangle keeps an unpainted key from being hit where it last stood.
      b.Rect = {};
      continue;
    }
    const TRect r{C.Left + i * (H + 2) + 4, C.Top + 4, C.Left + i * (H + 2) + H + 4, C.Top + H + 4};
    b.Paint(canvas, ImageList[i], false, r);
    if (SeparatorBefore(i)) {
      canvas.setPen(sep);
      // Runs in the two-pixel gap between keys: at H = 44, key 1 ends at 94, key 2 starts at 96,
      // and the line is at 94.
      canvas.drawLine(r.Left - 2, r.Top, r.Left - 2, r.Bottom - 1);
    }
  }
}

int GetTopPanelHeight() {
  if (!ViewProperties) return 0;
  return ViewProperties->TopPanelVisible ? ViewProperties->ButtonHeight + 16 : 0;
}

// --- Side bars ----------------------------------------------------------------------

int TSideKeyBar::GetPanelWidth() const {
  const int H = ButtonHeightOf();
  if (!Expanded) return H + 8;
  QFont f = ViewProperties ? ViewProperties->GetButtonFont() : ovra::platform::SubstituteFont("Tahoma", 11);
  // Strips the styling so that the width depends on the font's family and size alone.
  f.setBold(false);
  f.setItalic(false);
  f.setUnderline(false);
  const int G = ViewProperties ? ViewProperties->Gap : 6;
  // A fixed sample text sets the caption width, so the bar stays equally wide whatever the
  // translated captions are.
  return H + ovra::platform::TextWidth(f, "HHHHhhhhhhhhh") + G + 8;
}

void TSideKeyBar::SetExpanded(bool on) {
  if (on == Expanded) return;
  Expanded = on;
  // Must precede OnButtonClick: -1 tells the handler that the bar changed its state and no key was
  // clicked.
  HoverIndex = -1;
  InvalidatePaintBox();
  if (OnButtonClick) OnButtonClick(this);
}

void TSideKeyBar::PaintButtons(QPainter& canvas) {
  const int H = ButtonHeightOf();
  const TRect& C = ClientArea;
  const int count = static_cast<int>(Buttons.size());
  const int n = std::min((C.Bottom - C.Top) / (H + 2), count);
  for (int i = 0; i < count; ++i) {
    TPaintButton& b = *Buttons[i];
    // The row follows from the index, so a hidden key leaves its slot blank and the others don't
    // move.
    if (i >= n || !KeyShown(i)) {
      b.Rect = {};
      continue;
    }
    const TRect r{C.Left + 4, C.Top + 4 + i * (H + 2), C.Right - 4, C.Top + 4 + i * (H + 2) + H};
    b.Paint(canvas, ImageList[i], Expanded, r);
  }
}

TLeftPanel::TLeftPanel(QWidget* owner) : TSideKeyBar(kLeft, owner, kLeftCaptions, false) {
  setObjectName("LeftPanel");
}

// Swiping right, away from the window's left edge, expands; swiping left collapses. The right bar
// mirrors this.
void TLeftPanel::Swipe(int dx) { SetExpanded(dx > 0); }

TRightPanel::TRightPanel(QWidget* owner) : TSideKeyBar(kRight, owner, kRightCaptions, true) {
  setObjectName("RightPanel");
}

void TRightPanel::Swipe(int dx) { SetExpanded(dx < 0); }

bool TRightPanel::TriggerEventShown() {
  const TScanner* s = GetScanner();
  // With no scanner the key stays hidden. The answer is read during painting, so a changed trigger
  // setting shows at the next repaint.
  return s && s->FTriggerMode != 2 && s->FTriggerSource == 0;
}
