// The dialog base: modal runs and their results, non-modal release, key
// preview, the owner's focus, the hide-while-a-sub-dialog-runs helper, the
// painted key's events, window shapes and the posted key.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "display/GuiTestSupport.h"
#include "platform/Clock.h"
#include "platform/Waits.h"
#include "platform/qt/Cursors.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/KeySend.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/WindowShapes.h"

namespace {

using namespace ovra::platform;

// The widget tests of this program need a widget application, made before
// any test so that no plain core application is made first.
class WidgetApplication : public ::testing::Environment {
 public:
  void SetUp() override { ovra::test::EnsureWidgetApplication(); }
};
const auto* const kWidgetApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

class DialogBase : public ovra::test::GuiTest {};

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void Release(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }
void Click(QWidget* w, QPoint at) {
  Press(w, at);
  Release(w, at);
}
// Whether pred holds all through the next ms milliseconds of the event
// loop (false at the first look where it does not).
bool HoldsFor(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  do {
    if (!pred()) return false;
    QTest::qWait(5);
  } while (t.elapsed() < ms);
  return pred();
}
// Shows the window as the owner of the forms of a test, with the
// activation.
void ShowActive(QWidget& owner) {
  owner.resize(400, 300);
  owner.show();
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
}
void Key(QWidget* w, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &release);
}

TEST_F(DialogBase, ModalRunEndsWithTheResultSetInsideIt) {
  for (int result : {mrOk, mrCancel, mrAbort}) {
    TDialogForm form("TTestFrm", nullptr);
    form.resize(100, 80);
    form.OnShow = [&] { QTimer::singleShot(0, &form, [&] { form.CloseWith(result); }); };
    EXPECT_EQ(form.ShowModal(), result);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.IsModal());
  }
}

TEST_F(DialogBase, ResultSetWhileShowingEndsTheRunAtOnce) {
  TDialogForm form("TTestFrm", nullptr);
  form.OnShow = [&] { form.CloseWith(mrAbort); };
  EXPECT_EQ(form.ShowModal(), mrAbort);
}

TEST_F(DialogBase, ModalFormIsCentredOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 100, 400, 300);
  owner.show();
  TDialogForm form("TTestFrm", &owner);
  form.resize(100, 80);
  form.OnShow = [&] { form.CloseWith(mrOk); };
  form.ShowModal();
  EXPECT_NEAR(form.geometry().center().x(), owner.frameGeometry().center().x(), 1);
  EXPECT_NEAR(form.geometry().center().y(), owner.frameGeometry().center().y(), 1);
}

TEST_F(DialogBase, NonModalFormReleasesItselfOnClose) {
  auto* form = new TDialogForm("TTestFrm", nullptr);
  QPointer<TDialogForm> guard(form);
  form->ShowNonModal();
  EXPECT_EQ(CountForms("TTestFrm"), 1);
  form->CloseWith(mrOk);
  EXPECT_TRUE(form->Released());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(CountForms("TTestFrm"), 0);
}

TEST_F(DialogBase, KeyPreviewSeesKeysOfChildrenOnceAndMayConsumeThem) {
  TDialogForm form("TTestFrm", nullptr);
  auto* edit = new QLineEdit(&form);
  int seen = 0;
  form.OnKeyDown = [&](int key, Qt::KeyboardModifiers, const QString&) {
    ++seen;
    return key == Qt::Key_Escape;
  };
  form.show();
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  Key(edit, Qt::Key_A, "a");
  Key(edit, Qt::Key_Escape, QString(QChar(27)));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(edit->text(), "a");
}

TEST_F(DialogBase, DeactivationRunsItsHandler) {
  TDialogForm form("TTestFrm", nullptr);
  int deactivations = 0;
  form.OnDeactivate = [&] { ++deactivations; };
  form.show();
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&form, &e);
  EXPECT_EQ(deactivations, 1);
}

TEST_F(DialogBase, HiddenWhileSubDialogRunsAndBackAlsoWhenItThrew) {
  TDialogForm form("TTestFrm", nullptr);
  form.show();
  bool hiddenInside = false;
  RunHidden(&form, [&] { hiddenInside = !form.isVisible(); });
  EXPECT_TRUE(hiddenInside);
  EXPECT_TRUE(form.isVisible());
  EXPECT_THROW(RunHidden(&form, [&] { throw std::runtime_error("sub-dialog"); }), std::runtime_error);
  EXPECT_TRUE(form.isVisible());
}

// A form that releases itself on the loss of activation, as the dialogs
// opened from the graph do, opens a child that takes the activation: the
// form stays as long as the child is up, whatever the child is, and
// releases on the first loss of activation after the child has gone.
TEST_F(DialogBase, AFormStaysWhileAFormItOpenedIsUp) {
  enum Child { Modal, Modeless, Box, ScreenBox };
  struct Case {
    Child Kind;
    const char* What;
    // ScreenBox: raises one of the program's own boxes (the screen's).
    std::function<void(IMessageBoxes&)> Raise;
  };
  const Case cases[] = {
      {Modal, "modal form", nullptr},
      {Modeless, "modeless form", nullptr},
      {Box, "a box held", nullptr},
      {ScreenBox, "error box", [](IMessageBoxes& b) { b.ShowError("refused"); }},
      {ScreenBox, "message box", [](IMessageBoxes& b) { b.ShowMessage("done", "Title"); }},
      {ScreenBox, "warning box", [](IMessageBoxes& b) { b.ShowWarning("careful", "Title"); }},
      {ScreenBox, "yes, no or cancel", [](IMessageBoxes& b) { b.AskYesNoCancel("Save?", "Title"); }},
      {ScreenBox, "yes or no", [](IMessageBoxes& b) { b.AskYesNo("Replace?", "Title"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Child kind = c.Kind;
    QWidget elsewhere;
    elsewhere.resize(100, 60);
    elsewhere.show();
    auto* form = new TDialogForm("TTestFrm", nullptr);
    QPointer<TDialogForm> guard(form);
    form->resize(200, 150);
    form->OnDeactivate = [form] {
      if (form->IsNonModal()) form->Release();
    };
    form->ShowNonModal();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // The child's time: the child holds the activation, the deferred
    // deletions of the event loop run, and a release asked for by the form
    // itself (its Ok, say) waits.
    auto whileUp = [&](QWidget* child) {
      if (child) {
        child->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(child));
      } else {
        QEvent lost(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(form, &lost);
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_FALSE(guard.isNull());
      EXPECT_FALSE(form->Released());
      EXPECT_TRUE(form->HasOpenChild());
    };
    if (kind == Modal) {
      TDialogForm child("TChildFrm", nullptr);
      child.resize(80, 60);
      child.OnShow = [&] {
        QTimer::singleShot(0, &child, [&] {
          whileUp(&child);
          child.CloseWith(mrOk);
        });
      };
      const TOpenerScope scope(form);
      EXPECT_EQ(child.ShowModal(), mrOk);
      EXPECT_EQ(child.Opener(), form);
    } else if (kind == Modeless) {
      auto* child = new TDialogForm("TChildFrm", nullptr);
      child->resize(80, 60);
      {
        const TOpenerScope scope(form);
        child->ShowNonModal();
      }
      whileUp(child);
      child->CloseWith(mrOk);
    } else if (kind == Box) {
      const TChildHold box;
      EXPECT_EQ(box.Opener(), form);
      whileUp(nullptr);
    } else {
      // The screen's boxes, put up on this platform as on a screen: a modal
      // Qt box over the form (answered here by closing it).
      SetMessageBoxes(nullptr);
      SetBoxesOffscreen(true);
      int shown = 0;
      QTimer::singleShot(0, form, [&] {
        QWidget* box = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; }));
        if (!box) return;
        ++shown;
        whileUp(box);
        box->close();
      });
      c.Raise(MessageBoxes());
      SetBoxesOffscreen(false);
      SetMessageBoxes(&Boxes);
      EXPECT_EQ(shown, 1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(form->HasOpenChild());
    // The form is back in front and goes with the next loss of activation.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    elsewhere.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    delete guard.data();
  }
}

// A form is a dialog window of its owner's window (transient for it): the
// window system keeps it above that window, also when the owner is
// clicked. The owner may be a widget inside the window (the graph).
TEST_F(DialogBase, AFormIsADialogWindowOverItsOwnersWindow) {
  QWidget main;
  auto* graph = new QWidget(&main);
  main.resize(400, 300);
  main.show();
  for (bool modal : {false, true}) {
    SCOPED_TRACE(modal);
    auto* form = new TDialogForm("TTestFrm", graph);
    QPointer<TDialogForm> guard(form);
    form->resize(100, 80);
    QWindow* transientFor = nullptr;
    form->OnShow = [&] {
      transientFor = form->windowHandle()->transientParent();
      if (modal) form->CloseWith(mrOk);
    };
    if (modal) {
      form->ShowModal();
      delete form;
    } else {
      form->ShowNonModal();
      form->CloseWith(mrCancel);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(transientFor, main.windowHandle());
  }
  TDialogForm form("TTestFrm", graph);
  EXPECT_EQ(form.windowType(), Qt::Dialog);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

// One modeless form of a kind: showing one releases the one of its class
// shown before (without anything of its own running), and the activation
// stays with the new one when the old one is deleted. Forms of other
// classes stay.
TEST_F(DialogBase, AModelessFormReplacesTheOneOfItsKind) {
  QWidget owner;
  ShowActive(owner);
  if (HasFatalFailure()) return;
  auto make = [&](const char* cls) {
    auto* f = new TDialogForm(cls, &owner);
    f->resize(120, 90);
    return QPointer<TDialogForm>(f);
  };
  QPointer<TDialogForm> other = make("TOtherFrm");
  other->ShowNonModal();
  QPointer<TDialogForm> first = make("TPickFrm");
  int firstDeactivated = 0;
  first->OnDeactivate = [&] { ++firstDeactivated; };
  first->ShowNonModal();
  ASSERT_TRUE(QTest::qWaitForWindowActive(first));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == first.data(); }));
  QPointer<TDialogForm> second = make("TPickFrm");
  second->ShowNonModal();
  EXPECT_TRUE(first->Released());
  EXPECT_FALSE(other->Released());
  ASSERT_TRUE(QTest::qWaitForWindowActive(second));
  // The application's active window follows the window system's a little
  // later: the new form has the activation before the old one goes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == second.data(); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(CountForms("TPickFrm"), 1);
  // Deleted, the released form can run nothing more: nothing of its own
  // ran on its way out.
  EXPECT_EQ(firstDeactivated, 0);
  // The old form's going leaves the activation where it is.
  EXPECT_TRUE(HoldsFor([&] { return QApplication::activeWindow() == second.data(); }, 300));
  for (const auto& f : {second, other}) {
    f->CloseWith(mrCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
  }
}

// A form that goes while it holds the activation gives it back to its
// owner; one that goes after another window took the activation (a click
// elsewhere) leaves it there.
TEST_F(DialogBase, TheOwnerTakesTheActivationBackOnlyFromAFormThatHeldIt) {
  QWidget owner, elsewhere;
  owner.resize(400, 300);
  elsewhere.resize(100, 60);
  owner.show();
  elsewhere.show();
  for (bool heldIt : {true, false}) {
    SCOPED_TRACE(heldIt);
    auto* form = new TDialogForm("TTestFrm", &owner);
    QPointer<TDialogForm> guard(form);
    form->resize(100, 80);
    form->OnDeactivate = [form] { form->Release(); };
    form->ShowNonModal();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    if (heldIt) {
      form->CloseWith(mrOk);
    } else {
      elsewhere.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
      // Released, and perhaps deleted already by the waits' event loop.
      EXPECT_TRUE(guard.isNull() || guard->Released());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard.isNull());
    QWidget* want = heldIt ? &owner : &elsewhere;
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == want; }, 500));
    EXPECT_TRUE(HoldsFor([&] { return QApplication::activeWindow() == want; }, 300));
  }
}

// A form that stays up when it loses the activation (the measurement
// dialog opened from the graph) stands in front of its owner's window
// while the owner has the activation (the graph was clicked to open a
// picker). A form that goes while it holds the activation gives it to that
// form, so that the next Escape reaches it; with no such form up, to the
// owner.
TEST_F(DialogBase, TheActivationGoesToAFormStillUpOverTheOwner) {
  QWidget owner;
  ShowActive(owner);
  if (HasFatalFailure()) return;
  auto* stays = new TDialogForm("TStaysFrm", &owner);
  const QPointer<TDialogForm> staysGuard(stays);
  stays->resize(120, 90);
  stays->ShowNonModal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == stays; }));
  // The owner is clicked: the form stays, without the activation.
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &owner; }));
  ASSERT_TRUE(stays->isVisible());
  auto* picker = new TDialogForm("TPickerFrm", &owner);
  const QPointer<TDialogForm> pickerGuard(picker);
  picker->resize(100, 80);
  picker->OnDeactivate = [picker] { picker->Release(); };
  picker->ShowNonModal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker; }));
  picker->CloseWith(mrCancel);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(pickerGuard.isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == stays; }, 500));
  EXPECT_TRUE(HoldsFor([&] { return QApplication::activeWindow() == stays; }, 300));
  // It goes in turn: the owner has the activation back.
  stays->CloseWith(mrCancel);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(staysGuard.isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &owner; }, 500));
  EXPECT_TRUE(HoldsFor([&] { return QApplication::activeWindow() == &owner; }, 300));
}

TEST_F(DialogBase, AReleaseAskedForWhileAChildIsUpFollowsWhenItGoes) {
  auto* form = new TDialogForm("TTestFrm", nullptr);
  QPointer<TDialogForm> guard(form);
  form->ShowNonModal();
  TDialogForm child("TChildFrm", nullptr);
  child.OnShow = [&] {
    form->CloseWith(mrOk);
    EXPECT_TRUE(form->ReleasePending());
    EXPECT_FALSE(form->Released());
    child.CloseWith(mrCancel);
  };
  {
    const TOpenerScope scope(form);
    child.ShowModal();
  }
  EXPECT_TRUE(form->Released());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  // A modal run is the opener of the forms its handlers show; a scope that
  // names no dialog form opens none.
  TDialogForm outer("TOuterFrm", nullptr), inner("TInnerFrm", nullptr), stray("TStrayFrm", nullptr);
  QWidget plain;
  outer.OnShow = [&] {
    inner.OnShow = [&] { inner.CloseWith(mrOk); };
    inner.ShowModal();
    const TOpenerScope none(&plain);
    stray.OnShow = [&] { stray.CloseWith(mrOk); };
    stray.ShowModal();
    outer.CloseWith(mrOk);
  };
  outer.ShowModal();
  EXPECT_EQ(inner.Opener(), &outer);
  EXPECT_EQ(stray.Opener(), nullptr);
}

// A modal run that waits through the owner of waits (the measurement's
// wait form) serves other work in the passes of its wait: a form that work
// opens (a box a sweep raises) is the run's child, as one its own handlers
// open, though the passes run as nobody's doing.
TEST_F(DialogBase, AFormOpenedInAPassOfAWaitIsTheRunsChild) {
  TDialogForm outer("TOuterFrm", nullptr), inner("TInnerFrm", nullptr);
  bool opened = false;
  outer.OnShow = [&] {
    ovra::platform::ScopedEventPump pass([&](uint32_t) {
      if (opened) return false;
      opened = true;
      inner.OnShow = [&] { inner.CloseWith(mrOk); };
      inner.ShowModal();
      return true;
    });
    ovra::platform::LetOtherWorkRun();
    outer.CloseWith(mrOk);
  };
  outer.ShowModal();
  ASSERT_TRUE(opened);
  EXPECT_EQ(inner.Opener(), &outer);
}

TEST_F(DialogBase, TitleDragMovesTheForm) {
  TDialogForm form("TTestFrm", nullptr);
  auto* title = new QWidget(&form);
  title->setGeometry(0, 0, 100, 20);
  form.setGeometry(50, 50, 100, 80);
  form.BindTitleDrag(title);
  form.show();
  const QPoint start = form.pos();
  auto send = [&](QEvent::Type t, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent e(t, QPointF(title->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(title, &e);
  };
  const QPoint g0 = title->mapToGlobal(QPoint(10, 10));
  send(QEvent::MouseButtonPress, g0, Qt::LeftButton);
  EXPECT_TRUE(form.Dragging());
  send(QEvent::MouseMove, g0 + QPoint(30, 15), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, g0 + QPoint(30, 15), Qt::NoButton);
  EXPECT_FALSE(form.Dragging());
  EXPECT_EQ(form.pos(), start + QPoint(30, 15));
}

TEST_F(DialogBase, PaintedKeyFiresDownUpAndClickOnlyOverTheKey) {
  QWidget parent;
  auto* key = new TSoftButton("btKey", &parent, 104);
  key->setGeometry(0, 0, 60, 30);
  parent.show();
  std::vector<std::string> log;
  key->OnMouseDown = [&](TSoftButton* k) { log.push_back("down " + std::to_string(k->Tag)); };
  key->OnMouseUp = [&](TSoftButton*) { log.push_back("up"); };
  key->OnClick = [&](TSoftButton*) { log.push_back("click"); };
  Click(key, QPoint(10, 10));
  Press(key, QPoint(10, 10));
  Release(key, QPoint(100, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"down 104", "up", "click", "down 104", "up"}));
}

TEST_F(DialogBase, AKeyHandlerThatThrowsIsShownAndGoesNoFurther) {
  QWidget parent;
  auto* key = new TSoftButton("btKey", &parent);
  key->setGeometry(0, 0, 60, 30);
  key->OnMouseDown = [](TSoftButton*) { throw std::runtime_error("refused"); };
  parent.show();
  Click(key, QPoint(10, 10));
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("refused"), std::string::npos);
}

TEST_F(DialogBase, WindowShapesCutTheWindow) {
  QWidget w;
  w.resize(100, 60);
  SetRoundRectShape(&w, 0, 0, 101, 61, 7, 7);
  EXPECT_FALSE(w.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(w.mask().contains(QPoint(3, 0)));
  EXPECT_TRUE(w.mask().contains(QPoint(50, 30)));
  SetPolygonShape(&w, QPolygon({QPoint(0, 0), QPoint(100, 0), QPoint(50, 60)}));
  EXPECT_TRUE(w.mask().contains(QPoint(50, 10)));
  EXPECT_FALSE(w.mask().contains(QPoint(5, 50)));
  MakeNonActivatingToolWindow(&w);
  EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST_F(DialogBase, PostedKeyReachesTheFocusedEdit) {
  QWidget top;
  auto* edit = new QLineEdit(&top);
  top.show();
  QApplication::setActiveWindow(&top);
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  EXPECT_TRUE(PostKey(Qt::Key_Q, "q"));
  EXPECT_EQ(edit->text(), "");  // posted, not sent
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->text(), "q");
}

TEST_F(DialogBase, ScreenCursorOverridesOnceAndDefaultRemovesIt) {
  QWidget w;
  SetWidgetCursor(&w, TCursor::crHandPoint);
  EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
  SetWidgetCursor(&w, TCursor::crDefault);
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  SetScreenCursor(TCursor::crHourGlass);
  SetScreenCursor(TCursor::crHourGlass);  // stacks nothing
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetScreenCursor(TCursor::crSizeAll);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
  SetScreenCursor(TCursor::crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ScreenCursor(), TCursor::crDefault);
}

}  // namespace

