#pragma once
// Panels of the forms: a plain panel, a panel holding one centred label
// (the status panels of the main window), and the painted box that draws
// into a back buffer.
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "platform/qt/Captions.h"

#include <cstdint>
#include <functional>
#include <string>

class QPainter;

namespace ovra::platform {

// A QColor from a Windows colour value (red + 256 green + 65536 blue).
QColor ToQColor(uint32_t color);

// A panel filled with its colour.
class TPanel : public QWidget {
 public:
  explicit TPanel(QWidget* parent = nullptr);
  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t color);
  // The Visible property of the panel itself (not of its parents).
  bool Visible() const { return !isHidden(); }
  void SetVisible(bool on) { setVisible(on); }
  // Picks the panel's colours in the dialog look: 0 title or neutral,
  // 1 caption, 2 value, 3 highlighted; other values keep their colours.
  int Tag = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t FColor = 0x808080;
};

// The label of a panel. A caption that does not fit the label on one line
// in its font is painted broken into lines or smaller (FitCaption), never
// cut; one that fits is painted as any label paints it.
class TCaptionLabel : public QLabel {
 public:
  explicit TCaptionLabel(QWidget* parent = nullptr);
  // The layout the next paint draws the caption in.
  TCaptionLayout Layout() const;
  // The box the caption is fitted to: the contents less a pixel at either
  // side, so that no letter touches the panel's edge.
  QRect CaptionBox() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A panel holding one centred label of the same name (pnReady holds
// lbReady). The label's font measures the texts of the panel.
class TLabelPanel : public TPanel {
 public:
  explicit TLabelPanel(const std::string& name, QWidget* parent = nullptr);
  std::string Caption() const;
  void SetCaption(const std::string& text);
  // The colour of the caption (Windows colour value), set in the label's
  // palette.
  void SetFontColor(uint32_t color);
  // How the caption is painted at the panel's present size.
  TCaptionLayout CaptionLayout() const { return FLabel->Layout(); }
  // Width of a text in the label's font, pixels.
  int TextWidth(const std::string& text) const;
  int Width() const { return width(); }
  void SetWidth(int w);
  QLabel* Label() const { return FLabel; }
  // Runs on a click of the label.
  std::function<void()> OnLabelClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TCaptionLabel* FLabel;
};

// A painted surface: Paint draws the whole surface into the back buffer
// without antialiasing, and the buffer is put on the screen. Invalidate
// asks for a paint through the event loop (several requests give one
// paint); RepaintNow paints at once.
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent = nullptr);
  ~TPaintBox() override;
  void Invalidate();
  void RepaintNow();
  // The buffer of the last paint.
  const QImage& BackBuffer() const { return FBuffer; }
  // Paints done since the box was made.
  uint64_t PaintCount() const { return FPaintCount; }
  // A paint was asked for and has not run yet.
  bool PaintPending() const { return FPending; }
  // Draws the surface; the default fills it black.
  std::function<void(QPainter& painter, const QSize& size)> OnPaint;
  // A test aid (PaintAnnouncement.h): what the last paint laid out, as a
  // text, and the key the box announces it under (none: it announces
  // nothing).
  std::function<std::string()> PaintedState;
  std::string AnnounceKey;
  // The box's place in its window and PaintedState() now: the text it
  // announces for a paint of its present state.
  std::string StateNow() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void Render();
  std::string PlaceText() const;
  QImage FBuffer;
  // PaintedState() of the paint in the buffer, while paints are announced.
  std::string FRendered;
  uint64_t FPaintCount = 0;
  bool FPending = false;
};

// True while a painted box shown on the screen waits for its paint, or a
// timer of the forms is due and has not fired: the state in which the
// original's message queue holds paint or timer messages.
bool PaintOrTimerPending();

}  // namespace ovra::platform
