#pragma once
// The hint balloon of the soft keys: a borderless, top-most window that
// never takes the activation, shaped as a rounded body with a tip pointing
// at the key, holding one line of text. It hides itself 3 s after the last
// ShowHintAt (on the program's clock). It installs itself as the soft-key
// bars' hint service while it exists.
#include <QImage>

#include <memory>
#include <string>

#include "app/AppServices.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Timers.h"

class THintFrm : public ovra::platform::TForm, public IAppModule {
 public:
  THintFrm();
  ~THintFrm() override;
  void ShowHintAt(const std::string& text, bool leftAligned, QPoint anchor, bool below);
  void HideHint();
  void WaitTimerTimer();

  const std::string& Text() const { return FText; }
  bool LeftAligned() const { return FLeftAligned; }
  bool Below() const { return FBelow; }
  // The window's region (body and tip), in client coordinates.
  QRegion BalloonRegion() const;

  ovra::platform::TTimer WaitTimer;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Metrics(int& h, int& bh, int& g) const;
  std::string FText;
  bool FLeftAligned = true;
  bool FBelow = true;
};

// The start-up splash: made visible at the end of start-up, it takes no
// size, is never put on the screen and removes itself 10 ms later.
class TIntro : public ovra::platform::TForm {
 public:
  TIntro();
  ovra::platform::TTimer Timer1;
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QImage* FGif = nullptr;
};

extern THintFrm* HintForm;

// The creation-table factories of rows 22 and 24. The splash module owns
// the splash until it removed itself.
std::unique_ptr<IAppModule> MakeHintForm();
std::unique_ptr<IAppModule> MakeIntro();
