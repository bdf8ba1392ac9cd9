#pragma once
// The on-screen numeric keypad that edits one number.
//
// The caller hands it a getter and a setter in its own unit (the caller
// unit index of the value kind's unit table), the value kind and a
// caption. The user types the number on the keys (or the keyboard) and may
// pick another unit on the unit keys; the typed number is taken to be in
// the picked unit and converted to the caller's unit on Apply. A text that
// is not a finite number, or a value the setter refuses, keeps the keypad
// open with its text and the error is shown.
//
// Modal use: ShowModal() answers 1 (applied) or 2 (cancelled); the caller
// deletes the keypad. Non-modal use: ShowNonModal() with the main window as
// owner; Apply, Cancel or the loss of activation release the keypad (the
// last without calling the setter). A non-modal keypad whose value may go
// away while it is open (a marker, a trace, a channel) gets IsTargetAlive:
// once that answers false the closures are never called again.
#include <functional>
#include <string>

#include "platform/qt/DialogBase.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

class TDigitalKeyboardFrm : public ovra::platform::TDialogForm {
 public:
  using TGetValue = std::function<double()>;
  using TSetValue = std::function<void(double)>;

  TDigitalKeyboardFrm(QWidget* owner, const TGetValue& onGetValue, const TSetValue& onSetValue, int valueKind,
                      int callerUnitIndex, const std::string& caption);

  int GetUnitCount() const;
  std::string GetUnitName(int index) const;
  double GetUnitFactor(int index) const;
  void UpdateUnitCaptions();
  void ArrangeControls();

  // The keys' actions (also reached through the keyboard).
  void PressKey(ovra::platform::TSoftButton* key);
  void SelectUnit(int tag);
  void Apply();
  void Cancel();
  // A typed character as the edit receives it; false when dropped.
  bool TypeChar(QChar c, bool control = false);

  int ValueKind() const { return FValueKind; }
  int UnitIndex() const { return FUnitIndex; }
  int CallerUnitIndex() const { return FCallerUnitIndex; }
  std::string Text() const { return CommonEdit->Text(); }
  // The key with the Tag (null when none).
  ovra::platform::TSoftButton* KeyByTag(int tag) const;

  // Answers false once the edited value is gone.
  std::function<bool()> IsTargetAlive;

  ovra::platform::TSoftButton *btCancel, *btApply, *bt1, *bt2, *bt3, *btBackSpace, *bt4, *bt5, *bt6, *bt7, *bt8,
      *bt9, *btMinus, *bt0, *btPoint, *btLeft, *btRight, *btM0, *btM1, *btM2, *btM3, *btM4;
  ovra::platform::TLabelPanel* TopPanel;
  ovra::platform::TPanel* pnCommon;
  ovra::platform::TEditBox* CommonEdit;
  ovra::platform::TPanel* pnUnit;
  ovra::platform::TEditBox* UnitEdit;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool TargetAlive() const { return !IsTargetAlive || IsTargetAlive(); }
  void FormShow();
  void FormDeactivate();
  ovra::platform::TSoftButton* MakeKey(const char* name, int tag, const std::string& caption, bool unit);
  int FValueKind;
  int FUnitIndex;
  int FCallerUnitIndex;
  TGetValue FOnGetValue;
  TSetValue FOnSetValue;
  Qt::KeyboardModifiers FShift;
  std::string FCaption;
};
