#pragma once
// The frame every setup and analysis dialog is built on.
//
// A dialog is one class per form, in a unit of its own under dialogs/setup
// or dialogs/analysis, derived from TDialogFrame (or TListPickerFrm for a
// list picker, TTableEditorFrm for a table editor) and registered with the
// dialog factory (app/DialogFactory.h: OVRA_REGISTER_DIALOG). Its file
// holds only its own logic:
//
//   TTriggerFrm::TTriggerFrm(QWidget* owner)
//       : TDialogFrame("TTriggerFrm", owner, TKeys::OkOnly) {
//     SetCaption("Trigger");                         // translated
//     AddToggleRow("Hold", "Hold",                   // pnHold / pnHoldValue
//                  [] { return ...; }, [](bool on) { ...setter...; });
//     AddKeypadRow("Delay", "Delay", {.Caption = "Delay", .ValueKind = 1,
//                  .Unit = 2, .Get = ..., .Set = ...});
//     AddPickerRow("Source", "Source", {.FormClass = "TTriggerSourceListFrm"},
//                  [] { return SourceText(); });     // value text
//     MakeOk();
//     MakeEscapeButton();
//     Finish();                                      // RefreshValues, LayoutControls
//   }
//   void TTriggerFrm::LayoutControls() {
//     const int w = DialogWidth();
//     SizeRows(w, 5);
//     PlaceCaption(w);
//     PlaceRow("Hold", GetDialogCellRect(2, w, 1, 1, 0));
//     ...
//     SetBounds(btOk, GetDialogCellRect(5, w, 1, 1, 0));
//   }
//
// What the frame does for every dialog: the borderless painted look
// (translucent while the caption is held, unless NeverTranslucent), the
// caption drag, message 1724 re-reading the model (unless HandlesRefresh is
// off), the keys (OkOnly: 3, Enter and Escape press Ok; WithCancel: 3 and
// Escape press Cancel, Enter presses Apply), Ok/Apply/Cancel closing a
// modal form with 1 or 2 and releasing a modeless one, release on
// deactivation when modeless (unless SetModalOnly), the focus back to the
// owner when a form goes. A form stays while the keypad, picker or
// sub-dialog it opened is up (the dialog base's rule for openers), so the
// code that follows a child's run still has its form. Value rows: a keypad row opens the numeric keypad
// (only while UseDigitalPanel is on, unless AlwaysOpen) and the setter's
// value re-reads the dialog; a picker row hides the dialog, runs its picker
// modally and shows the dialog again (also after an exception), then
// re-reads; a toggle row sets the negated state and re-reads. A value text
// closure that answers nothing (std::nullopt) keeps the panel's previous
// text. Every handler runs guarded: an exception is shown in the
// application's error box and goes no further.
//
// Tests drive a frame through its named widgets (findChild) or its Press
// methods, and script the forms it opens with the modal hook
// (platform/qt/DialogBase.h).
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

// The caption prefix of the language module (a blank).
std::string CaptionPrefix();
// A label text: the caption prefix and the translated text.
std::string LabelText(const std::string& english);
// The state text of a toggle row: the caption prefix and "ON" or "OFF" in
// English mode, else the Russian texts.
std::string OnOffText(bool on);
// A keypad value for an integer setter: clamped to the int range, then
// truncated towards zero; NaN gives 0.
int TruncToInt(double value);

// The numeric keypad on one value.
struct TKeypadValue {
  std::string Caption{};  // English; translated
  int ValueKind = 5;    // unit table 0..11
  int Unit = 0;         // the initial unit, the one Get and Set use
  std::function<double()> Get{};
  std::function<void(double)> Set{};
  bool AlwaysOpen = false;  // opens also while UseDigitalPanel is off
};

// A label panel and a value panel answering one mouse-down.
struct TValueRow {
  std::string Name{};
  ovra::platform::TLabelPanel* Label = nullptr;  // "pn" + name, Tag 1
  ovra::platform::TLabelPanel* Value = nullptr;  // "pn" + name + "Value", Tag 2
  std::function<void()> OnMouseDown{};
  // The value text written by every refresh; nullopt keeps the text.
  std::function<std::optional<std::string>()> Text{};
};

class TDialogFrame : public ovra::platform::TDialogForm {
 public:
  enum class TKeys {
    OkOnly,      // 3, Enter and Escape press Ok
    WithCancel,  // 3 and Escape press Cancel, Enter presses Apply
    None,        // the form takes no key
  };

  TDialogFrame(const std::string& formClass, QWidget* owner, TKeys keys = TKeys::OkOnly);
  ~TDialogFrame() override;

  // --- Per dialog ---------------------------------------------------------------
  // Reads the model into the texts, states and selection the rows do not
  // fill themselves.
  virtual void RefreshValues() {}
  // Sizes the window and places every control.
  virtual void LayoutControls() {}
  // Applies the choice before Ok or Apply closes (pickers).
  virtual void ApplyChoice() {}
  // The form's keys; true when handled. The default follows TKeys.
  virtual bool FormKeyDown(int key, const QString& text);
  void SetKeys(TKeys keys) { FKeys = keys; }
  TKeys Keys() const { return FKeys; }

  // Re-reads: every row's value text, then RefreshValues.
  void Refresh();
  // The constructor's last step: Refresh, then LayoutControls.
  void Finish();

  // Message 1724 calls Refresh (while HandlesRefresh) and answers 1.
  intptr_t FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  bool HandlesRefresh = true;
  // Painted opaque also while the caption is held.
  bool NeverTranslucent = false;
  // The form's free area drags the window as the caption panel does.
  bool BackgroundDrags = false;
  // No release on deactivation (forms shown only modally).
  void SetModalOnly(bool on);
  bool ModalOnly() const { return FModalOnly; }

  // --- Controls -------------------------------------------------------------------
  ovra::platform::TLabelPanel* TopPanel = nullptr;
  ovra::platform::TSoftButton* btOk = nullptr;
  ovra::platform::TSoftButton* btApply = nullptr;
  ovra::platform::TSoftButton* btCancel = nullptr;
  ovra::platform::TSoftButton* EscapeButton = nullptr;

  // The caption panel's text (translated).
  void SetCaption(const std::string& english);
  // A painted button with a translated caption.
  ovra::platform::TSoftButton* MakeButton(const std::string& name, const std::string& english,
                                          std::function<void()> onMouseDown = {});
  // The closing buttons with their handlers (captions translated).
  ovra::platform::TSoftButton* MakeOk(const std::string& english = "Ok");
  ovra::platform::TSoftButton* MakeApply(const std::string& english = "Apply");
  ovra::platform::TSoftButton* MakeCancel(const std::string& english = "Cancel");
  // The hidden zero-width button whose click ends with modal result 2.
  ovra::platform::TSoftButton* MakeEscapeButton();
  // A plain panel (caption translated, with the prefix for Tag 1).
  ovra::platform::TLabelPanel* MakePanel(const std::string& name, int tag, const std::string& english = {});

  // Value rows ("pn" + name and "pn" + name + "Value").
  TValueRow& AddRow(const std::string& name, const std::string& label, std::function<void()> onMouseDown = {});
  TValueRow& AddKeypadRow(const std::string& name, const std::string& label, TKeypadValue value,
                          std::function<std::optional<std::string>()> text = {});
  TValueRow& AddPickerRow(const std::string& name, const std::string& label, TDialogRequest picker,
                          std::function<std::optional<std::string>()> text = {});
  TValueRow& AddToggleRow(const std::string& name, const std::string& label, std::function<bool()> get,
                          std::function<void(bool)> set);
  // A picker that answers through an integer (the port and method
  // pickers): opened on get(), its choice passed to set() after modal
  // result 1 only.
  TValueRow& AddChoiceRow(const std::string& name, const std::string& label, const std::string& formClass,
                          std::function<int()> get, std::function<void(int)> set,
                          std::function<std::optional<std::string>()> text = {});
  TValueRow* Row(const std::string& name);

  // --- Actions ----------------------------------------------------------------------
  // The closing actions of the buttons and keys; a disabled button does
  // nothing. Ok and Apply apply the choice, then close with 1; Cancel
  // closes with 2. Closing a modal form ends its run, a modeless one is
  // released.
  void PressOk();
  void PressApply();
  void PressCancel();
  void EscapeButtonClick();
  // Ends with the result: modal run ended, modeless form released.
  void Close(int result);
  // The keypad on a value (main window as owner, modal); the setter's value
  // re-reads the dialog. A first key is typed into the keypad as its first
  // keystroke. False when it did not open (UseDigitalPanel off).
  bool OpenKeypad(const TKeypadValue& value, QChar firstKey = {});
  // A picker or sub-dialog: this dialog hides while it runs modally and
  // comes back in front afterwards, also when it throws; then it repaints
  // and re-reads. The child's modal result.
  int OpenChild(TDialogRequest request);
  // A picker on an integer: set(choice) after modal result 1, then a
  // re-read. The picker's modal result.
  int PickValue(const std::string& formClass, int value, const std::function<void(int)>& set);
  // The keyboard focus moves on to the next control when the key is let
  // go (the table editors' Add, Delete and toggles).
  void FocusNextOnMouseUp(ovra::platform::TSoftButton* key);
  // Brings the form to the front and repaints it.
  void BringToFront();

  // --- Layout helpers (display metrics of the view properties) -------------------------
  static int Gap();
  static int FieldHeight();
  // Text width in the button font.
  static int ButtonTextWidth(const std::string& text);
  static int HWidth(int count);  // width of count "H"
  // A dialog: two gaps and thirty "H"; a picker: twice ten "H" and three gaps.
  static int DialogWidth();
  static int PickerWidth();
  // Uses the button font and sizes the window: rows of FieldHeight with a
  // gap above, between and below.
  void SizeRows(int width, int rows);
  void SizeWindow(int width, int height);
  // The caption across row 1.
  void PlaceCaption(int width);
  // A row's label and value panel in a cell (upper and lower half).
  void PlaceRow(const std::string& name, TRect cell);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint(QPainter& painter);
  TKeys FKeys;
  bool FModalOnly = false;
  std::vector<std::unique_ptr<TValueRow>> FRows;
  std::map<const QObject*, TValueRow*> FRowOf;
};
