// The synthesizer service forms on the program with simulated analyzers:
// opened through the dialog factory under their class names, bits edited
// on the keypad (second click, double click, a typed digit, Enter), the
// level control acting at once, and Apply reaching the analyzer's
// synthesizers with the next sweep.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "core/NumberFormat.h"
#include "dialogs/setup/SynthRffcForm.h"
#include "dialogs/setup/SynthStwForm.h"
#include "engine/CmdPackets.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace dialog_test;
using ovra::platform::TStringGrid;

// Each test queues a script under a form class name with Expect, then OpenDialog shows that form,
// the script works its controls and closes it, and the returned number tells which button ended
// it. Keypad scripts nest inside the form's script and must be queued before the click or key that
// opens the keypad. The forms edit shared synthesizer objects such as SynthJasso and SynthIvrel,
// so the tests compare those objects with the widgets while the form is open and again after it
// has closed. Where an edit has to reach the analyzer, the test also waits for a sweep and looks
// at the simulated rig.
class SynthServiceFormTest : public DialogTest {
 protected:
  // The cast is to a reference, so a form of another class throws std::bad_cast at once instead of
  // yielding a null pointer.
  static TSynthServiceForm& Form(TDialogForm& f) { return dynamic_cast<TSynthServiceForm&>(f); }
  // Column and row count the titles too: row 0 holds the bit titles and column 0 the register
  // names. A null grid ends only this helper, not the calling test, because ASSERT_NE returns from
  // the function it stands in.
  static void ClickCell(TStringGrid* g, int col, int row) {
    ASSERT_NE(g, nullptr);
    Click(g, g->CellRect(col, row).center());
  }
  // The next keypad checks its entry, then gets the keys typed and Ok.
  void KeypadEnters(const std::string& keys, const std::string& shownFirst = {}) {
    // Copies are captured because the script runs after this method has returned and its
    // parameters are gone.
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& kp = dynamic_cast<TDigitalKeyboardFrm&>(f);
      // The entry is compared before any key is typed, since typing changes it. An empty
      // shownFirst skips the comparison.
      if (!shownFirst.empty()) { EXPECT_EQ(kp.Text(), shownFirst); }
      // With empty keys nothing is typed, and Ok takes the entry the keypad opened with.
      for (char c : keys) kp.TypeChar(QChar(c));
      MouseDown(kp.btApply);
    });
  }
  // Commands the analyzer received from now on are kept.
  void KeepCommands() {
    // Keeping is switched on first; the commands taken next are dropped so that a later
    // LastRegisterBlock does not pick up an older block.
    Modules->Rig()->SetKeepCommands(0, true);
    (void)Modules->Rig()->TakeCommands(0);
  }
  // The last register block the analyzer received (all zero when none).
  ovra::usbsim::Packet LastRegisterBlock() {
    ovra::usbsim::Packet last{};
    // The command code is in the first two bytes, low byte first: 0x34, 0x12 gives 0x1234. The
    // outer parentheses are needed because == binds tighter than |. Later matches overwrite
    // earlier ones, which leaves the newest.
    for (const auto& p : Modules->Rig()->TakeCommands(0))
      if ((p[0] | p[1] << 8) == kCmdRegisterBlock) last = p;
    return last;
  }
};

// All six forms are opened on the program started with 0, so a form does not need the analyzer
// model it belongs to.
TEST_F(SynthServiceFormTest, FactoryMakesTheFormOfEachClassWithItsControls) {
  StartOn(0);
  // Has and HasNot together tell apart forms that share a caption: the first three classes have
  // the same title and differ only in their controls.
  struct TCase {
    const char* Name;
    const char* Caption;
    std::vector<const char*> Has;
    std::vector<const char*> HasNot;
  };
  const std::vector<TCase> cases = {
      {"TSynthJasso",
       "Параметры синтезаторов RFFC507x",
       {"cbHeter3x", "cbSignal3x"},
       {"ed2xMultiplier", "sgOffRegMap"}},
      {"TSynthKelmo", "Параметры синтезаторов RFFC507x", {"ed2xMultiplier", "ed3xMultiplier"}, {"cbHeter3x"}},
      {"TSynthFenno", "Параметры синтезаторов RFFC507x", {"edOffsetFreq", "sgOffRegMap"}, {"ed3xMultiplier"}},
      {"TSynthHollin",
       "Параметры синтезаторов STW81200: Hollin",
       {"edBackScanDelay", "rbDACRamp", "EditUpCode"},
       {"edLOPath", "sgST4RegMap", "cbAttenuator10dB"}},
      {"TSynthGorsa",
       "Параметры синтезаторов STW81200: Gorsa",
       {"edLOPath", "rb10dBMeandr", "cbAttenuator10dB"},
       {"ed3xMultiplier", "EditUpCode", "edBackScanDelay"}},
      {"TSynthIvrel",
       "Параметры синтезаторов STW81200: Ivrel",
       {"edLOPath", "ed3xMultiplier", "edSwitchDelay", "sgST4RegMap"},
       {"edBackScanDelay", "rbAttRamp"}},
  };
  for (const TCase& c : cases) {
    Expect(c.Name, [&](TDialogForm& f) {
      EXPECT_EQ(f.windowTitle().toStdString(), c.Caption);
      EXPECT_TRUE(f.windowFlags() & Qt::Tool);
      for (const char* n : c.Has) EXPECT_NE(Child(f, n), nullptr) << c.Name << " " << n;
      for (const char* n : c.HasNot) EXPECT_EQ(Child(f, n), nullptr) << c.Name << " " << n;
      // These controls are required on every class, in addition to the ones in its own row of the
      // table.
      for (const char* n : {"edMinFrequency", "edMaxFrequency", "edMeasureDelay", "cbSignalPD", "cbHeterPD",
                            "sgSignalRegMap", "sgHeterRegMap", "SetDefaults_Button", "ButtonApply", "ButtonCancel"})
        EXPECT_NE(Child(f, n), nullptr) << c.Name << " " << n;
      // Both frequencies are displayed but cannot be edited on any of the six forms.
      EXPECT_FALSE(Child(f, "edReferenceFreq")->isEnabled());
      EXPECT_FALSE(Child(f, "edIntermedFreq")->isEnabled());
      Grab(f, std::string("synth-form-") + c.Name);
      Click(Form(f).ButtonCancel);
    });
    // Cancel closes the RFFC507x forms with 3, the STW81200 forms with 2.
    const bool rffc = std::string(c.Caption).find("RFFC507x") != std::string::npos;
    // The two numbers equal mrAbort (3) and mrCancel (2); callers that test for a cancelled form
    // have to allow for both.
    EXPECT_EQ(OpenDialog({.FormClass = c.Name}), rffc ? 3 : 2) << c.Name;
  }
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(SynthServiceFormTest, EachModelKindOpensTheFormOfItsSynthesizerClass) {
  StartOn(0);
  // The loop goes one step past each end of 0 to 9. Inside that range an empty class name fails
  // the test; outside it is accepted and skipped.
  for (int kind = -1; kind <= 10; ++kind) {
    const std::string name = SynthFormClassOfKind(kind);
    if (name.empty()) {
      EXPECT_TRUE(kind < 0 || kind > 9) << kind;
      continue;
    }
    Expect(name, [&](TDialogForm& f) {
      EXPECT_EQ(f.FormClassName(), name);
      Click(Form(f).ButtonApply);
    });
    // Apply answers 1 on the RFFC507x and the STW81200 forms alike, unlike Cancel.
    EXPECT_EQ(OpenDialog({.FormClass = name}), 1) << kind;
  }
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(TDialogFactory::Instance().Unserved().empty());
}

TEST_F(SynthServiceFormTest, RffcGridShowsTitlesBitsAndHex) {
  StartOn(0);
  Expect("TSynthJasso", [&](TDialogForm& f) {
    auto* g = Child<TStringGrid>(f, "sgSignalRegMap");
    ASSERT_NE(g, nullptr);
    // 18 columns are the register title, 16 bits and the hex word; 11 rows are the title row and
    // ten registers. Bits run from high to low, so column c shows bit 16 - c.
    EXPECT_EQ(g->ColCount(), 18);
    EXPECT_EQ(g->RowCount(), 11);
    EXPECT_EQ(g->Cell(0, 0), " Register");
    EXPECT_EQ(g->Cell(0, 2), " CAL_TIME");
    EXPECT_EQ(g->Cell(7, 0), " 9");
    EXPECT_EQ(g->Cell(17, 0), " Hex");
    EXPECT_EQ(g->Cell(17, 10), "0x0202");
    // 0x0202 has bits 9 and 1 set, and bit 9 stands in column 16 - 9 = 7.
    EXPECT_EQ(g->Cell(7, 10), "1");  // bit 9 of PLL_BIAS
    EXPECT_EQ(Form(f).Text("edMinFrequency"), "85");
    Click(Form(f).ButtonCancel);
  });
  OpenDialog({.FormClass = "TSynthJasso"});
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(SynthServiceFormTest, SecondClickOpensKeypadAndApplyReachesTheAnalyzer) {
  StartOn(0);
  // The program must be ready and have swept once before the edit, so that the sweep awaited after
  // Apply is a later one.
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  ASSERT_TRUE(SweepsMore(1));
  // Grid row 2 is map index 1, because row 0 holds the titles.
  const int32_t calTime = SynthJasso->SignalRegMap[1];
  // Flipping instead of setting guarantees a real change whatever value the register starts with.
  const int32_t edited = calTime ^ 0x0100;  // bit 8 flipped
  Expect("TSynthJasso", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    auto* g = form.Grid("sgSignalRegMap");
    // No keypad script is queued yet; it follows only after this click, because the first click
    // must not open the keypad.
    ClickCell(g, 8, 2);  // bit 8 of CAL_TIME: selects only
    EXPECT_TRUE(AllScriptsRan());
    // The keypad must open with the bit's current value and gets the opposite one: a set bit shows
    // 1 and receives 0.
    KeypadEnters((calTime & 0x0100) ? "0" : "1", (calTime & 0x0100) ? "1" : "0");
    ClickCell(g, 8, 2);  // the same cell again: the keypad
    EXPECT_TRUE(AllScriptsRan());
    // The word changed at once, the grid shows it.
    EXPECT_EQ(SynthJasso->SignalRegMap[1], edited);
    EXPECT_EQ(g->Cell(17, 2), TRffcFormPresenter::HexText(edited));
    form.CheckBox("cbHeterPD")->setChecked(true);
    // 5 is below the lowest value the class accepts; after Apply MinFrequency reads 10.
    form.Edit("edMinFrequency")->SetText("5");
    Grab(f, "synth-form-jasso-edited");
    // Done right before Apply, so the block examined later cannot stem from the sweeps before it.
    KeepCommands();
    Click(form.ButtonApply);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthJasso"}), 1);
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(SynthJasso->MinFrequency, 10.0);
  EXPECT_TRUE(GetScanner()->GetHeterodynePowerDown(0));
  // The register block goes out with a sweep, so reading the rig before one has finished could
  // miss the change.
  ASSERT_TRUE(SweepsMore(1));
  const auto block = LastRegisterBlock();
  // Bytes 0 and 1 carry the command code, and this register follows in bytes 2 and 3, low byte
  // first. The mask cuts the 32-bit map word down to the 16 bits that are sent.
  EXPECT_EQ(block[2] | block[3] << 8, edited & 0xFFFF);  // signal CAL_TIME
  EXPECT_EQ(block[31], 0);                               // heterodyne off
  EXPECT_FALSE(Modules->Rig()->State(0).HeterodyneOn);
  // Powering down one synthesizer must leave the other one running.
  EXPECT_TRUE(Modules->Rig()->State(0).SignalOn);
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(SynthServiceFormTest, TypedDigitEnterAndHexColumn) {
  StartOn(0);
  // The starting word is kept so that the later checks hold whether bit 0 was set or clear at
  // first.
  const int32_t lf = SynthJasso->SignalRegMap[0];
  Expect("TSynthJasso", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    auto* g = form.Grid("sgSignalRegMap");
    // This click selects the cell; the keys sent to the grid afterwards act on the selected cell.
    ClickCell(g, 16, 1);  // bit 0 of LF
    // A digit typed on the cell opens the keypad with that digit entered.
    KeypadEnters("", "1");
    QTest::keyClick(g, Qt::Key_1, Qt::NoModifier);
    EXPECT_TRUE(AllScriptsRan());
    EXPECT_EQ(SynthJasso->SignalRegMap[0], lf | 1);
    // Enter on a grid opens the keypad too; 2 clears the bit.
    KeypadEnters("2");
    QTest::keyClick(g, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(AllScriptsRan());
    // The step before set the bit, so a cleared bit here comes from the typed 2; the other bits of
    // the word must be unchanged.
    EXPECT_EQ(SynthJasso->SignalRegMap[0], lf & ~1);
    // The Hex column opens nothing, by click, double click, digit or Enter.
    const size_t shown = Shown.size();
    // Two clicks on purpose: on a bit column the second one would open the keypad.
    ClickCell(g, 17, 1);
    ClickCell(g, 17, 1);
    DoubleClick(g, g->CellRect(17, 1).center());
    QTest::keyClick(g, Qt::Key_5, Qt::NoModifier);
    QTest::keyClick(g, Qt::Key_Return, Qt::NoModifier);
    // Shown grows with each form that opens, so an equal size proves that none of the five actions
    // opened one.
    EXPECT_EQ(Shown.size(), shown);
    // A double click on a bit opens it at once.
    KeypadEnters("1");
    // Column 1 is bit 16 - 1 = 15, mask 0x8000, and row 3 is map index 2. No click to select the
    // cell is needed first.
    DoubleClick(g, g->CellRect(1, 3).center());
    EXPECT_TRUE(AllScriptsRan());
    EXPECT_EQ(SynthJasso->SignalRegMap[2] & 0x8000, 0x8000);
    // Keypad edits stay although the form is cancelled.
    Click(form.ButtonCancel);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthJasso"}), 3);
  // Checked again after closing, because Cancel must not put the old words back.
  EXPECT_EQ(SynthJasso->SignalRegMap[0], lf & ~1);
  EXPECT_EQ(SynthJasso->SignalRegMap[2] & 0x8000, 0x8000);
}

TEST_F(SynthServiceFormTest, KeypadRefusesANonNumberAndTheBitStays) {
  StartOn(0);
  // A copy of the whole map is taken, so a change to any register would show, not just to the one
  // clicked.
  const TRffcRegMap before = SynthJasso->HeterRegMap;
  Expect("TSynthJasso", [&](TDialogForm& f) {
    auto* g = Form(f).Grid("sgHeterRegMap");
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& k) {
      auto& kp = dynamic_cast<TDigitalKeyboardFrm&>(k);
      // The text is set directly instead of typed. Standard conversions such as strtod accept
      // "nan" as a number, so the keypad has to refuse it expressly.
      kp.CommonEdit->SetText("nan");
      MouseDown(kp.btApply);
      // mrNone means the keypad is still open after the refusal, so the script has to close it
      // with Cancel.
      EXPECT_EQ(kp.ModalResult(), ovra::platform::mrNone);
      MouseDown(kp.btCancel);
    });
    DoubleClick(g, g->CellRect(3, 4).center());
    Click(Form(f).ButtonCancel);
  });
  OpenDialog({.FormClass = "TSynthJasso"});
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(SynthJasso->HeterRegMap, before);
  EXPECT_EQ(Boxes.Errors.size(), 1u);
}

TEST_F(SynthServiceFormTest, EnterOnAnEditMovesToTheNextControl) {
  StartOn(0);
  Expect("TSynthKelmo", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    // Qt reports a focus widget only for the active window, so the form is activated and the
    // pending events are processed before the focus is examined.
    f.activateWindow();
    form.Edit("edMinFrequency")->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), form.Edit("edMinFrequency"));
    Key(f, Qt::Key_Return, "\r");
    EXPECT_EQ(QApplication::focusWidget(), form.Edit("edMaxFrequency"));
    Key(f, Qt::Key_Return, "\r");
    EXPECT_EQ(QApplication::focusWidget(), form.Edit("ed2xMultiplier"));
    Click(form.ButtonCancel);
  });
  OpenDialog({.FormClass = "TSynthKelmo"});
  EXPECT_TRUE(AllScriptsRan());
  // Only the form itself was shown: Enter in an edit moves the focus, whereas Enter on a grid
  // opens the keypad.
  EXPECT_TRUE(Shown.size() == 1u);
}

TEST_F(SynthServiceFormTest, CancelKeepsEditsOutAndDefaultsActAtOnce) {
  StartOn(0);
  // An arbitrary value that differs from the default, so that the default button has something
  // visible to replace.
  SynthFenno->OffsetFreq = 1234.0;
  const double minF = SynthFenno->MinFrequency;
  Expect("TSynthFenno", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    EXPECT_EQ(form.Text("edOffsetFreq"), "1234");
    form.Edit("edMinFrequency")->SetText("77");
    Click(form.SetDefaults_Button);
    // The object changes while the form is still open, without Apply, and the edit is reloaded
    // from it.
    EXPECT_NE(SynthFenno->OffsetFreq, 1234.0);
    EXPECT_EQ(form.Text("edOffsetFreq"), FloatToStr(SynthFenno->OffsetFreq));
    // Entered again after the defaults, so that an unapplied edit is certainly pending when Cancel
    // is pressed.
    form.Edit("edMinFrequency")->SetText("77");
    // The third-harmonic boxes exclude each other.
    form.CheckBox("cbHeter3x")->click();
    // click() sends the clicked signal as a user would, which setChecked() does not. Checking this
    // box must clear the one checked just before.
    form.CheckBox("cbSignal3x")->click();
    EXPECT_FALSE(form.CheckBox("cbHeter3x")->isChecked());
    Click(form.ButtonCancel);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthFenno"}), 3);
  EXPECT_EQ(SynthFenno->MinFrequency, minF);
  // The box was checked when the form was cancelled; unlike the defaults, it is stored only by
  // Apply.
  EXPECT_FALSE(SynthFenno->Signal3x);
}

TEST_F(SynthServiceFormTest, StwApplyPowersDownTheHeterodyneOfTheAnalyzer) {
  StartOn(9);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  ASSERT_TRUE(SweepsMore(1));
  // Index 2 is the third band, shown in grid row 3 below the titles.
  const uint32_t band = SynthIvrel->ST4BandWords[2];
  Expect("TSynthIvrel", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    auto* bands = form.Grid("sgST4RegMap");
    // Column 1 stands for bit 25 in this grid, so the column rule of the 16-bit register grids
    // does not apply here.
    ClickCell(bands, 1, 3);  // bit 25 of the 5000-6000 MHz band
    KeypadEnters("", "7");
    QTest::keyClick(bands, Qt::Key_7, Qt::NoModifier);
    EXPECT_TRUE(AllScriptsRan());
    // Any entry other than 1 stores 0, and the remaining bits of the band word stay as they were.
    EXPECT_EQ(SynthIvrel->ST4BandWords[2], band & ~(1u << 25));  // 7 is not 1
    KeypadEnters("1");
    QTest::keyClick(bands, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(SynthIvrel->ST4BandWords[2], band | (1u << 25));
    EXPECT_EQ(bands->Cell(1, 3), "1");
    form.CheckBox("cbHeterPD")->setChecked(true);
    Grab(f, "synth-form-ivrel-edited");
    Click(form.ButtonApply);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthIvrel"}), 1);
  EXPECT_TRUE(AllScriptsRan());
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_TRUE(GetScanner()->GetHeterodynePowerDown(0));
  EXPECT_FALSE(GetScanner()->GetSignalPowerDown(0));
  EXPECT_FALSE(Modules->Rig()->State(0).HeterodyneOn);
  EXPECT_TRUE(Modules->Rig()->State(0).SignalOn);
  // 5500 lies in the edited 5000-6000 band, so its word is used: the mask keeps the adjustable
  // bits and the base adds the fixed ones.
  EXPECT_EQ(SynthIvrel->GetReg4ForFreq(5500.0),
            ((band | (1u << 25)) & TSynthIvrel::kST4BandMask) | TSynthIvrel::kST4BandBase);
}

TEST_F(SynthServiceFormTest, StwConversionErrorIsShownAndKeepsTheRest) {
  StartOn(9);
  const double maxF = SynthIvrel->MaxFrequency;
  const TStwRegMap maps = SynthIvrel->SignalRegMap;
  Expect("TSynthIvrel", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    form.Edit("edMinFrequency")->SetText("20");
    form.Edit("edMaxFrequency")->SetText("abc");
    // Written straight into the grid, past the keypad. The map comparison below shows that Apply
    // does not carry this text into the register words.
    form.Grid("sgSignalRegMap")->SetCell(1, 1, "1");
    form.CheckBox("cbSignalPD")->setChecked(true);
    Click(form.ButtonApply);
  });
  // The form still closes with 1: a field that cannot be converted is reported but does not hold
  // the form open.
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthIvrel"}), 1);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("abc"), std::string::npos) << Boxes.Errors[0];
  EXPECT_EQ(SynthIvrel->MinFrequency, 20.0);
  // The bad field keeps its old value, while the minimum entered before it and the power-down flag
  // are both taken over.
  EXPECT_EQ(SynthIvrel->MaxFrequency, maxF);
  EXPECT_EQ(SynthIvrel->SignalRegMap, maps);
  EXPECT_TRUE(GetScanner()->GetSignalPowerDown(0));
}

TEST_F(SynthServiceFormTest, GorsaLevelControlActsWithoutApply) {
  StartOn(7);
  Expect("TSynthGorsa", [&](TDialogForm& f) {
    TSynthServiceForm& form = Form(f);
    EXPECT_TRUE(form.Radio("rbStandartCalibration")->isChecked());
    EXPECT_EQ(form.Text("edReferenceFreq"), "40.0");
    EXPECT_EQ(form.Text("edIntermedFreq"), "341034.1");
    EXPECT_EQ(form.Text("EditConstantCode"), std::to_string(SynthGorsa->ConstantCode));
    // The object is examined while the form is open, which proves the radio button needs no Apply.
    form.Radio("rbAttRamp")->click();
    EXPECT_EQ(SynthGorsa->LevelMode, TStwLevelMode::AttRamp);
    form.Radio("rb10dBMeandr")->click();
    EXPECT_EQ(SynthGorsa->LevelMode, TStwLevelMode::Att10dBMeandr);
    EXPECT_FALSE(form.Radio("rbAttRamp")->isChecked());
    form.CheckBox("cbAttenuator10dB")->click();
    EXPECT_TRUE(SynthGorsa->Attenuator10dB);
    Grab(f, "synth-form-gorsa-level");
    Click(form.ButtonCancel);
  });
  // Cancel does not undo the level control, so the choice made above is still in the object.
  EXPECT_EQ(OpenDialog({.FormClass = "TSynthGorsa"}), 2);
  EXPECT_EQ(SynthGorsa->LevelMode, TStwLevelMode::Att10dBMeandr);
  EXPECT_TRUE(SynthGorsa->Attenuator10dB);
  // The next showing shows what the class holds.
  Expect("TSynthGorsa", [&](TDialogForm& f) {
    EXPECT_TRUE(Form(f).Radio("rb10dBMeandr")->isChecked());
    EXPECT_FALSE(Form(f).Radio("rbStandartCalibration")->isChecked());
    EXPECT_TRUE(Form(f).CheckBox("cbAttenuator10dB")->isChecked());
    Click(Form(f).SetDefaults_Button);
    EXPECT_TRUE(Form(f).Radio("rbStandartCalibration")->isChecked());
    Click(Form(f).ButtonCancel);
  });
  OpenDialog({.FormClass = "TSynthGorsa"});
  // The defaults were restored inside the second showing and also survive its Cancel.
  EXPECT_EQ(SynthGorsa->LevelMode, TStwLevelMode::Standard);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
