#include "dialogs/RepeatKeys.h"

#include <QEvent>

#include <algorithm>

#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

TRepeatStepper::TRepeatStepper(std::function<void(int direction)> step, QObject* parent)
    : QObject(parent), FStep(std::move(step)) {
  FTimer.SetEnabled(false);
  FTimer.OnTimer = [this](TTimer*) { Tick(); };
}

void TRepeatStepper::Bind(TSoftButton* key, int direction) {
  if (!key) return;
  FKeys.push_back(key);
  key->installEventFilter(this);
  key->OnMouseDown = [this, direction](TSoftButton*) { Press(direction); };
  key->OnMouseUp = [this](TSoftButton*) { Stop(); };
}

void TRepeatStepper::Press(int direction) {
  FDirection = direction;
  FTimer.SetInterval(1000);
  FTimer.SetEnabled(true);
  if (FStep) FStep(direction);
}

void TRepeatStepper::Stop() {
  FDirection = 0;
  FTimer.SetEnabled(false);
}

void TRepeatStepper::Tick() {
  if (FDirection == 0) {
    FTimer.SetEnabled(false);
    return;
  }
  FTimer.SetInterval(100);
  if (FStep) FStep(FDirection);
}

bool TRepeatStepper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Leave &&
      std::find(FKeys.begin(), FKeys.end(), static_cast<TSoftButton*>(watched)) != FKeys.end())
    Stop();
  return false;
}

TPanel* MakeIndicator(QWidget* form, const std::string& name) {
  auto* p = new TPanel(form);
  p->setObjectName(QString::fromStdString(name));
  p->Tag = 100;
  p->SetColor(kNotMeasuredColor);
  return p;
}

void SetIndicator(TPanel* indicator, bool measured) {
  if (indicator) indicator->SetColor(measured ? kMeasuredColor : kNotMeasuredColor);
}

TRect IndicatorRect(int row, int width, int column, int columns) {
  const QFont f = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  return GetDialogCellRect(row, width, column, columns, TextHeight(f));
}
