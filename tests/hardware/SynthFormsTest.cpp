// The logic of the synthesizer service forms through a fake form and a fake
// scanner: what the forms show, how a keypad edit reaches a register word,
// what Apply reads back and in which order, and what a text that is not a
// number leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/ConvertError.h"
#include "core/NumberFormat.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthForms.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

class TFakeView : public ISynthFormView {
 public:
  bool Visible = true;
  std::map<std::string, std::string> Texts;
  std::map<std::string, bool> Checks;
  std::map<std::string, std::map<std::pair<int, int>, std::string>> Cells;
  std::map<std::string, std::pair<int, int>> Current;

  bool FormVisible() const override { return Visible; }
  std::string Text(const std::string& c) const override {
    auto it = Texts.find(c);
    return it == Texts.end() ? "" : it->second;
  }
  void SetText(const std::string& c, const std::string& t) override { Texts[c] = t; }
  bool Checked(const std::string& c) const override {
    auto it = Checks.find(c);
    return it != Checks.end() && it->second;
  }
  void SetChecked(const std::string& c, bool on) override { Checks[c] = on; }
  std::string Cell(const std::string& g, int col, int row) const override {
    auto it = Cells.find(g);
    if (it == Cells.end()) return "";
    auto jt = it->second.find({col, row});
    return jt == it->second.end() ? "" : jt->second;
  }
  void SetCell(const std::string& g, int col, int row, const std::string& t) override { Cells[g][{col, row}] = t; }
  int CurrentCol(const std::string& g) const override { return Current.count(g) ? Current.at(g).first : 0; }
  int CurrentRow(const std::string& g) const override { return Current.count(g) ? Current.at(g).second : 1; }
  void Select(const std::string& g, int col, int row) { Current[g] = {col, row}; }
};

// Answers the power-down questions from two flags for slot 0 and writes each command to Calls. The
// setters only log and leave the flags alone, so a test sees what was sent, not a changed state.
class TFakeScanner : public ISynthFormScanner {
 public:
  std::vector<std::string> Calls;
  bool SignalPD = false;
  bool HeterPD = false;
  bool GetSignalPowerDown(int32_t slot) const override { return slot == 0 && SignalPD; }
  bool GetHeterodynePowerDown(int32_t slot) const override { return slot == 0 && HeterPD; }
  void SetSignalPowerDown(int32_t slot, bool on) override {
    Calls.push_back("SignalPD " + std::to_string(slot) + (on ? " on" : " off"));
  }
  void SetHeterodynePowerDown(int32_t slot, bool on) override {
    Calls.push_back("HeterPD " + std::to_string(slot) + (on ? " on" : " off"));
  }
  void StopSweep() override { Calls.push_back("Stop"); }
  void ResetRanges() override { Calls.push_back("Reset"); }
  void PrepareScanItem(int32_t item) override { Calls.push_back("Prepare " + std::to_string(item)); }
  void StartSweep(int32_t item) override { Calls.push_back("Start " + std::to_string(item)); }
};

// The restart that closes a successful Apply, in the required order. The power-down calls come
// before it, so tests that use this list compare only the last four entries of Calls.
const std::vector<std::string> kRestart = {"Stop", "Reset", "Prepare 0", "Start 0"};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

// Puts a device of the given model kind behind the global Device pointer for one scope. The Gorsa
// form depends on it: kind 5 works with GorsaMeasureDelay and kind 6 with BrennMeasureDelay.
class TDeviceOfKind {
 public:
  explicit TDeviceOfKind(int kind) : FSaved(Device) {
    FDevice.ModelIndex = kind;
    Device = &FDevice;
  }
  // The old pointer goes back before FDevice is destroyed, since members die after the destructor
  // body, so Device does not point at a dead object.
  ~TDeviceOfKind() { Device = FSaved; }

 private:
  TDevice* FSaved;
  TDevice FDevice;
};

}  // namespace

// --- Number texts ------------------------------------------------------------------------

TEST(SynthFormTexts, IntegerEditsReadDecimalAndHexAndRefuseTheRest) {
  // Hex texts are taken as a 32-bit pattern, so $FFFFFFFF gives -1, while decimal texts must fit
  // the signed range. The lowest value is written as -2147483647 - 1 because 2147483648 does not
  // fit an int literal.
  const std::vector<std::pair<std::string, int32_t>> good = {{"12", 12},
                                                             {" -7 ", -7},
                                                             {"+3", 3},
                                                             {"$FF", 255},
                                                             {"0x1f", 31},
                                                             {"$FFFFFFFF", -1},
                                                             {"2147483647", 2147483647},
                                                             {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(ParseIntText(text), value) << text;
  // The refused texts include the first values past each limit: 2147483648 in decimal and a ninth
  // hex digit in $1FFFFFFFF. A prefix without digits, a fraction and an exponent are errors too.
  for (const char* bad : {"", " ", "1.5", "abc", "12a", "$", "0x", "2147483648", "$1FFFFFFFF", "1e3", "--1"})
    EXPECT_THROW(ParseIntText(bad), EConvertError) << bad;
}

TEST(SynthFormTexts, ModelKindsMapOntoTheirForms) {
  // The index is the model kind. Several kinds share a form, for example 1 and 3 use Kelmo and 5
  // to 7 use Gorsa; a kind outside 0 to 9 gives an empty name.
  const char* want[] = {"TSynthJasso", "TSynthKelmo", "TSynthFenno", "TSynthKelmo", "TSynthHollin",
                        "TSynthGorsa", "TSynthGorsa", "TSynthGorsa", "TSynthIvrel", "TSynthIvrel"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(SynthFormClassOfKind(k), want[k]) << k;
  EXPECT_EQ(SynthFormClassOfKind(-1), "");
  EXPECT_EQ(SynthFormClassOfKind(10), "");
}

TEST(SynthFormTexts, DelayEditsTruncateTowardZeroAndSaturate) {
  // Unlike the integer edits, a delay accepts a fraction and an exponent, and a value too large
  // for int32 stops at the limit instead of throwing. Trailing text such as a unit is still an
  // error.
  EXPECT_EQ(ParseDelayText("130.9"), 130);
  EXPECT_EQ(ParseDelayText("-2.7"), -2);
  EXPECT_EQ(ParseDelayText("1e12"), 2147483647);
  EXPECT_EQ(ParseDelayText("-1e12"), -2147483647 - 1);
  EXPECT_THROW(ParseDelayText("12 us"), EConvertError);
}

// --- RFFC507x ----------------------------------------------------------------------------

TEST(RffcServiceForm, ShowSettingsFillsEditsFlagsAndGridsOnlyWhileVisible) {
  TSynthJasso synth;
  TFakeView view;
  TFakeScanner scanner;
  scanner.HeterPD = true;
  TRffcFormPresenter p(synth, view, &scanner);
  // A hidden form must stay untouched; the empty Texts map proves that nothing was written, which
  // comparing single texts with "" could not tell.
  view.Visible = false;
  p.ShowSettings();
  EXPECT_TRUE(view.Texts.empty());
  view.Visible = true;
  p.ShowSettings();
  EXPECT_EQ(view.Text("edIFAccuracy"), "10");
  EXPECT_EQ(view.Text("edReferenceFreq"), "32");
  EXPECT_EQ(view.Text("edIntermedFreq"), "0.1822738665");
  EXPECT_EQ(view.Text("edMinFrequency"), "85");
  EXPECT_EQ(view.Text("edMaxFrequency"), "5400");
  EXPECT_EQ(view.Text("edMeasureDelay"), "130");
  EXPECT_EQ(view.Text("edBackScanDelay"), "1000");
  EXPECT_FALSE(view.Checked("cbSignalPD"));
  EXPECT_TRUE(view.Checked("cbHeterPD"));
  // PLL_BIAS of the signal synthesizer is 0x0202: bits 9 and 1.
  EXPECT_EQ(view.Cell("sgSignalRegMap", 17, 10), "0x0202");
  // Columns 1 to 16 show bits 15 down to 0, so bit b sits in column 16 - b: bit 9 in column 7 and
  // bit 1 in column 15. Column 17 holds the hex text, and row r belongs to word r - 1.
  for (int c = 1; c <= 16; ++c)
    EXPECT_EQ(view.Cell("sgSignalRegMap", c, 10), c == 16 - 9 || c == 16 - 1 ? "1" : "0") << c;
  EXPECT_EQ(view.Cell("sgHeterRegMap", 17, 8), TRffcFormPresenter::HexText(synth.HeterRegMap[7]));
  EXPECT_EQ(p.Grids().size(), 2u);
  EXPECT_EQ(p.Caption(), "Параметры синтезаторов RFFC507x");
}

TEST(RffcServiceForm, EachClassShowsItsOwnExtraFields) {
  {
    TSynthKelmo synth;
    TFakeView view;
    // The presenter also works without a scanner; tests that look only at the form or the maps
    // pass nullptr.
    TRffcFormPresenter p(synth, view, nullptr);
    p.ShowSettings();
    EXPECT_EQ(view.Text("ed2xMultiplier"), FloatToStr(synth.Multiplier2x));
    EXPECT_EQ(view.Text("ed3xMultiplier"), FloatToStr(synth.Multiplier3x));
    EXPECT_EQ(view.Text("edIntermedFreq"), FloatToStr(synth.IntermedFreq));
    // The count tells a box that was never written from one written as unchecked, because Checked
    // returns false for both.
    EXPECT_EQ(view.Checks.count("cbHeter3x"), 0u);
  }
  {
    TSynthFenno synth;
    TFakeView view;
    TRffcFormPresenter p(synth, view, nullptr);
    p.ShowSettings();
    EXPECT_EQ(view.Text("edOffsetFreq"), FloatToStr(synth.OffsetFreq));
    EXPECT_EQ(p.Grids().size(), 3u);
    EXPECT_EQ(view.Cell("sgOffRegMap", 17, 1), TRffcFormPresenter::HexText(synth.OffRegMap[0]));
  }
}

// Only a value equal to 1 within a small tolerance sets the bit: 1 + 1e-13 counts as 1, while
// 1.001 and 2 clear it like 0.
TEST(RffcServiceForm, KeypadValueSetsTheBitOnlyForOneAndRewritesCellAndHex) {
  // x, the bit afterwards (starting from a set and from a clear bit).
  const std::vector<std::pair<double, bool>> cases = {{1.0, true},  {1.0 + 1e-13, true}, {0.0, false},  {2.0, false},
                                                      {0.5, false}, {-1.0, false},       {1.001, false}};
  for (const auto& [x, on] : cases) {
    // Starting from all zeros and all ones shows that the other 15 bits survive: setting bit 3
    // gives 0x0008 or 0xFFFF, clearing it gives 0x0000 or 0xFFF7.
    for (int32_t start : {0x0000, 0xFFFF}) {
      TSynthJasso synth;
      synth.SignalRegMap[1] = start;  // CAL_TIME
      TFakeView view;
      TRffcFormPresenter p(synth, view, nullptr);
      p.ShowSettings();
      view.Select("sgSignalRegMap", 13, 2);  // bit 3 of CAL_TIME
      p.SetBit("sgSignalRegMap", x);
      const int32_t want = on ? start | 0x8 : start & ~0x8;
      EXPECT_EQ(synth.SignalRegMap[1], want) << x;
      EXPECT_EQ(view.Cell("sgSignalRegMap", 13, 2), on ? "1" : "0");
      EXPECT_EQ(view.Cell("sgSignalRegMap", 17, 2), TRffcFormPresenter::HexText(want));
      EXPECT_EQ(p.GetBit("sgSignalRegMap"), on ? 1.0 : 0.0);
    }
  }
}

TEST(RffcServiceForm, KeypadOutsideTheBitCellsReadsZeroAndChangesNothing) {
  TSynthFenno synth;
  // With all bits set, a write of 0 that lands in the map by mistake would change it.
  synth.OffRegMap.fill(0xFFFF);
  TFakeView view;
  TRffcFormPresenter p(synth, view, nullptr);
  const TRffcRegMap before = synth.OffRegMap;
  // The hex column, the row-title column, the heading row and a row past the tenth word.
  for (auto [c, r] : std::vector<std::pair<int, int>>{{17, 3}, {0, 3}, {5, 0}, {5, 11}}) {
    view.Select("sgOffRegMap", c, r);
    EXPECT_EQ(p.GetBit("sgOffRegMap"), 0.0) << c << "," << r;
    p.SetBit("sgOffRegMap", 0.0);
  }
  EXPECT_EQ(synth.OffRegMap, before);
  // The counter-check: a real bit cell of the same map reads 1, so the zeros above come from the
  // positions and not from the data.
  view.Select("sgOffRegMap", 1, 3);
  EXPECT_EQ(p.GetBit("sgOffRegMap"), 1.0);
}

TEST(RffcServiceForm, SecondClickOnTheSameCellOpensTheKeypadButNotOnHex) {
  TSynthJasso synth;
  TFakeView view;
  TRffcFormPresenter p(synth, view, nullptr);
  const std::string g = "sgHeterRegMap";
  view.Select(g, 4, 3);
  // The first click only remembers the cell; the second one on the same cell asks for the keypad.
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_TRUE(p.GridClick(g));
  EXPECT_EQ(p.LastClickCol(g), 4);
  EXPECT_EQ(p.LastClickRow(g), 3);
  // Only the last cell is remembered: after a click on column 5, returning to column 4 counts as a
  // first click again.
  view.Select(g, 5, 3);
  EXPECT_FALSE(p.GridClick(g));
  view.Select(g, 4, 3);
  EXPECT_FALSE(p.GridClick(g));
  // Each grid remembers its own click.
  view.Select("sgSignalRegMap", 4, 3);
  EXPECT_FALSE(p.GridClick("sgSignalRegMap"));
  // The hex column is derived from the bits, so neither repeated clicks nor a double click may
  // open the keypad there.
  view.Select(g, 17, 3);
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_FALSE(p.GridDblClick(g));
}

TEST(RffcServiceForm, EnterAndDigitsOpenTheKeypadOtherKeysDoNothing) {
  TSynthJasso synth;
  TFakeView view;
  TRffcFormPresenter p(synth, view, nullptr);
  const std::string g = "sgSignalRegMap";
  view.Select(g, 2, 2);
  EXPECT_EQ(p.GridKeyPress(g, '\r'), TGridKeyAction::OpenKeypad);
  // A digit has its own result because the key that opened the keypad must also be typed into it;
  // Enter opens it without input.
  EXPECT_EQ(p.GridKeyPress(g, '1'), TGridKeyAction::OpenWithDigit);
  EXPECT_EQ(p.GridKeyPress(g, '0'), TGridKeyAction::OpenWithDigit);
  EXPECT_EQ(p.GridKeyPress(g, 'a'), TGridKeyAction::None);
  EXPECT_EQ(p.GridKeyPress(g, ' '), TGridKeyAction::None);
  // On a Hex cell no keypad opens, so the digit is not typed again either.
  view.Select(g, 17, 2);
  EXPECT_EQ(p.GridKeyPress(g, '7'), TGridKeyAction::None);
  EXPECT_EQ(p.GridKeyPress(g, '\r'), TGridKeyAction::None);
}

TEST(RffcServiceForm, ApplyReadsBackClampsAndRestartsTheSweepAtItemZero) {
  TSynthJasso synth;
  TFakeView view;
  TFakeScanner scanner;
  TRffcFormPresenter p(synth, view, &scanner);
  // Filling the form first matters: Apply parses the edits, and one left empty would raise a
  // conversion error.
  p.ShowSettings();
  view.SetText("edMinFrequency", "5");
  view.SetText("edMaxFrequency", "4000.5");
  view.SetText("edMeasureDelay", "250.9");
  view.SetText("edBackScanDelay", "999999");
  view.SetChecked("cbSignalPD", true);
  view.SetChecked("cbSignal3x", true);
  // A cleared LF word, one set bit in FN_CTRL; an empty cell counts as set.
  for (int c = 1; c <= 16; ++c) view.SetCell("sgSignalRegMap", c, 1, "0");
  // Column 16 is bit 0, so this empty cell makes the LF word 0x0001. Column 1 of row 9 is bit 15
  // of word 8, the 0x8000 added to the expected FN_CTRL word.
  view.SetCell("sgSignalRegMap", 16, 1, "");
  view.SetCell("sgSignalRegMap", 1, 9, "1");
  const int32_t fnCtrl = synth.SignalRegMap[8] | 0x8000;
  p.FormHide(1);
  EXPECT_EQ(synth.MinFrequency, 10.0);  // clamped
  EXPECT_EQ(synth.MaxFrequency, 4000.5);
  EXPECT_EQ(synth.MeasureDelay, 250);
  EXPECT_EQ(synth.BackScanDelay, 327600);
  EXPECT_TRUE(synth.Signal3x);
  EXPECT_FALSE(synth.Heter3x);
  EXPECT_EQ(synth.SignalRegMap[0], 0x0001);
  EXPECT_EQ(synth.SignalRegMap[8], fnCtrl);
  // Both power-down states are sent even when unchanged, and they go out before the sweep is
  // stopped and started again.
  const std::vector<std::string> want = {"SignalPD 0 on", "HeterPD 0 off", "Stop", "Reset", "Prepare 0", "Start 0"};
  EXPECT_EQ(scanner.Calls, want);
}

TEST(RffcServiceForm, CancelOrCloseKeepsTheEditsOutButKeypadEditsStay) {
  TSynthKelmo synth;
  TFakeView view;
  TFakeScanner scanner;
  TRffcFormPresenter p(synth, view, &scanner);
  p.ShowSettings();
  const double minF = synth.MinFrequency;
  view.SetText("edMinFrequency", "1234");
  view.SetChecked("cbSignalPD", true);
  view.Select("sgHeterRegMap", 16, 5);
  // Column 16, row 5 is bit 0 of word 4. The keypad writes the opposite of its present value, so
  // the edit changes the word whatever the default is.
  const int32_t word = synth.HeterRegMap[4] ^ 1;
  p.SetBit("sgHeterRegMap", (synth.HeterRegMap[4] & 1) ? 0.0 : 1.0);
  // Any result other than 1 leaves the edits in the form and sends nothing to the scanner, not
  // even the power-down states. The register bit stays, because SetBit has already written it to
  // the synthesizer.
  for (int result : {3, 2, 0}) p.FormHide(result);
  EXPECT_EQ(synth.MinFrequency, minF);
  EXPECT_EQ(synth.HeterRegMap[4], word);
  EXPECT_TRUE(scanner.Calls.empty());
}

TEST(RffcServiceForm, ConversionErrorKeepsWhatWasReadBeforeAndDoesNotRestart) {
  {
    // A bad measure delay: nothing is stored.
    TSynthJasso synth;
    TFakeView view;
    TFakeScanner scanner;
    TRffcFormPresenter p(synth, view, &scanner);
    p.ShowSettings();
    view.SetText("edMeasureDelay", "fast");
    // This text is valid, yet BackScanDelay must keep 1000: the error in the measure delay comes
    // before either delay is stored.
    view.SetText("edBackScanDelay", "500");
    view.SetChecked("cbSignalPD", true);
    EXPECT_THROW(p.FormHide(1), EConvertError);
    EXPECT_EQ(synth.MeasureDelay, 130);
    EXPECT_EQ(synth.BackScanDelay, 1000);
    EXPECT_TRUE(scanner.Calls.empty());
  }
  {
    // A bad minimum: delays, power-down and third-harmonic flags are in;
    // frequencies and maps are not, nor is the restart.
    TSynthJasso synth;
    TFakeView view;
    TFakeScanner scanner;
    TRffcFormPresenter p(synth, view, &scanner);
    p.ShowSettings();
    view.SetText("edMeasureDelay", "200");
    view.SetText("edBackScanDelay", "300");
    view.SetChecked("cbHeterPD", true);
    view.SetChecked("cbHeter3x", true);
    // The text has a letter O between the digits. The maximum and the cell edit below are valid,
    // so their unchanged targets show that reading ended at the minimum.
    view.SetText("edMinFrequency", "1O0");
    view.SetText("edMaxFrequency", "100");
    view.SetCell("sgSignalRegMap", 1, 1, "1");
    const TRffcRegMap maps = synth.SignalRegMap;
    EXPECT_THROW(p.FormHide(1), EConvertError);
    EXPECT_EQ(synth.MeasureDelay, 200);
    EXPECT_EQ(synth.BackScanDelay, 300);
    EXPECT_TRUE(synth.Heter3x);
    EXPECT_EQ(synth.MinFrequency, 85.0);
    EXPECT_EQ(synth.MaxFrequency, 5400.0);
    EXPECT_EQ(synth.SignalRegMap, maps);
    // These two commands went out before the error and are not taken back. No Stop follows, so the
    // running sweep is not interrupted.
    const std::vector<std::string> want = {"SignalPD 0 off", "HeterPD 0 on"};
    EXPECT_EQ(scanner.Calls, want);
  }
}

TEST(RffcServiceForm, ThirdHarmonicBoxesExcludeEachOther) {
  TSynthFenno synth;
  TFakeView view;
  TRffcFormPresenter p(synth, view, nullptr);
  // The box already has its new state when the click handler runs, as with a real check box, so
  // the handler only has to clear the other one.
  view.SetChecked("cbHeter3x", true);
  view.SetChecked("cbSignal3x", true);
  p.Signal3xClick();
  EXPECT_FALSE(view.Checked("cbHeter3x"));
  EXPECT_TRUE(view.Checked("cbSignal3x"));
  view.SetChecked("cbHeter3x", true);
  p.Heter3xClick();
  EXPECT_FALSE(view.Checked("cbSignal3x"));
  // Clearing a box leaves the other one as it is: both may be clear.
  view.SetChecked("cbHeter3x", false);
  p.Heter3xClick();
  EXPECT_FALSE(view.Checked("cbSignal3x"));
  EXPECT_FALSE(view.Checked("cbHeter3x"));
}

TEST(RffcServiceForm, DefaultsChangeTheClassAtOnceAndRefill) {
  TSynthFenno synth;
  synth.OffsetFreq = 1.0;
  synth.OffRegMap.fill(0);
  TFakeView view;
  TFakeScanner scanner;
  TRffcFormPresenter p(synth, view, &scanner);
  // Defaults go straight into the synthesizer and the form without Apply, but the scanner is not
  // told: the sweep restarts only through FormHide(1).
  p.SetDefaults();
  TSynthFenno fresh;
  EXPECT_EQ(synth.OffsetFreq, fresh.OffsetFreq);
  EXPECT_EQ(synth.OffRegMap, fresh.OffRegMap);
  EXPECT_EQ(view.Text("edOffsetFreq"), FloatToStr(fresh.OffsetFreq));
  EXPECT_TRUE(scanner.Calls.empty());
}

// --- STW81200 ----------------------------------------------------------------------------

TEST(StwServiceForm, ShowSettingsFillsEachClassAndTheBandGrid) {
  {
    TSynthHollin synth;
    TFakeView view;
    TFakeScanner scanner;
    scanner.SignalPD = true;
    TStwFormPresenter p(synth, view, &scanner);
    p.ShowSettings();
    EXPECT_EQ(view.Text("edReferenceFreq"), FloatToStr(synth.ReferenceFreq));
    EXPECT_EQ(view.Text("edIntermedFreq"), FloatToStr(synth.IntermedFreq[0]));
    EXPECT_EQ(view.Text("ed3xMultiplier"), FloatToStr(synth.Multiplier3x));
    EXPECT_EQ(view.Text("edBackScanDelay"), std::to_string(synth.BackScanDelay));
    EXPECT_EQ(view.Text("EditUpCode"), std::to_string(synth.UpCode));
    EXPECT_TRUE(view.Checked("cbSignalPD"));
    EXPECT_TRUE(view.Checked("rbStandartCalibration"));
    EXPECT_FALSE(view.Checked("rbDACRamp"));
    // STW81200 words have 27 data bits, shown from bit 26 in column 1 to bit 0 in column 27, with
    // the hex text in column 28. The five bits above them hold the register number and have no
    // cells.
    for (int r = 0; r < 9; ++r) {
      EXPECT_EQ(view.Cell("sgSignalRegMap", 28, r + 1), TStwFormPresenter::HexText(synth.SignalRegMap[r]));
      for (int b = 0; b <= 26; ++b)
        EXPECT_EQ(view.Cell("sgSignalRegMap", 27 - b, r + 1), (synth.SignalRegMap[r] >> b) & 1 ? "1" : "0");
    }
    EXPECT_EQ(p.Caption(), "Параметры синтезаторов STW81200: Hollin");
  }
  {
    TDeviceOfKind device(6);
    TSynthGorsa synth;
    TFakeView view;
    // The reference of this form is a fixed text, placed here as the form itself would have it; it
    // must still read 40.0 after the fill.
    view.SetText("edReferenceFreq", TStwFormPresenter::kGorsaReferenceText);
    TStwFormPresenter p(synth, view, nullptr);
    p.ShowSettings();
    EXPECT_EQ(view.Text("edReferenceFreq"), "40.0");
    EXPECT_EQ(view.Texts.count("edIntermedFreq"), 0u);
    EXPECT_EQ(view.Text("edMeasureDelay"), std::to_string(synth.BrennMeasureDelay));
    EXPECT_EQ(view.Text("edLOPath"), FloatToStr(synth.LowPathFrequency));
    EXPECT_EQ(view.Text("EditConstantCode"), "32");
  }
  {
    TSynthIvrel synth;
    TFakeView view;
    TStwFormPresenter p(synth, view, nullptr);
    p.ShowSettings();
    // Band words 0x00800000, 0x01000000, 0x01800000: bits 25..23.
    const char* want[3][3] = {{"0", "0", "1"}, {"0", "1", "0"}, {"0", "1", "1"}};
    // Column c shows bit 26 - c. For 0x01000000 only bit 24 is set, which gives 0, 1, 0 in the
    // second row.
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(view.Cell("sgST4RegMap", c, r), want[r - 1][c - 1]) << r << c;
    EXPECT_EQ(view.Text("edSwitchDelay"), std::to_string(synth.SwitchDelay));
  }
}

TEST(StwServiceForm, KeypadValueSetsRegisterAndBandBits) {
  for (const auto& [x, on] :
       std::vector<std::pair<double, bool>>{{1.0, true}, {0.0, false}, {2.0, false}, {0.5, false}}) {
    TSynthIvrel synth;
    TFakeView view;
    TStwFormPresenter p(synth, view, nullptr);
    p.ShowSettings();
    // Column 1 is bit 26, the highest bit that can be edited, and row 4 is word 3.
    view.Select("sgHeterRegMap", 1, 4);  // bit 26 of ST3
    p.SetBit("sgHeterRegMap", x);
    const uint32_t word = on ? synth.HeterRegMap[3] | (1u << 26) : synth.HeterRegMap[3] & ~(1u << 26);
    EXPECT_EQ(synth.HeterRegMap[3], word);
    EXPECT_EQ(view.Cell("sgHeterRegMap", 28, 4), TStwFormPresenter::HexText(word));
    EXPECT_EQ(p.GetBit("sgHeterRegMap"), on ? 1.0 : 0.0);
    view.Select("sgST4RegMap", 1, 1);  // bit 25 of the 3000-4000 MHz band
    p.SetBit("sgST4RegMap", x);
    // Bit 25 is 0x02000000, and together with the default 0x00800000 it gives 0x02800000. Clearing
    // it leaves the default, where that bit is not set.
    EXPECT_EQ(synth.ST4BandWords[0], on ? 0x02800000u : 0x00800000u);
    EXPECT_EQ(view.Cell("sgST4RegMap", 1, 1), on ? "1" : "0");
    EXPECT_EQ(p.GetBit("sgST4RegMap"), on ? 1.0 : 0.0);
  }
}

TEST(StwServiceForm, BandEditStaysAfterCancelAndReachesTheCommandWord) {
  TSynthIvrel synth;
  TFakeView view;
  TFakeScanner scanner;
  TStwFormPresenter p(synth, view, &scanner);
  p.ShowSettings();
  view.Select("sgST4RegMap", 3, 2);  // bit 23 of the 4000-5000 MHz band
  // The second band starts as 0x01000000; bit 23 adds 0x00800000, giving 0x01800000. The edit is
  // stored at once, so the cancel that follows does not undo it.
  p.SetBit("sgST4RegMap", 1);
  p.FormHide(2);
  EXPECT_EQ(synth.ST4BandWords[1], 0x01800000u);
  // 4500 MHz falls into the edited band, so the command word must carry the new bits on top of the
  // fixed base.
  EXPECT_EQ(synth.GetReg4ForFreq(4500.0), 0x01800000u | TSynthIvrel::kST4BandBase);
  EXPECT_TRUE(scanner.Calls.empty());
  // Apply does not read the band grid back.
  view.SetCell("sgST4RegMap", 3, 2, "0");
  p.FormHide(1);
  EXPECT_EQ(synth.ST4BandWords[1], 0x01800000u);
  // Apply still restarts the sweep, which is how a band edit made earlier comes into use.
  EXPECT_EQ(std::vector<std::string>(scanner.Calls.end() - 4, scanner.Calls.end()), kRestart);
}

TEST(StwServiceForm, ClicksKeysAndHexColumn) {
  TSynthHollin synth;
  TFakeView view;
  TStwFormPresenter p(synth, view, nullptr);
  const std::string g = "sgSignalRegMap";
  // The last bit column and the last row still belong to the editable area; one column further is
  // the hex text.
  view.Select(g, 27, 9);
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_TRUE(p.GridClick(g));
  view.Select(g, 28, 9);
  EXPECT_FALSE(p.GridDblClick(g));
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_FALSE(p.GridClick(g));
  EXPECT_EQ(p.GridKeyPress(g, '7'), TGridKeyAction::None);
  view.Select(g, 3, 1);
  EXPECT_EQ(p.GridKeyPress(g, '7'), TGridKeyAction::OpenWithDigit);
  EXPECT_EQ(p.GridKeyPress(g, '\r'), TGridKeyAction::OpenKeypad);
  EXPECT_EQ(p.GridKeyPress(g, 'x'), TGridKeyAction::None);
  // The band grid exists on the Ivrel form only.
  EXPECT_FALSE(p.GridDblClick("sgST4RegMap"));
}

TEST(StwServiceForm, ApplyRewritesTheAddressBitsFromTheRow) {
  TSynthHollin synth;
  // Words with the wrong register numbers and stray address bits.
  synth.SignalRegMap[2] = 0x08000005;
  synth.HeterRegMap[8] = 0xF8000000 | 0x123;
  TFakeView view;
  TFakeScanner scanner;
  TStwFormPresenter p(synth, view, &scanner);
  p.ShowSettings();
  // Column 27 is bit 0, so the first word must end with a set bit.
  view.SetCell("sgSignalRegMap", 27, 1, "");  // empty counts as 1
  p.FormHide(1);
  EXPECT_EQ(synth.SignalRegMap[2], 0x10000005u);
  EXPECT_EQ(synth.HeterRegMap[8], 0x40000123u);
  EXPECT_EQ(synth.SignalRegMap[0] & 1u, 1u);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(synth.SignalRegMap[j] >> 27, static_cast<uint32_t>(j));
    EXPECT_EQ(synth.HeterRegMap[j] >> 27, static_cast<uint32_t>(j));
  }
  EXPECT_EQ(std::vector<std::string>(scanner.Calls.end() - 4, scanner.Calls.end()), kRestart);
}

TEST(StwServiceForm, ApplyReadsEveryClassInOrderAndClamps) {
  {
    // Kind 5 selects GorsaMeasureDelay as the target of the measure delay edit.
    TDeviceOfKind device(5);
    TSynthGorsa synth;
    TFakeView view;
    TFakeScanner scanner;
    TStwFormPresenter p(synth, view, &scanner);
    p.ShowSettings();
    view.SetText("edMeasureDelay", "400000");
    view.SetText("edLOPath", "0.5");
    // Code edits accept the same hex form as the other integer edits, so $7F is stored as 127.
    view.SetText("EditConstantCode", "$7F");
    p.FormHide(1);
    EXPECT_EQ(synth.GorsaMeasureDelay, 327600);
    EXPECT_EQ(synth.LowPathFrequency, 1.0);
    EXPECT_EQ(synth.ConstantCode, 127);
  }
  {
    TSynthIvrel synth;
    TFakeView view;
    TFakeScanner scanner;
    TStwFormPresenter p(synth, view, &scanner);
    p.ShowSettings();
    view.SetText("edSwitchDelay", "77");
    view.SetText("ed3xMultiplier", "9000");
    // Codes are limited to 4095, so 5000 is cut down, while 12 and the multiplier of 9000 lie
    // inside their ranges and pass unchanged.
    view.SetText("EditUpCode", "5000");
    view.SetText("EditDownCode", "12");
    view.SetChecked("cbHeterPD", true);
    p.FormHide(1);
    EXPECT_EQ(synth.SwitchDelay, 77);
    EXPECT_EQ(synth.Multiplier3x, 9000.0);
    EXPECT_EQ(synth.UpCode, 4095);
    EXPECT_EQ(synth.DownCode, 12);
    EXPECT_TRUE(Contains(scanner.Calls, "HeterPD 0 on"));
  }
}

TEST(StwServiceForm, LettersInMaximumStopTheReadThere) {
  TSynthHollin synth;
  TFakeView view;
  TFakeScanner scanner;
  TStwFormPresenter p(synth, view, &scanner);
  p.ShowSettings();
  // A fresh object serves as the reference for untouched fields. That works because filling the
  // form does not change the synthesizer.
  const TSynthHollin before;
  view.SetText("edMeasureDelay", "111");
  view.SetText("edBackScanDelay", "222");
  view.SetChecked("cbSignalPD", true);
  view.SetText("edMinFrequency", "50");
  // Here the minimum is stored before the maximum is parsed, so 50 stays while the multiplier, the
  // codes and the maps after the bad text keep their defaults.
  view.SetText("edMaxFrequency", "abc");
  view.SetText("ed3xMultiplier", "9000");
  view.SetText("EditConstantCode", "7");
  view.SetCell("sgSignalRegMap", 27, 1, "1");
  EXPECT_THROW(p.FormHide(1), EConvertError);
  EXPECT_EQ(synth.MeasureDelay, 111);
  EXPECT_EQ(synth.BackScanDelay, 222);
  EXPECT_EQ(synth.MinFrequency, 50.0);
  EXPECT_EQ(synth.MaxFrequency, before.MaxFrequency);
  EXPECT_EQ(synth.Multiplier3x, before.Multiplier3x);
  EXPECT_EQ(synth.ConstantCode, before.ConstantCode);
  EXPECT_EQ(synth.SignalRegMap, before.SignalRegMap);
  const std::vector<std::string> want = {"SignalPD 0 on", "HeterPD 0 off"};
  EXPECT_EQ(scanner.Calls, want);
}

TEST(StwServiceForm, BadCodeTextStopsBeforeTheMaps) {
  TSynthIvrel synth;
  TFakeView view;
  TFakeScanner scanner;
  TStwFormPresenter p(synth, view, &scanner);
  p.ShowSettings();
  const TSynthIvrel before;
  view.SetText("EditConstantCode", "100");
  // Codes are integers, so 1.5 is an error and not cut to 1 as in a delay edit. ConstantCode is
  // read earlier and keeps its new 100.
  view.SetText("EditUpCode", "1.5");
  view.SetCell("sgHeterRegMap", 27, 1, "1");
  EXPECT_THROW(p.FormHide(1), EConvertError);
  EXPECT_EQ(synth.ConstantCode, 100);
  EXPECT_EQ(synth.UpCode, before.UpCode);
  EXPECT_EQ(synth.HeterRegMap, before.HeterRegMap);
  // The restart comes last, so an error at any edit leaves the sweep running.
  EXPECT_FALSE(Contains(scanner.Calls, "Stop"));
}

TEST(StwServiceForm, LevelButtonsAndAttenuatorActAtOnce) {
  {
    TSynthHollin synth;
    TFakeView view;
    TStwFormPresenter p(synth, view, nullptr);
    const std::vector<std::pair<std::string, TStwLevelMode>> cases = {
        {"rbDACRamp", TStwLevelMode::DacRamp},
        {"rbDACMeandr", TStwLevelMode::DacMeandr},
        {"rbConstantCode", TStwLevelMode::Constant},
        {"rbStandartCalibration", TStwLevelMode::Standard}};
    for (const auto& [button, mode] : cases) {
      // Checks exactly one button of the group, as a real radio group would, before reporting the
      // click.
      for (const auto& b : p.LevelButtons()) view.SetChecked(b.Name, b.Name == button);
      p.LevelButtonClick(button);
      EXPECT_EQ(synth.LevelMode, mode) << button;
    }
    // A button that is not selected changes nothing.
    view.SetChecked("rbDACRamp", false);
    p.LevelButtonClick("rbDACRamp");
    EXPECT_EQ(synth.LevelMode, TStwLevelMode::Standard);
  }
  {
    TDeviceOfKind device(7);
    TSynthGorsa synth;
    TFakeView view;
    TStwFormPresenter p(synth, view, nullptr);
    // The 10 dB modulation and the attenuator box are tried on the Gorsa form, and both reach the
    // synthesizer without Apply.
    view.SetChecked("rb10dBMeandr", true);
    p.LevelButtonClick("rb10dBMeandr");
    EXPECT_EQ(synth.LevelMode, TStwLevelMode::Att10dBMeandr);
    view.SetChecked("cbAttenuator10dB", true);
    p.Attenuator10dBClick();
    EXPECT_TRUE(synth.Attenuator10dB);
    // The form shows what the class holds.
    p.ShowSettings();
    EXPECT_TRUE(view.Checked("rb10dBMeandr"));
    EXPECT_FALSE(view.Checked("rbStandartCalibration"));
    EXPECT_TRUE(view.Checked("cbAttenuator10dB"));
    // Defaults: the standard level, no extra attenuator, ConstantCode kept.
    synth.ConstantCode = 5;
    p.SetDefaults();
    EXPECT_EQ(synth.LevelMode, TStwLevelMode::Standard);
    EXPECT_FALSE(synth.Attenuator10dB);
    EXPECT_EQ(synth.ConstantCode, 5);
    EXPECT_TRUE(view.Checked("rbStandartCalibration"));
  }
}
