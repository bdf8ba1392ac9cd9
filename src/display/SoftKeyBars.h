#pragma once
// The three soft-key bars around the graphs: the top bar of icon keys, and
// the left and right bars that show icon and caption while expanded and
// icons only while collapsed. Each bar paints its TPaintButton keys on one
// paint box, tracks the pointer, shows a key's caption in the hint balloon
// where the key shows none, and reports a click through OnButtonClick (the
// main window reads HoverIndex inside it; -1 after a side bar's Expanded
// changed). A horizontal swipe of more than 20 pixels on a side bar expands
// or collapses it without a click; a smaller drag clicks.
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/ViewPropertiesDM.h"
#include "platform/qt/Panels.h"

class TSoftKeyBar : public QWidget {
 public:
  enum TKind { kTop, kLeft, kRight };
  using TClickEvent = std::function<void(TSoftKeyBar* sender)>;

  ~TSoftKeyBar() override;
  TKind Kind() const { return FKind; }

  void InvalidatePaintBox();
  // Paints at once (tests and grabs).
  void RepaintNow();
  void SetHoverIndex(int i);

  // The pointer on the paint box (paint-box coordinates).
  void PaintBoxMouseDown(Qt::MouseButton button, int x, int y);
  void PaintBoxMouseMove(Qt::MouseButtons buttons, int x, int y);
  void PaintBoxMouseUp(Qt::MouseButton button, int x, int y);
  void PaintBoxMouseLeave();

  TRect ClientArea;
  int PressX = 0, PressY = 0;
  bool Pressed = false;
  std::vector<std::unique_ptr<TPaintButton>> Buttons;
  int HoverIndex = -1;
  TClickEvent OnButtonClick;

  ovra::platform::TPanel* BasePanel;
  ovra::platform::TPaintBox* PaintBox;
  // One 32 x 32 icon on white per key, in key order.
  std::vector<QImage> ImageList;

 protected:
  TSoftKeyBar(TKind kind, QWidget* owner, const std::vector<const char*>& captions, bool iconLeft);
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  virtual void PaintButtons(QPainter& canvas) = 0;
  // Side bars: a swipe changes Expanded.
  virtual void Swipe(int dx) { (void)dx; }
  void PaintBoxPaint(QPainter& canvas, const QSize& size);

 private:
  TKind FKind;
};

class TTopPanel : public TSoftKeyBar {
 public:
  static constexpr int KeyCount = 14;
  explicit TTopPanel(QWidget* owner = nullptr);
  // Keys before which a separator line stands.
  static bool SeparatorBefore(int index);

 protected:
  void PaintButtons(QPainter& canvas) override;
};

// Shared by the left and right bars.
class TSideKeyBar : public TSoftKeyBar {
 public:
  bool Expanded = true;
  int GetPanelWidth() const;
  void SetExpanded(bool on);

 protected:
  TSideKeyBar(TKind kind, QWidget* owner, const std::vector<const char*>& captions, bool iconLeft)
      : TSoftKeyBar(kind, owner, captions, iconLeft) {}
  void PaintButtons(QPainter& canvas) override;
  virtual bool KeyShown(int index) const {
    (void)index;
    return true;
  }
};

class TLeftPanel : public TSideKeyBar {
 public:
  static constexpr int KeyCount = 7;
  explicit TLeftPanel(QWidget* owner = nullptr);

 protected:
  void Swipe(int dx) override;
};

class TRightPanel : public TSideKeyBar {
 public:
  static constexpr int KeyCount = 9;
  static constexpr int TriggerEventKey = 8;
  explicit TRightPanel(QWidget* owner = nullptr);
  // "Trigger Event" is shown while the trigger mode is not continuous and
  // the trigger source is internal.
  static bool TriggerEventShown();
  // Asked at every paint; TriggerEventShown unless replaced.
  std::function<bool()> IsTriggerEventShown = &TRightPanel::TriggerEventShown;

 protected:
  void Swipe(int dx) override;
  bool KeyShown(int index) const override {
    return index != TriggerEventKey || (IsTriggerEventShown && IsTriggerEventShown());
  }
};

// The top bar's height: ButtonHeight + 16 while the top bar is visible, else 0.
int GetTopPanelHeight();

// The name of a key's embedded icon: "KeyIcon-" and the untranslated
// caption without blanks ("Recall State" -> "KeyIcon-RecallState").
std::string KeyIconName(const std::string& caption);
// A key's 32 x 32 icon, black on white (resources/icons, drawn by
// tools/make_key_icons.py); a null image when the caption has none, and the
// key then shows its caption alone.
QImage KeyIcon(const std::string& caption);
