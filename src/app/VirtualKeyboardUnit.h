#pragma once
// The on-screen text keyboard: edits one string owned by the caller.
//
// The caller makes it with a pointer to its string, shows it modally and
// reads the string back when ShowModal answers 1 (Ok); 2 (Cancel) leaves
// the string untouched. Two key panels of the same geometry (English and
// Russian) lie on top of each other; each key inserts its caption, Caps
// switches the letters' case, Backspace and Del delete, "<-" and "->" move
// the caret. Typing on a real keyboard reaches the edit; Enter applies and
// Escape cancels. (The "En" key only returns the focus to the edit, so the
// Russian panel is never brought to the front.) What Ok writes back has
// each line end one blank (a pasted text may hold them; core/FitText.h),
// unless the string is a file name: the edit then shows each line end by
// its sign ("<LF>"), as the caller's refusal names it, a key deletes it
// whole, and the name is written back as typed, for the caller to refuse a
// name with a line end, saying why.
#include <string>
#include <vector>

#include "platform/qt/DialogBase.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

class TVirtualKeyboardFrm : public ovra::platform::TDialogForm {
 public:
  // What the string is: a text the program keeps, or a file name.
  enum class TTextKind { Text, FileName };
  TVirtualKeyboardFrm(QWidget* owner, std::string* text, TTextKind kind = TTextKind::Text);

  void ArrangeControls();
  void SetLowerCase(bool lower);
  bool LowerCase() const { return FLowerCase; }
  void PressKey(ovra::platform::TSoftButton* key);
  void Apply();
  void Cancel();
  // The key of a panel with the Tag (null when none).
  ovra::platform::TSoftButton* Key(ovra::platform::TPanel* panel, int tag) const;
  // The panel in front.
  ovra::platform::TPanel* FrontPanel() const { return FFront; }

  ovra::platform::TLabelPanel* TopPanel;
  ovra::platform::TPanel* pnEdit;
  ovra::platform::TEditBox* CommonEdit;
  ovra::platform::TPanel* pnEn;
  ovra::platform::TPanel* pnRu;
  ovra::platform::TSoftButton* btCancel;
  ovra::platform::TSoftButton* btApply;
  ovra::platform::TSoftButton *btBackSpaceEn, *btBackSpaceRu, *btDelEn, *btDelRu, *btCapsEn, *btCapsRu, *btLangEn,
      *btLangRu, *btBlankEn, *btBlankRu, *btLeftEn, *btLeftRu, *btRightEn, *btRightRu, *btAnd;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPanel(ovra::platform::TPanel* panel, bool english);
  bool IsSpecial(const ovra::platform::TSoftButton* key) const;
  void BringToFront(ovra::platform::TPanel* panel);
  // The edit's text changed (file names): the name follows.
  void NameEdited(const QString& shown);
  std::string* FText;
  TTextKind FKind;
  // A file name as typed, line ends included (file names only), and
  // whether the edit is being set to show it.
  QString FName;
  bool FShowingName = false;
  bool FLowerCase = false;
  ovra::platform::TPanel* FFront = nullptr;
};
