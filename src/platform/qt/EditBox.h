#pragma once
// The edit box and the shape of the dialogs, coloured by the dialog look.
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <string>

namespace ovra::platform {

class TEditBox : public QLineEdit {
 public:
  explicit TEditBox(const std::string& name, QWidget* parent = nullptr);
  std::string Text() const { return text().toStdString(); }
  void SetText(const std::string& t) { setText(QString::fromStdString(t)); }
  // Text and background colours (Windows colour values).
  void SetColors(uint32_t font, uint32_t background);
  uint32_t FontColor() const { return FFontColor; }
  uint32_t Color() const { return FColor; }
  int Tag = 0;

 private:
  uint32_t FFontColor = 0x080808;
  uint32_t FColor = 0xE6E6E6;
};

// A filled rectangle with an outline.
class TShape : public QWidget {
 public:
  explicit TShape(const std::string& name, QWidget* parent = nullptr);
  void SetColors(uint32_t brush, uint32_t pen);
  uint32_t BrushColor() const { return FBrush; }
  uint32_t PenColor() const { return FPen; }
  int Tag = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t FBrush = 0xBABABA;
  uint32_t FPen = 0x767676;
};

}  // namespace ovra::platform
