#pragma once
// The dialog base of the program's borderless, self-painted forms.
//
// How to build a dialog (the service forms, the setup and analysis dialogs,
// the keypad, the keyboard and the wait form are all built this way):
//
//  1. Derive from TDialogForm, passing the form class name ("TTriggerFrm")
//     and the owner (the main window or the dialog that opens this one).
//     The form has no border, is centred on its owner when shown and
//     previews every key of its children through OnKeyDown.
//  2. Create the controls as children of the form:
//       - TLabelPanel (platform/qt/Panels.h) for panels with a caption; set
//         its Tag: 0 title or neutral, 1 caption panel, 2 value panel,
//         3 highlighted panel. The look picks the colours from the Tag.
//       - TSoftButton (platform/qt/SoftKeys.h) for the painted keys, with
//         Caption, Glyph and Tag, and OnMouseDown / OnMouseUp / OnClick.
//       - TEditBox and TShape (platform/qt/EditBox.h), TStringGrid
//         (platform/qt/StringGrid.h) for lists.
//  3. Lay them out in one ArrangeControls method on the row grid of the
//     display properties: GetDialogCellRect, GetDialogCellRectOffset,
//     GetDialogButtonRect, LayoutPanelPair and LayoutListGrid
//     (display/ViewPropertiesDM.h); size the form with resize().
//  4. Paint the look: OnFormPaint = [this](QPainter& p) {
//         ApplyDialogStyle(this, p, Dragging()); };
//     ApplyDialogStyle draws the rounded frame, shapes the window, makes it
//     translucent while dragged and recolours every control by kind.
//  5. Make the title panel drag the form: BindTitleDrag(TopPanel).
//  6. Run it: ShowModal() returns the modal result (1 Ok, 2 Cancel, 3 Abort)
//     once CloseWith sets one; or ShowNonModal(), after which CloseWith
//     releases the form (it deletes itself later). OnDeactivate runs when
//     the form loses activation (a non-modal keypad closes itself there).
//     Either way the form comes up in front and asks for the activation.
//     It is a dialog window of its owner's window, which the window system
//     keeps above that window also when the owner is clicked. One modeless
//     form of a class is up at a time: showing one releases the one of its
//     class shown before, without anything of that one's running.
//  7. A dialog opening a sub-dialog, list picker or file chooser wraps the
//     call in RunHidden(this, [&] { ... }): the dialog hides meanwhile and
//     comes back in front afterwards, also when the call threw.
//
// Forms that open forms. A form shown while another is at work is that
// form's child: the form named by the innermost TOpenerScope (RunHidden
// and the dialog frame's keypad, picker and sub-dialog openers set one; a
// modal run is one for the forms its handlers show), else the dialog that
// holds the activation. While a child is up (a modal run that has not
// ended, a modeless form not yet released, a message box) its opener does
// not release itself: a loss of activation is ignored and a release asked
// for meanwhile waits until the last child has gone. So code that runs
// after a child returns still has its form. When a child goes, the
// activation goes back to its opener (to its owner when it has none), so
// the opener releases on the next loss of activation, as usual.
//
// When a dialog that held the activation is destroyed its owner gets the
// focus back, or, where a form shown from the owner's window is still up
// over it (one that stays when it loses the activation), that form: it
// stands in front of the owner, so the next keys must reach it. One that
// lost the activation to another window (a click elsewhere, the next form
// of its kind) leaves it there. Exceptions of
// the closures are caught at the Qt event boundary and shown through the
// application's message boxes (RunGuarded), so the form stays open.
#include <QPointer>

#include <functional>
#include <string>

#include "platform/qt/Forms.h"

class QEventLoop;
class QPainter;

namespace ovra::platform {

// The modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;

class TDialogForm : public TForm {
 public:
  TDialogForm(std::string className, QWidget* owner);
  ~TDialogForm() override;

  QWidget* Owner() const { return FOwner.data(); }

  // Runs a nested event loop until a modal result is set; the result. Once
  // the program's end was asked (EndWaits, platform/Clock.h) a run that the
  // end of the loops ends answers Cancel, and a later one answers Cancel at
  // once without showing the form.
  int ShowModal();
  // A modal run without a loop of its own, for a form whose caller waits
  // in its own way (the wait form asks the one owner of waits): Begin shows
  // the form modally (false, with the result Cancel, once the program's end
  // was asked), and from then on the form runs as ShowModal's does until
  // End, which hides it and answers the result (Cancel where none was set
  // and the end was asked meanwhile).
  bool BeginModalRun();
  int EndModalRun();
  // Shows the form without modality; CloseWith then releases it.
  void ShowNonModal();
  bool IsModal() const { return FInModal; }
  bool IsNonModal() const { return FNonModal; }
  int ModalResult() const { return FModalResult; }
  // Sets the modal result; a non-zero result ends a modal run. A non-modal
  // form releases itself instead.
  void CloseWith(int result);
  // Hides the form and deletes it from the event loop; while a form it
  // opened is up, once the last of them has gone.
  void Release();
  bool Released() const { return FReleased; }
  bool ReleasePending() const { return FReleasePending; }

  // The form that opened this one (null when none, or gone).
  TDialogForm* Opener() const { return FOpener.data(); }
  // Forms this one opened that are up.
  int OpenChildren() const { return FOpenChildren; }
  bool HasOpenChild() const { return FOpenChildren > 0; }

  // Centres the form on its owner (on the screen without one).
  void CenterOnOwner();

  // The title panel drags the form; Dragging() is true while it is held.
  void BindTitleDrag(QWidget* titlePanel);
  bool Dragging() const { return FDragging; }

  // The form's paint handler (the dialog look).
  std::function<void(QPainter& painter)> OnFormPaint;
  // Key preview: every key pressed in the form or a child comes here first;
  // answer true to consume it.
  std::function<bool(int key, Qt::KeyboardModifiers modifiers, const QString& text)> OnKeyDown;
  // The form was shown (the work of a modal run starts here).
  std::function<void()> OnShow;
  // The form lost activation.
  std::function<void()> OnDeactivate;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TChildHold;
  // Counts this form as up for the form that opens it; undone by Detach.
  void AttachToOpener();
  void DetachFromOpener();
  void ChildGone();
  // Hides the form at the end of its run or at its release.
  void HideWhenDone();
  QPointer<QWidget> FOwner;
  QPointer<TDialogForm> FOpener;
  int FOpenChildren = 0;
  bool FAttached = false;
  bool FReleasePending = false;
  QPointer<QWidget> FTitle;
  QEventLoop* FLoop = nullptr;
  int FModalResult = mrNone;
  bool FInModal = false;
  bool FNonModal = false;
  bool FReleased = false;
  bool FDragging = false;
  QPoint FDragStart;
  bool FFilterInstalled = false;
  // The form held the activation when its run ended or it was released.
  bool FActiveWhenHidden = false;
};

// The hook of modal runs (tests script their dialogs with it): while one
// is installed, ShowModal shows the form, hands it to the hook and answers
// the modal result the hook left (mrNone when it set none), without a
// nested event loop. Forms that the hook's actions open modally meet the
// hook in turn. Null restores the nested loop.
using TModalHook = std::function<void(TDialogForm& form)>;
void SetModalHook(TModalHook hook);
bool HasModalHook();

// Raises the window over the others and asks for the activation.
void BringToFront(QWidget* window);

// Hides the dialog while fn runs and shows it again in front afterwards,
// also when fn throws (the exception goes on to the caller). The forms fn
// shows are the dialog's children.
void RunHidden(QWidget* dialog, const std::function<void()>& fn);

// While alive, the forms shown count the form as the one that opened them
// (scopes nest; the innermost wins). A widget that is no dialog form, or
// null, names no opener for the scope's time.
class TOpenerScope {
 public:
  explicit TOpenerScope(QWidget* opener);
  ~TOpenerScope();
  TOpenerScope(const TOpenerScope&) = delete;
  TOpenerScope& operator=(const TOpenerScope&) = delete;
};

// The form that a form shown now counts as its opener (null when none).
TDialogForm* CurrentOpener();

// Holds the current opener (CurrentOpener) as long as it lives: a window
// that is no dialog form (a message box) but is up over one.
class TChildHold {
 public:
  TChildHold();
  ~TChildHold();
  TChildHold(const TChildHold&) = delete;
  TChildHold& operator=(const TChildHold&) = delete;
  TDialogForm* Opener() const { return FOpener.data(); }

 private:
  QPointer<TDialogForm> FOpener;
};

}  // namespace ovra::platform
