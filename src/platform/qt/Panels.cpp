/*
 * Paints the plain and labelled panels and a surface backed by an image. A labelled panel keeps
 * its label stretched over itself and filters the label's events to turn a mouse release into a
 * callback. The surface renders through its callback into the image, and a paint event copies the
 * image out, rendering first only when the image is stale, missing or of another size. The
 * surfaces share one unlocked list, so they must be made, destroyed and queried on one thread.
 */
#include "platform/qt/Panels.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/PaintAnnouncement.h"
#include "platform/qt/Timers.h"

namespace ovra::platform {

// The low byte is red, the reverse of the usual RRGGBB order: 0x8E0010 gives red 16, green 0, blue
// 142. The top byte is ignored.
QColor ToQColor(uint32_t color) {
  return QColor(static_cast<int>(color & 0xff), static_cast<int>((color >> 8) & 0xff),
                static_cast<int>((color >> 16) & 0xff));
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::SetColor(uint32_t color) {
  if (color == FColor) return;
  FColor = color;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(FColor));
}

TCaptionLabel::TCaptionLabel(QWidget* parent) : QLabel(parent) {}

QRect TCaptionLabel::CaptionBox() const { return contentsRect().adjusted(1, 0, -1, 0); }

TCaptionLayout TCaptionLabel::Layout() const { return FitCaption(font(), text(), CaptionBox().size()); }

void TCaptionLabel::paintEvent(QPaintEvent* event) {
  const TCaptionLayout layout = Layout();
  if (!layout.Reflowed) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  // SetFontColor writes the WindowText role, a label's default foreground role, so a reflowed
  // caption gets the same colour as one painted by QLabel.
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  DrawCaption(p, CaptionBox(), layout, alignment());
}

TLabelPanel::TLabelPanel(const std::string& name, QWidget* parent) : TPanel(parent) {
  setObjectName(QString::fromStdString(name));
  FLabel = new TCaptionLabel(this);
  std::string labelName = name;
  // Only a leading "pn" is replaced; a name without it is given to the label unchanged.
  if (labelName.rfind("pn", 0) == 0) labelName = "lb" + labelName.substr(2);
  FLabel->setObjectName(QString::fromStdString(labelName));
  FLabel->setAlignment(Qt::AlignCenter);
  FLabel->installEventFilter(this);
}

std::string TLabelPanel::Caption() const { return FLabel->text().toStdString(); }

void TLabelPanel::SetCaption(const std::string& text) { FLabel->setText(QString::fromStdString(text)); }

void TLabelPanel::SetFontColor(uint32_t color) {
  QPalette pal = FLabel->palette();
  pal.setColor(QPalette::WindowText, ToQColor(color));
  if (pal != FLabel->palette()) FLabel->setPalette(pal);
}

int TLabelPanel::TextWidth(const std::string& text) const {
  return QFontMetrics(FLabel->font()).horizontalAdvance(QString::fromStdString(text));
}

void TLabelPanel::SetWidth(int w) {
  setFixedWidth(std::max(0, w));
  resize(std::max(0, w), height());
}

void TLabelPanel::resizeEvent(QResizeEvent*) { FLabel->setGeometry(rect()); }

bool TLabelPanel::eventFilter(QObject* watched, QEvent* event) {
  // A consumed release does not reach the label's own handling; with no callback set, the event
  // passes through.
  if (watched == FLabel && event->type() == QEvent::MouseButtonRelease && OnLabelClick) {
    RunGuarded([&] { OnLabelClick(); });
    return true;
  }
  return false;
}

namespace {

std::vector<TPaintBox*>& AllBoxes() {
  static std::vector<TPaintBox*> boxes;
  return boxes;
}

}  // namespace

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  // The buffer covers the whole widget, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  AllBoxes().push_back(this);
}

TPaintBox::~TPaintBox() {
  auto& all = AllBoxes();
  // A pointer left in the list would be followed by PaintOrTimerPending after the box is gone.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TPaintBox::Invalidate() {
  FPending = true;
  update();
}

void TPaintBox::RepaintNow() {
  // Rendering first brings the buffer and the paint count up to date even while the box is hidden,
  // when repaint() does nothing.
  Render();
  repaint();
}

void TPaintBox::Render() {
  // Cleared before OnPaint runs, so that an Invalidate made during the paint still counts as a new
  // request.
  FPending = false;
  // A painter cannot open an empty image, hence at least 1x1. paintEvent compares with the same
  // enlarged size.
  const QSize size = this->size().expandedTo(QSize(1, 1));
  // At an unchanged size the old picture is still in the buffer, and a new image starts
  // uninitialised, so OnPaint has to cover all of it.
  if (FBuffer.size() != size) FBuffer = QImage(size, QImage::Format_RGB32);
  QPainter p(&FBuffer);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (OnPaint) {
    RunGuarded([&] { OnPaint(p, size); });
  } else {
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
  }
  ++FPaintCount;
  // Taken together with the render, so the announced text describes the picture in the buffer and
  // not a later state.
  if (PaintedState && !AnnounceKey.empty() && PaintAnnouncementsOn()) FRendered = PaintedState();
}

void TPaintBox::paintEvent(QPaintEvent*) {
  if (FPending || FBuffer.isNull() || FBuffer.size() != size().expandedTo(QSize(1, 1))) Render();
  QPainter p(this);
  p.drawImage(0, 0, FBuffer);
  if (!AnnounceKey.empty() && PaintAnnouncementsOn()) AnnouncePainted(this, AnnounceKey, PlaceText() + FRendered);
}

void TPaintBox::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window system may move the pixels without a paint: the box paints
  // at its new place, so that the place it announces is where they are.
  if (!AnnounceKey.empty() && PaintAnnouncementsOn()) update();
}

std::string TPaintBox::PlaceText() const {
  const QPoint at = mapTo(window(), QPoint(0, 0));
  return "at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(width()) + "x" +
         std::to_string(height()) + "\n";
}

std::string TPaintBox::StateNow() const { return PlaceText() + (PaintedState ? PaintedState() : std::string()); }

bool PaintOrTimerPending() {
  for (TPaintBox* b : AllBoxes())
    if (b->PaintPending() && b->isVisible()) return true;
  return DueTimerCount() > 0;
}

}  // namespace ovra::platform
