// The Power dialog by model: its layout (square buttons on the adjustable
// sources only), the output power text, the keypad or the low-power
// toggle, the step of "-" and "+" held by the analyzer's limits, RF Out,
// and modal and modeless use.
#include "StimulusTestSupport.h"
#include "dialogs/setup/PowerModeListUnit.h"
#include "platform/qt/Forms.h"

namespace {

using namespace stimulus_test;

class PowerDialog : public StimulusTest {};

// The text is made from the three arguments alone, with no dialog built. For model 6 the ", typ."
// note is absent at -3 dBm and present at -2.5. For model 7 it is absent at -35 and present at
// -36. Model 2 reads "Rated" whatever the flag, and the High/Low models go by the flag.
TEST_F(PowerDialog, OutputPowerTextByModel) {
  struct Case {
    int model;
    double dbm;
    bool low;
    const char* text;
  } cases[] = {
      {2, -10, false, "Rated"},           {2, 0, true, "Rated"},           {6, -2.5, false, "-2.5 dBm, typ."},
      {6, -3, false, "-3 dBm"},           {7, -35, false, "-35 dBm"},      {7, -36, false, "-36 dBm, typ."},
      // No typical-range note on 8 and 9 in this dialog.
      {8, 3.5, false, "3.5 dBm"},         {9, -20, false, "-20 dBm"},      {0, 0, false, "High"},
      {1, 0, true, "Low"},                {3, 0, false, "High"},           {4, 0, true, "Low"},
      {5, 0, false, "High"},              {-1, 0, true, "Low"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TPowerModeListFrm::OutputPowerText(c.model, c.dbm, c.low), c.text) << c.model << " " << c.dbm;
}

TEST_F(PowerDialog, LayoutByModelAndTheRowsAfterStart) {
  StartOn(1);
  const int G = 6, FH = ViewProperties->FieldHeight;
  // The model is set before the dialog is built, and each pass builds a new one, so every layout
  // comes from its own model.
  for (int model = 0; model <= 9; ++model) {
    Device->ModelIndex = model;
    TPowerModeListFrm d(nullptr);
    EXPECT_EQ(d.TopPanel->Caption(), "Power");
    EXPECT_EQ(d.btApply->Caption(), "Ok");
    EXPECT_EQ(d.height(), 5 * G + 4 * FH);
    EXPECT_EQ(Child<TLabelPanel>(d, "pnOutputPower")->Caption(), " Output Power");
    EXPECT_EQ(Child<TLabelPanel>(d, "pnRFOut")->Caption(), " RF Out");
    // A button the model does not use has an empty geometry, and the value panel then takes the
    // full width between the margins.
    const bool squares = model >= 6;
    EXPECT_EQ(!d.btPowerMinus->geometry().isEmpty(), squares) << model;
    EXPECT_EQ(!d.btPowerPlus->geometry().isEmpty(), squares) << model;
    const QRect value = Panel(d, "pnOutputPowerValue")->geometry();
    if (squares) {
      EXPECT_EQ(d.btPowerMinus->width(), FH);
      // QRect::right() is left + width - 1, so the strict comparison lets neighbours touch but not
      // overlap.
      EXPECT_LT(value.right(), d.btPowerMinus->geometry().left());
      EXPECT_LT(d.btPowerMinus->geometry().right(), d.btPowerPlus->geometry().left());
    } else {
      EXPECT_EQ(value.width(), d.width() - 2 * G) << model;
    }
    if (model == 1 || model == 7) {
      d.show();
      Grab(d, "power-model" + std::to_string(model));
    }
  }
}

TEST_F(PowerDialog, TheOutputPowerRowOpensTheKeypadOrFlipsTheLowPowerFlag) {
  StartOn(1);
  struct Case {
    int model;
    bool keypad;
    const char* text;  // after one mouse-down (low power was off, power -10)
  } cases[] = {{0, false, " Low"}, {1, false, " Low"},  {2, false, " Rated"}, {5, false, " Low"},
               {6, true, " -12.35 dBm"}, {7, true, " -12.35 dBm"}, {9, true, " -12.35 dBm"}};
  // The typed -12.3456 has to come back as -12.35, rounded to two decimals, both in the row's text
  // and in the stored power.
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    Scanner()->SetLowPower(false);
    // An analyzer whose power is fixed takes no other power.
    if (GetDeviceMinPower() != GetDeviceMaxPower()) Range()->SetOutputPower(-10);
    TPowerModeListFrm d(nullptr);
    d.show();
    // The script is queued only where a keypad is due, as the check that all scripts ran at the
    // end would fail on one left over.
    if (c.keypad)
      KeypadEnters("-12.3456", -1, [](TDigitalKeyboardFrm& k) {
        EXPECT_EQ(k.TopPanel->Caption(), "Output Power");
        EXPECT_EQ(k.ValueKind(), 6);
        EXPECT_EQ(k.CallerUnitIndex(), 0);
      });
    // Emptied just before the click, so that what it holds afterwards was opened by that click.
    Shown.clear();
    MouseDown(Panel(d, "pnOutputPowerValue"));
    EXPECT_EQ(!Shown.empty(), c.keypad) << c.model;
    // The model of rated power flips the hidden flag all the same.
    EXPECT_EQ(Scanner()->GetLowPower(), !c.keypad) << c.model;
    EXPECT_EQ(Value(d, "OutputPower"), c.text) << c.model;
    if (c.keypad) {
      EXPECT_NEAR(Range()->OutputPower, -12.35, 1e-9) << c.model;
    }
  }
  // Without the digital panel nothing opens on the adjustable sources.
  ViewProperties->UseDigitalPanel = false;
  // The model is still 9 from the last case, an adjustable source.
  Shown.clear();
  TPowerModeListFrm d(nullptr);
  MouseDown(Panel(d, "pnOutputPower"));
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(AllScriptsRan());
  Scanner()->SetLowPower(false);
}

TEST_F(PowerDialog, StepsByModelStopAtTheAnalyzersLimits) {
  StartOn(1);
  struct Case {
    int model;
    double step, min, max;
  } cases[] = {{6, 1.0, -37, 0}, {7, 0.25, -40, 0}, {8, 0.25, -15, 0}, {9, 0.25, -15, 0}};
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    EXPECT_EQ(TPowerModeListFrm::PowerStep(c.model), c.step);
    Range()->SetOutputPower(-10);
    TPowerModeListFrm d(nullptr);
    // With a step of 0.25, "+" takes -10 to -9.75, and two presses of "-" then give -10.25.
    MouseDown(d.btPowerPlus);
    EXPECT_DOUBLE_EQ(Range()->OutputPower, -10 + c.step) << c.model;
    MouseDown(d.btPowerMinus);
    MouseDown(d.btPowerMinus);
    EXPECT_DOUBLE_EQ(Range()->OutputPower, -10 - c.step) << c.model;
    // 200 presses overrun every range: the longest, model 7 from 0 down to -40 dBm in steps of
    // 0.25, takes 160. The surplus presses must leave the power on the limit.
    for (int i = 0; i < 200; ++i) MouseDown(d.btPowerPlus);
    EXPECT_DOUBLE_EQ(Range()->OutputPower, c.max) << c.model;
    for (int i = 0; i < 200; ++i) MouseDown(d.btPowerMinus);
    EXPECT_DOUBLE_EQ(Range()->OutputPower, c.min) << c.model;
    EXPECT_EQ(Value(d, "OutputPower"), " " + TPowerModeListFrm::OutputPowerText(c.model, c.min, false)) << c.model;
  }
  // The models without step buttons still get a step from the function.
  for (int model : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(TPowerModeListFrm::PowerStep(model), 1.0);
}

TEST_F(PowerDialog, RFOutTogglesTheAnalyzersOutput) {
  StartOn(1);
  // The flag is the inverse of the row: RF off set to true reads " OFF".
  Scanner()->SetRFOff(true);
  TPowerModeListFrm d(nullptr);
  EXPECT_EQ(Value(d, "RFOut"), " OFF");
  MouseDown(Panel(d, "pnRFOutValue"));
  EXPECT_FALSE(Scanner()->GetRFOff());
  EXPECT_EQ(Value(d, "RFOut"), " ON");
  MouseDown(Panel(d, "pnRFOut"));
  EXPECT_TRUE(Scanner()->GetRFOff());
  // Switched elsewhere: the scanner's change reaches the open dialog.
  d.show();
  Scanner()->SetRFOff(false);
  EXPECT_EQ(Value(d, "RFOut"), " ON");
}

TEST_F(PowerDialog, ModalOrModelessAndReleasedOnDeactivation) {
  StartOn(1);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TPowerModeListFrm", [&](TDialogForm& f) {
      // A modal run ignores deactivation.
      QEvent e(QEvent::WindowDeactivate);
      // sendEvent delivers before it returns, so the released state can be checked on the next
      // line.
      QCoreApplication::sendEvent(&f, &e);
      EXPECT_FALSE(f.Released());
      Key(f, key, text);
    });
    // All three keys give mrOk, Escape included.
    EXPECT_EQ(OpenDialog({.FormClass = "TPowerModeListFrm"}), mrOk);
  }
  OpenDialog({.FormClass = "TPowerModeListFrm", .Modal = false});
  // The guarded pointer turns null when the form is destroyed, which is how the end of the test
  // sees the deletion.
  QPointer<TForm> form(FindForm("TPowerModeListFrm"));
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(form, &e);
  // Deferred deletions wait for an event loop, and none runs here, so they are delivered by hand.
  // Without this the form would still exist at the check below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

}  // namespace
