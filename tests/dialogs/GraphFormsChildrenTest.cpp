// The forms a click on the graph opens without modality, driven as a
// person drives them: real nested loops instead of the modal hook, real
// activation changes (the keypad or picker takes the activation from the
// form that opened it) and real mouse and key events. The form survives
// the child it opened, the child's value arrives, and the form goes with
// the next loss of activation.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "StimulusTestSupport.h"
#include "dialogs/ListPicker.h"
#include "dialogs/analysis/SelectMeasModeUnit.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/Forms.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using namespace stimulus_test;

class GraphFormsChildren : public StimulusTest {
 protected:
  void SetUp() override {
    StimulusTest::SetUp();
    // Every form runs its own event loop here.
    SetModalHook(nullptr);
  }

  static TDrawingPlane* Plane() { return MainFrm->GetActiveRangeView()->DrawingPlane(); }

  // Wide enough for every item of the stimulus line, then painted, so that
  // each item has its place.
  static void PaintWide() {
    MainFrm->resize(1280, 800);
    QCoreApplication::processEvents();
    Plane()->grab();
  }

  // The main window holds the activation, as before a click on its graph.
  static void ActivateMain() {
    MainFrm->activateWindow();
    // The window itself, not a form it owns (which counts as active for
    // the window system's test).
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == MainFrm; }));
  }

  // A click on a graph item where the last paint put it.
  static void ClickGraph(const QRect& item) {
    ASSERT_FALSE(item.isEmpty());
    const QPoint at = item.center();
    QTest::mouseMove(Plane(), QPoint(1, 1));
    QTest::mouseMove(Plane(), at);
    QTest::mousePress(Plane(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(Plane(), Qt::LeftButton, Qt::NoModifier, at);
  }

  // The form of the class shown without modality, once it is active.
  template <class T>
  static T* ShownActive(const char* formClass) {
    auto* f = dynamic_cast<T*>(FindForm(formClass));
    if (f && QTest::qWaitFor([f] { return QApplication::activeWindow() == f; })) return f;
    return nullptr;
  }

  // Runs fn inside the nested loop of the form of the class once that form
  // holds the activation. The deferred deletions of the loop run first, as
  // the window system's next events would let them. A form that never
  // comes is a failure (and its opener's run is ended).
  static void WhenActive(const std::string& formClass, std::function<void(TDialogForm&)> fn) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, formClass, fn, tries] {
      auto* f = dynamic_cast<TDialogForm*>(FindForm(formClass));
      const bool ready = f && f->isVisible() && QApplication::activeWindow() == f;
      if (!ready && ++*tries < 2000) return;
      timer->stop();
      timer->deleteLater();
      if (!ready) {
        ADD_FAILURE() << formClass << " never held the activation";
        if (f) f->CloseWith(mrCancel);
        return;
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      fn(*f);
    });
    timer->start(2);
  }

  // Clicks the painted keys of the keypad, then presses Enter on it.
  static void KeypadTypes(TDialogForm& form, std::initializer_list<const char*> keys) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(form);
    for (const char* name : keys) {
      auto* key = k.findChild<QWidget*>(name);
      ASSERT_NE(key, nullptr) << name;
      QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
    }
    QTest::keyClick(k.CommonEdit, Qt::Key_Return);
  }

  // Another window takes the activation: the form goes.
  static void Elsewhere(const QPointer<TDialogForm>& form) {
    ActivateMain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
  }
};

TEST_F(GraphFormsChildren, ThePowerDialogOutlivesItsKeypadAndTakesItsValue) {
  StartModel(7);
  Range()->SetOutputPower(0);
  ActivateMain();
  PaintWide();
  ClickGraph(Plane()->PowerArea.Rect);
  QPointer<TDialogForm> power(ShownActive<TDialogForm>("TPowerModeListFrm"));
  ASSERT_FALSE(power.isNull());
  EXPECT_EQ(Value(*power, "OutputPower"), " 0 dBm, typ.");
  QWidget* row = Panel(*power, "pnOutputPowerValue");
  WhenActive("TDigitalKeyboardFrm", [&](TDialogForm& keypad) {
    // The keypad took the activation: the dialog is still there.
    EXPECT_FALSE(power.isNull());
    KeypadTypes(keypad, {"btMinus", "bt1", "bt0"});
  });
  QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
  ASSERT_FALSE(power.isNull());
  QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
  EXPECT_DOUBLE_EQ(Range()->OutputPower, -10.0);
  EXPECT_EQ(Value(*power, "OutputPower"), " -10 dBm");
  EXPECT_TRUE(power->isVisible());
  // Back in front, and gone with the next click elsewhere.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == power; }));
  Elsewhere(power);

}

TEST_F(GraphFormsChildren, ThePointsPickerHandsTheKeypadsNumberOnAndCloses) {
  StartModel(1);
  Range()->SetPointCount(201);
  ActivateMain();
  PaintWide();
  ClickGraph(Plane()->PointsArea.Rect);
  QPointer<TListPickerFrm> picker(ShownActive<TListPickerFrm>("TPointsListFrm"));
  ASSERT_FALSE(picker.isNull());
  QWidget* more = Child(*picker, "btMore");
  ASSERT_NE(more, nullptr);
  WhenActive("TDigitalKeyboardFrm", [&](TDialogForm& keypad) {
    EXPECT_FALSE(picker.isNull());
    KeypadTypes(keypad, {"bt3", "bt3", "bt3"});
  });
  QTest::mousePress(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
  EXPECT_EQ(Range()->NPoints, 333);
  // The picker closes after its keypad, as after Cancel.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(picker.isNull());
}

// The measurement dialog stays open on deactivation, but closes when its
// trace goes: when that happens while its port picker runs, it closes once
// the picker has returned.
TEST_F(GraphFormsChildren, TheMeasurementDialogWhoseTraceGoesWhileItsPickerRunsClosesAfterIt) {
  StartModel(1);
  TMeasureList* list = MainFrm->GetActiveMeasureList();
  while (list->Count() < 2) list->AddMeasurement(0, 0, 0, 0);
  ActivateMain();
  Plane()->ShowMeasurementDialog(1);
  QPointer<TMeasModeFrm> dialog(ShownActive<TMeasModeFrm>("TMeasModeFrm"));
  ASSERT_FALSE(dialog.isNull());
  QWidget* row = Child(*dialog, "pnSourcePortValue");
  WhenActive("TSourcePortFrm", [&](TDialogForm& ports) {
    list->SetActive(1);
    list->DeleteActive();
    dialog->TraceWatch.Fire();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog.isNull());
    ports.CloseWith(mrCancel);
  });
  QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(list->Count(), 1);
}

}  // namespace
