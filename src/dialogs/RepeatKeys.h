#pragma once
// Keys that repeat while held (the "+" and "-" of the scale and port
// extension dialogs) and the square indicator of a measured standard.
//
// TRepeatStepper steps once at the press, once more after 1000 ms, then
// every 100 ms, on the program's timers (platform/qt/Timers.h: tests
// advance a fake clock and fire them by hand). A mouse-up on the key, or
// the pointer leaving it, stops the repeat.
#include <QObject>

#include <functional>
#include <vector>

#include "display/ViewPropertiesDM.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/Timers.h"

class TRepeatStepper : public QObject {
 public:
  // step(direction) runs once per step, direction +1 or -1.
  explicit TRepeatStepper(std::function<void(int direction)> step, QObject* parent = nullptr);

  // The key steps in direction while held.
  void Bind(ovra::platform::TSoftButton* key, int direction);
  // The press of a key: one step at once, the repeat armed for 1000 ms.
  void Press(int direction);
  // Mouse-up or leave: the repeat stops.
  void Stop();
  // One period of the timer: a step and 100 ms to the next, or the end
  // when no key is held.
  void Tick();

  int Direction() const { return FDirection; }
  ovra::platform::TTimer& Timer() { return FTimer; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(int)> FStep;
  ovra::platform::TTimer FTimer;
  int FDirection = 0;
  std::vector<ovra::platform::TSoftButton*> FKeys;
};

// The colours of a standard's indicator square.
inline constexpr TColor kMeasuredColor = 8454016;      // light green
inline constexpr TColor kNotMeasuredColor = 12632256;  // silver

// An indicator square (Tag 100: the dialog look leaves its colour alone).
ovra::platform::TPanel* MakeIndicator(QWidget* form, const std::string& name);
void SetIndicator(ovra::platform::TPanel* indicator, bool measured);
// The square of side TextHeight("H") (button font) at the right end of a
// cell, centred in the row.
TRect IndicatorRect(int row, int width, int column, int columns);
