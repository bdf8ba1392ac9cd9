#pragma once
// The painted key of the dialogs: a flat rounded key with a caption and an
// optional glyph, coloured by the dialog look (ApplyDialogStyle sets the
// text, face, light and shadow colours). Its Tag tells the dialog which key
// it is (the keypad encodes the key's cell in it). A disabled key takes no
// mouse and paints its caption greyed, halfway to the face colour.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/Captions.h"

namespace ovra::platform {

class TSoftButton : public QWidget {
 public:
  using TButtonEvent = std::function<void(TSoftButton* sender)>;

  explicit TSoftButton(const std::string& name, QWidget* parent = nullptr, int tag = 0);

  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  // A glyph drawn left of the caption, or centred without one.
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& glyph);
  int Tag = 0;
  // The caption at the left end of the key instead of its centre.
  bool LeftAligned = false;

  // Colours (Windows colour values).
  uint32_t FontColor() const { return FFontColor; }
  uint32_t Color() const { return FColor; }
  uint32_t LightColor() const { return FLightColor; }
  uint32_t ShadowColor() const { return FShadowColor; }
  void SetColors(uint32_t font, uint32_t face, uint32_t light, uint32_t shadow);
  bool Down() const { return FDown; }

  // Mouse-down, mouse-up (anywhere after a press on the key) and click
  // (release over the key). Exceptions are shown by the application's
  // message boxes.
  TButtonEvent OnMouseDown;
  TButtonEvent OnMouseUp;
  TButtonEvent OnClick;

  // Presses the key as a left click does.
  void Click();

  // Where the caption goes (right of the glyph, inside the edges) and how
  // it is painted there: a caption that does not fit on one line is broken
  // or made smaller, never cut (platform/qt/Captions.h).
  QRect CaptionBox() const;
  TCaptionLayout CaptionLayout() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string FCaption;
  QImage FGlyph;
  uint32_t FFontColor = 0x080808;
  uint32_t FColor = 0x8E8E8E;
  uint32_t FLightColor = 0x8E8E8E;
  uint32_t FShadowColor = 0x767676;
  bool FDown = false;
};

// The painted keys among a widget's children (direct ones only, or all
// descendants). The keys carry no meta-object of their own, so Qt's typed
// findChildren cannot tell them from other widgets.
std::vector<TSoftButton*> SoftButtonsOf(const QWidget* parent, bool directOnly = false);

}  // namespace ovra::platform
