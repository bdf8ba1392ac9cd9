// The dialog factory (registered classes, requests and their arguments,
// modal and modeless opening, unregistered names as recorded no-ops), the
// repeating "+"/"-" keys on the program's clock, and the indicator square.
#include <QPointer>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/RepeatKeys.h"
#include "dialogs/analysis/SelectSourcePortUnit.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Forms.h"

namespace {

using namespace ovra::platform;
using dialog_test::DialogTest;

// Forms are requested by class name through the factory, and the repeat keys are stepped on a
// simulated clock. A modal request runs its queued script before it returns, so results are
// compared after the call; a modeless one returns at once and leaves the form open. Timers fire
// only when a test advances the clock and then calls FireDueTimers, which makes the step times
// exact.
class Factory : public DialogTest {};

TEST_F(Factory, TheFramesFormsAreRegisteredUnderTheirClassNames) {
  for (const char* name : {"TAllignListFrm", "TSourcePortFrm", "TMethodListFrm", "TDriveListFrm",
                           "TDigitalKeyboardFrm", "TVirtualKeyboardFrm"})
    EXPECT_TRUE(TDialogFactory::Instance().IsRegistered(name)) << name;
  // OpenDialog goes through AppServices, so this pointer must lead to the same factory that holds
  // the registered names.
  EXPECT_EQ(AppServices.Dialogs, &TDialogFactory::Instance());
}

TEST_F(Factory, AnUnregisteredNameOpensNothingAndIsRecorded) {
  EXPECT_EQ(AppServices.Dialogs->ShowModal("TNoSuchFrm"), 0);
  EXPECT_EQ(OpenDialog({.FormClass = "TOtherFrm", .Modal = false}), 0);
  EXPECT_EQ(TDialogFactory::Instance().Unserved(), (std::vector<std::string>{"TNoSuchFrm", "TOtherFrm"}));
  EXPECT_TRUE(Shown.empty());
  // Without a factory installed nothing opens either.
  AppServices.Dialogs = nullptr;
  // This class is registered, so the 0 comes from the absent factory and not from an unknown name.
  EXPECT_EQ(OpenDialog({.FormClass = "TSourcePortFrm"}), 0);
}

TEST_F(Factory, ModalFormsAreMadeWithTheirOwnerRunAndDeleted) {
  StartOn();
  // A QPointer becomes null when its object is destroyed, which lets the test see after the call
  // that the form was deleted without touching freed memory.
  QPointer<TDialogForm> seen;
  QWidget* owner = nullptr;
  int port = 4;
  Expect("TSourcePortFrm", [&](TDialogForm& f) {
    seen = &f;
    owner = f.Owner();
    EXPECT_TRUE(f.IsModal());
    EXPECT_EQ(FindForm("TSourcePortFrm"), &f);
    MouseDown(dynamic_cast<TSourcePortFrm&>(f).btCancel);
  });
  // No owner is given here, and the main window takes that place.
  EXPECT_EQ(AppServices.Dialogs->Open({.FormClass = "TSourcePortFrm", .Value = &port}), mrCancel);
  EXPECT_EQ(owner, static_cast<QWidget*>(MainFrm));
  EXPECT_TRUE(seen.isNull());
  EXPECT_EQ(CountForms("TSourcePortFrm"), 0);
  // A given owner is kept.
  QWidget other;
  Expect("TSourcePortFrm", [&](TDialogForm& f) {
    owner = f.Owner();
    f.CloseWith(mrOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSourcePortFrm", .Owner = &other, .Value = &port}), mrOk);
  EXPECT_EQ(owner, &other);
  EXPECT_EQ(port, 4);
}

TEST_F(Factory, ChooseFileRunsTheChooserOnTheCallersName) {
  StartOn();
  std::string name;
  Expect("TDriveListFrm", [&](TDialogForm& f) {
    EXPECT_EQ(f.findChild<QWidget*>("TopPanel") != nullptr, true);
    dynamic_cast<TDialogFrame&>(f).PressOk();
  });
  // An empty name is replaced by noname with the extension and folder of kind 2, and Ok writes the
  // full path back into the caller's string.
  EXPECT_EQ(TDialogFactory::Instance().ChooseFile("Save State", name, 2), mrOk);
  EXPECT_EQ(name, dir_.Path() + "State/noname.cfg");
}

TEST_F(Factory, ModelessFormsLiveOnTheirOwnUntilTheyClose) {
  int method = 1;
  EXPECT_EQ(OpenDialog({.FormClass = "TMethodListFrm", .Modal = false, .Value = &method}), 0);
  // A modeless opening returns 0, just as an unknown name does, so only finding the form shows
  // that it opened.
  TForm* form = FindForm("TMethodListFrm");
  ASSERT_NE(form, nullptr);
  QPointer<TForm> guard(form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(Shown.empty());
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(form, &e);
  // Losing activation closes the form, but its deletion is deferred. Delivering the pending
  // DeferredDelete events destroys it now, before the guard is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(method, 1);
}

TEST_F(Factory, TheKeypadRequestCarriesItsValueAndClosures) {
  double value = 2.5;
  std::vector<double> set;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    EXPECT_EQ(k.Text(), "2.5");
    EXPECT_EQ(k.TopPanel->Caption(), "Delay");
    EXPECT_EQ(k.ValueKind(), 1);
    EXPECT_EQ(k.CallerUnitIndex(), 2);
    // Caller unit 2 is microseconds. The text 3000 with the ns key is 3 us, so the setter receives
    // 3.0 and not 3000 or 3e-6.
    k.SelectUnit(404);  // ns
    k.CommonEdit->SetText("3000");
    MouseDown(k.btApply);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDigitalKeyboardFrm", .Caption = "Delay", .ValueKind = 1, .CallerUnit = 2,
                        .GetValue = [&] { return value; }, .SetValue = [&](double v) { set.push_back(v); }}),
            mrOk);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_NEAR(set[0], 3.0, 1e-12);  // 3000 ns in us
  // Once the value is gone the setter is not called.
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TDigitalKeyboardFrm&>(f).btApply); });
  // Apply is clicked here as well, but IsTargetAlive answers false, so the list keeps the single
  // value from the first keypad.
  OpenDialog({.FormClass = "TDigitalKeyboardFrm", .GetValue = [&] { return value; },
              .SetValue = [&](double v) { set.push_back(v); }, .IsTargetAlive = [] { return false; }});
  EXPECT_EQ(set.size(), 1u);
}

class RepeatKeys : public DialogTest {};

TEST_F(RepeatKeys, AStepAtThePressAfterOneSecondThenEveryTenthUntilLetGo) {
  QWidget form;
  auto* plus = new TSoftButton("btPlus", &form);
  auto* minus = new TSoftButton("btMinus", &form);
  plus->setGeometry(0, 0, 40, 30);
  minus->setGeometry(50, 0, 40, 30);
  form.show();
  std::vector<std::pair<uint32_t, int>> steps;
  const uint32_t t0 = GetTickMs();
  TRepeatStepper r([&](int d) { steps.emplace_back(GetTickMs() - t0, d); }, &form);
  r.Bind(plus, +1);
  r.Bind(minus, -1);
  MouseDown(plus, QPoint(5, 5));
  // 130 passes of 10 ms end exactly at 1300 ms, so the step due then still comes before the
  // release. Both the 1000 ms delay and the 100 ms interval are multiples of 10, so no step is
  // stamped late.
  for (int ms = 0; ms < 1300; ms += 10) {
    Clock.AdvanceMs(10);
    FireDueTimers();
  }
  MouseUp(plus, QPoint(5, 5));
  // Another 500 ms would add five steps if the release had not stopped the timer.
  for (int ms = 0; ms < 500; ms += 10) {
    Clock.AdvanceMs(10);
    FireDueTimers();
  }
  const std::vector<std::pair<uint32_t, int>> want = {{0, 1}, {1000, 1}, {1100, 1}, {1200, 1}, {1300, 1}};
  EXPECT_EQ(steps, want);
  // The pointer leaving the key stops it too.
  steps.clear();
  const uint32_t t1 = GetTickMs();
  MouseDown(minus, QPoint(5, 5));
  Clock.AdvanceMs(1000);
  FireDueTimers();
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(minus, &leave);
  Clock.AdvanceMs(1000);
  FireDueTimers();
  ASSERT_EQ(steps.size(), 2u);
  // The stepper stamps its steps from t0, while this press began at t1. Taking off t1 - t0 gives
  // the time since the press: 1000 ms.
  EXPECT_EQ(steps[1].first - (t1 - t0), 1000u);
  EXPECT_EQ(steps[1].second, -1);
  EXPECT_FALSE(r.Timer().Enabled());
}

TEST_F(RepeatKeys, IndicatorSquaresShowMeasuredOrNot) {
  QWidget form;
  TPanel* p = MakeIndicator(&form, "pnOpen");
  EXPECT_EQ(p->Tag, 100);
  EXPECT_EQ(p->Color(), kNotMeasuredColor);
  SetIndicator(p, true);
  EXPECT_EQ(p->Color(), 8454016u);
  SetIndicator(p, false);
  EXPECT_EQ(p->Color(), 12632256u);
  const int side = TextHeight(ViewProperties->GetButtonFont());
  // The square's side is the text height of the button font, so it follows the font size. Passing
  // that side as the cell height to GetDialogCellRect must give the same rectangle.
  const TRect r = IndicatorRect(3, 300, 2, 2);
  EXPECT_EQ(r.Width(), side);
  EXPECT_EQ(r.Height(), side);
  EXPECT_EQ(r, GetDialogCellRect(3, 300, 2, 2, side));
}

}  // namespace
