/*
 * Moves a synthesizer's settings and register words into the controls of its service form and back
 * again, and parses the number texts typed there. Each presenter points at one synthesizer chosen
 * by its constructor, and its methods branch on which pointer is set, the last branch standing for
 * the remaining class. ShowSettings copies from the object to the view, ReadSettings copies back
 * and ends in CheckLimits, and FormHide joins that reading to the sweep restart. SetBit changes a
 * stored word and its cell together, because ReadSettings later rebuilds the main register maps
 * from the cell texts alone.
 */
#include "hardware/SynthForms.h"

#include <cmath>
#include <limits>

#include "core/ConvertError.h"
#include "core/FixtParam.h"
#include "core/NumberFormat.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

// These names serve both as control names for the view and as the keys MapOf compares, so a grid
// under another name gets a null map.
constexpr const char* kSignalGrid = "sgSignalRegMap";
constexpr const char* kHeterGrid = "sgHeterRegMap";
constexpr const char* kOffGrid = "sgOffRegMap";
constexpr const char* kST4Grid = "sgST4RegMap";

// The forms speak for device slot 0 only.
constexpr int32_t kFormSlot = 0;

// Strips spaces and tabs only; a text made of nothing else becomes empty. Other white space, such
// as a line break, stays in and is later rejected by ParseIntText as a character that is no digit.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Quotes the text as typed, blanks included. Since it never returns, the digit variable in
// ParseIntText has a value on each path that reaches the accumulation.
[[noreturn]] void NotAnInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

std::string FloatText(double v) { return FloatToStr(v); }
std::string IntText(int64_t v) { return FormatPrintf("%i", v); }

// 1 when x equals 1 within a relative 1e-12, else 0.
bool OneBit(double x) { return Stw::SameRelative(x, 1.0); }

}  // namespace

std::string SynthFormClassOfKind(int modelKind) {
  switch (modelKind) {
    case 0: return "TSynthJasso";
    case 1:
    case 3: return "TSynthKelmo";
    case 2: return "TSynthFenno";
    case 4: return "TSynthHollin";
    case 5:
    case 6:
    case 7: return "TSynthGorsa";
    case 8:
    case 9: return "TSynthIvrel";
    default: return {};
  }
}

// Reads sign, then base prefix, then digits, so "-$10" gives -16 while "$-10" fails at the minus.
// The value is built as a 64-bit magnitude and narrowed only after the last range test.
int32_t ParseIntText(const std::string& text) {
  const std::string t = Trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    // Needs a second character before testing for the prefix, so a lone "0" is read as decimal
    // zero.
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches the texts with no digits left: empty, blank, a bare sign, or a bare prefix such as
  // "0x".
  if (i >= t.size()) NotAnInteger(text);
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      NotAnInteger(text);
    }
    // Testing the limit after each digit keeps the 64-bit value from overflowing on long texts:
    // before this step it is at most 0xFFFFFFFF, and one more digit still fits easily.
    v = v * base + d;
    // Hexadecimal texts may spell the whole 32-bit pattern.
    const int64_t limit = base == 16 ? 0xFFFFFFFFLL : 0x80000000LL;
    // The decimal limit is one above the largest int32, so that "-2147483648" gets through the
    // loop; the same digits without the minus are refused by the range test at the end.
    if (v > limit) NotAnInteger(text);
  }
  // Reads a hexadecimal pattern with bit 31 set as two's complement: "$FFFFFFFF" becomes
  // 4294967295 - 4294967296 = -1. The sign is applied afterwards, so "-$FFFFFFFF" yields 1.
  if (base == 16 && v > 0x7FFFFFFFLL) v -= 0x100000000LL;
  if (negative) v = -v;
  // Also stops "-$80000000": the pattern becomes -2147483648 above, and negating it gives
  // 2147483648, one more than int32 holds.
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) NotAnInteger(text);
  return static_cast<int32_t>(v);
}

// The limits are tested on the double before the cast, because converting an out-of-range double
// to an integer is undefined in C++. "12.9" gives 12, "-0.5" gives 0 and "3e9" gives 2147483647.
int32_t ParseDelayText(const std::string& text) {
  const double v = std::trunc(ParseFloat(text));
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// --- Shared -----------------------------------------------------------------------------

void TSynthFormPresenter::FormHide(int modalResult) {
  if (modalResult != 1) return;
  ReadSettings();
  // Without a scanner the settings are still stored; there is just no sweep to restart.
  if (!FScanner) return;
  // The order matters: the running sweep stops before its ranges are reset, and item 0 is prepared
  // before the sweep starts on it.
  FScanner->StopSweep();
  FScanner->ResetRanges();
  FScanner->PrepareScanItem(0);
  FScanner->StartSweep(0);
}

// Adds an entry at 0, 0 for a grid not seen before. The reference points into FClicks, and adding
// another grid may move the entries, so don't hold it across a second call.
TSynthFormPresenter::TClick& TSynthFormPresenter::ClickOf(const std::string& grid) {
  for (TClick& c : FClicks)
    if (c.Grid == grid) return c;
  FClicks.push_back({grid, 0, 0});
  return FClicks.back();
}

const TSynthFormPresenter::TClick* TSynthFormPresenter::FindClick(const std::string& grid) const {
  for (const TClick& c : FClicks)
    if (c.Grid == grid) return &c;
  return nullptr;
}

// Uses FindClick rather than ClickOf, so that asking about a grid never clicked adds no entry.
int TSynthFormPresenter::LastClickCol(const std::string& grid) const {
  const TClick* c = FindClick(grid);
  return c ? c->Col : 0;
}

int TSynthFormPresenter::LastClickRow(const std::string& grid) const {
  const TClick* c = FindClick(grid);
  return c ? c->Row : 0;
}

bool TSynthFormPresenter::GridClick(const std::string& grid) {
  TClick& last = ClickOf(grid);
  const int col = FView.CurrentCol(grid);
  const int row = FView.CurrentRow(grid);
  // Compares with the previous click before overwriting it. A first click on column 3, row 2
  // differs from the initial 0, 0 and is only remembered; a second one there asks GridDblClick.
  // The position stays remembered after opening, so a third click on the cell opens the keypad
  // again.
  const bool open = col == last.Col && row == last.Row && GridDblClick(grid);
  last.Col = col;
  last.Row = row;
  return open;
}

TGridKeyAction TSynthFormPresenter::GridKeyPress(const std::string& grid, int key) const {
  // Both act as a double click; a digit on a cell that opens no keypad is
  // dropped rather than typed again.
  if (key == '\r') return GridDblClick(grid) ? TGridKeyAction::OpenKeypad : TGridKeyAction::None;
  if (key >= '0' && key <= '9') return GridDblClick(grid) ? TGridKeyAction::OpenWithDigit : TGridKeyAction::None;
  return TGridKeyAction::None;
}

void TSynthFormPresenter::ShowPowerDown() {
  // With no scanner both boxes are shown cleared, and the null pointer is not followed.
  FView.SetChecked("cbSignalPD", FScanner && FScanner->GetSignalPowerDown(kFormSlot));
  FView.SetChecked("cbHeterPD", FScanner && FScanner->GetHeterodynePowerDown(kFormSlot));
}

void TSynthFormPresenter::ReadPowerDown() {
  // With no scanner the states of the two boxes are dropped, as the synthesizer object is not
  // given them here.
  if (!FScanner) return;
  FScanner->SetSignalPowerDown(kFormSlot, FView.Checked("cbSignalPD"));
  FScanner->SetHeterodynePowerDown(kFormSlot, FView.Checked("cbHeterPD"));
}

// --- RFFC507x ---------------------------------------------------------------------------

TRffcFormPresenter::TRffcFormPresenter(TSynthJasso& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FJasso(&synth) {}
// Each constructor sets one of the three pointers and leaves the others null. The address is kept
// without ownership, so the synthesizer has to outlive the presenter.
TRffcFormPresenter::TRffcFormPresenter(TSynthKelmo& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FKelmo(&synth) {}
TRffcFormPresenter::TRffcFormPresenter(TSynthFenno& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FFenno(&synth) {}

std::vector<std::string> TRffcFormPresenter::RowTitles() {
  return {" Register", " LF",       " CAL_TIME",  " VCO_CTRL", " CT_CAL1", " PLL_CAL1",
          " VCO_AUTO", " PLL_CTRL", " MIX_COUNT", " FN_CTRL",  " PLL_BIAS"};
}

std::vector<std::string> TRffcFormPresenter::ColTitles() {
  return {" Register", "15", "14", "13", "12", "11", "10", " 9", " 8",
          " 7",        " 6", " 5", " 4", " 3", " 2", " 1", " 0", " Hex"};
}

std::string TRffcFormPresenter::HexText(int32_t word) {
  // The word sits in a signed 32-bit slot, so the mask drops the upper half: a slot holding -1
  // prints as 0xFFFF, not as eight digits.
  return "0x" + FormatPrintf("%04X", static_cast<uint32_t>(word) & 0xFFFFu);
}

std::string TRffcFormPresenter::Caption() const { return "Параметры синтезаторов RFFC507x"; }

// ShowSettings and ReadSettings walk this list and dereference MapOf for each name, so a grid
// added here needs a map there as well.
std::vector<std::string> TRffcFormPresenter::Grids() const {
  if (FFenno) return {kSignalGrid, kHeterGrid, kOffGrid};
  return {kSignalGrid, kHeterGrid};
}

// The pointer leads into the synthesizer itself, so a write through it changes the live settings
// with no Apply step.
TRffcRegMap* TRffcFormPresenter::MapOf(const std::string& grid) const {
  if (grid == kSignalGrid)
    return FJasso ? &FJasso->SignalRegMap : FKelmo ? &FKelmo->SignalRegMap : &FFenno->SignalRegMap;
  if (grid == kHeterGrid) return FJasso ? &FJasso->HeterRegMap : FKelmo ? &FKelmo->HeterRegMap : &FFenno->HeterRegMap;
  if (grid == kOffGrid && FFenno) return &FFenno->OffRegMap;
  return nullptr;
}

void TRffcFormPresenter::ShowGrid(const std::string& grid, const TRffcRegMap& map) {
  for (int r = 0; r < 10; ++r) {
    // Bit 15 goes to column 1 and bit 0 to column 16, as 16 - b gives; row 0 holds the titles,
    // hence r + 1. A word 0x8001 puts "1" in columns 1 and 16 and "0" between them.
    for (int b = 0; b < 16; ++b) FView.SetCell(grid, 16 - b, r + 1, (map[r] >> b) & 1 ? "1" : "0");
    FView.SetCell(grid, kHexCol, r + 1, HexText(map[r]));
  }
}

void TRffcFormPresenter::ShowSettings() {
  if (!FView.FormVisible()) return;
  if (FJasso) {
    const TSynthJasso& s = *FJasso;
    // Stored as a plain fraction and shown in millionths, so 5e-6 appears as 5. ReadSettings takes
    // nothing back from this edit, nor from the reference and intermediate frequency edits below.
    FView.SetText("edIFAccuracy", FloatText(s.IFAccuracy * 1e6));
    FView.SetText("edReferenceFreq", FloatText(s.ReferenceFreq));
    FView.SetText("edIntermedFreq", FloatText(s.IntermedFreq));
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("edMeasureDelay", IntText(s.MeasureDelay));
    FView.SetText("edBackScanDelay", IntText(s.BackScanDelay));
  } else if (FKelmo) {
    const TSynthKelmo& s = *FKelmo;
    FView.SetText("edIFAccuracy", FloatText(s.IFAccuracy * 1e6));
    FView.SetText("edReferenceFreq", FloatText(s.ReferenceFreq));
    FView.SetText("edIntermedFreq", FloatText(s.IntermedFreq));
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("ed2xMultiplier", FloatText(s.Multiplier2x));
    FView.SetText("ed3xMultiplier", FloatText(s.Multiplier3x));
    FView.SetText("edMeasureDelay", IntText(s.MeasureDelay));
    FView.SetText("edBackScanDelay", IntText(s.BackScanDelay));
  } else {
    const TSynthFenno& s = *FFenno;
    FView.SetText("edIFAccuracy", FloatText(s.IFAccuracy * 1e6));
    FView.SetText("edReferenceFreq", FloatText(s.ReferenceFreq));
    FView.SetText("edIntermedFreq", FloatText(s.IntermedFreq));
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("edOffsetFreq", FloatText(s.OffsetFreq));
    FView.SetText("edMeasureDelay", IntText(s.MeasureDelay));
    FView.SetText("edBackScanDelay", IntText(s.BackScanDelay));
  }
  ShowPowerDown();
  // TSynthKelmo has no third-harmonic flags, so its two boxes are left alone here and in
  // ReadSettings.
  if (FJasso) {
    FView.SetChecked("cbHeter3x", FJasso->Heter3x);
    FView.SetChecked("cbSignal3x", FJasso->Signal3x);
  } else if (FFenno) {
    FView.SetChecked("cbHeter3x", FFenno->Heter3x);
    FView.SetChecked("cbSignal3x", FFenno->Signal3x);
  }
  for (const std::string& g : Grids()) ShowGrid(g, *MapOf(g));
}

void TRffcFormPresenter::ReadSettings() {
  // Each value is stored as soon as it is read, so a text that is not a
  // number leaves the ones before it changed and the rest as they were.
  int32_t& measure = FJasso ? FJasso->MeasureDelay : FKelmo ? FKelmo->MeasureDelay : FFenno->MeasureDelay;
  int32_t& back = FJasso ? FJasso->BackScanDelay : FKelmo ? FKelmo->BackScanDelay : FFenno->BackScanDelay;
  // The targets are references into the synthesizer. A parse that throws does so before the
  // assignment, so the field whose text was bad keeps its old value.
  measure = ParseDelayText(FView.Text("edMeasureDelay"));
  back = ParseDelayText(FView.Text("edBackScanDelay"));
  // The power-down flags go to the scanner before the frequency texts are parsed, so they stay
  // changed when one of those texts then fails.
  ReadPowerDown();
  if (FJasso) {
    FJasso->Heter3x = FView.Checked("cbHeter3x");
    FJasso->Signal3x = FView.Checked("cbSignal3x");
  } else if (FFenno) {
    FFenno->Heter3x = FView.Checked("cbHeter3x");
    FFenno->Signal3x = FView.Checked("cbSignal3x");
  }
  double& minF = FJasso ? FJasso->MinFrequency : FKelmo ? FKelmo->MinFrequency : FFenno->MinFrequency;
  double& maxF = FJasso ? FJasso->MaxFrequency : FKelmo ? FKelmo->MaxFrequency : FFenno->MaxFrequency;
  minF = ParseFloat(FView.Text("edMinFrequency"));
  maxF = ParseFloat(FView.Text("edMaxFrequency"));
  if (FKelmo) {
    FKelmo->Multiplier2x = ParseFloat(FView.Text("ed2xMultiplier"));
    FKelmo->Multiplier3x = ParseFloat(FView.Text("ed3xMultiplier"));
  } else if (FFenno) {
    FFenno->OffsetFreq = ParseFloat(FView.Text("edOffsetFreq"));
  }
  for (const std::string& g : Grids()) {
    // The word is built from zero and replaces the stored one whole, so its upper 16 bits end up
    // clear. Column 17 is not read: the Hex text follows the bits and cannot set them. An empty
    // cell counts as a set bit, so the grid must have been filled before this runs.
    TRffcRegMap map{};
    for (int c = 16; c >= 1; --c)
      for (int r = 1; r <= 10; ++r)
        if (CellBit(g, c, r)) map[r - 1] |= 1 << (16 - c);
    *MapOf(g) = map;
  }
  // Runs once the new values and maps are in place. What it adjusts is not written back to the
  // controls here; the next ShowSettings displays it.
  if (FJasso) FJasso->CheckLimits();
  if (FKelmo) FKelmo->CheckLimits();
  if (FFenno) FFenno->CheckLimits();
}

void TRffcFormPresenter::SetDefaults() {
  if (FJasso) FJasso->SetDefaults();
  if (FKelmo) FKelmo->SetDefaults();
  if (FFenno) FFenno->SetDefaults();
  // While the form is hidden this fills nothing, yet the defaults are already in the synthesizer.
  // The sweep is not restarted from here.
  ShowSettings();
}

bool TRffcFormPresenter::GridDblClick(const std::string& grid) const {
  // Rules out only the Hex column. Title cells in row 0 or column 0 pass, and the range checks in
  // GetBit and SetBit then turn them into a 0 and a no-op.
  return MapOf(grid) != nullptr && FView.CurrentCol(grid) != kHexCol;
}

double TRffcFormPresenter::GetBit(const std::string& grid) const {
  const TRffcRegMap* map = MapOf(grid);
  const int c = FView.CurrentCol(grid);
  const int r = FView.CurrentRow(grid);
  if (!map || r < 1 || r > 10 || c < 1 || c > 16) return 0.0;
  // GetTransferRegMap is given a copy, so whatever it does to its argument stays out of the stored
  // map. The Off grid's bit therefore comes from the words after that call, whereas its cells show
  // the stored ones. FFenno is set here, since MapOf returns a map for that grid only then.
  TRffcRegMap words = *map;
  if (grid == kOffGrid) FFenno->GetTransferRegMap(words);
  return (words[r - 1] >> (16 - c)) & 1;
}

void TRffcFormPresenter::SetBit(const std::string& grid, double x) {
  TRffcRegMap* map = MapOf(grid);
  const int c = FView.CurrentCol(grid);
  const int r = FView.CurrentRow(grid);
  if (!map || r < 1 || r > 10 || c < 1 || c > 16) return;
  const int32_t mask = 1 << (16 - c);
  const bool on = OneBit(x);
  int32_t& word = (*map)[r - 1];
  // Column 14 gives the mask 1 << 2 = 4, so switching it on turns 0x0011 into 0x0015, and
  // switching it off again restores 0x0011. The other bits are kept.
  word = on ? word | mask : word & ~mask;
  // The cell has to follow the word: ReadSettings rebuilds the map from cells, and a stale one
  // would undo this edit on Apply.
  FView.SetCell(grid, c, r, on ? "1" : "0");
  FView.SetCell(grid, kHexCol, r, HexText(word));
}

void TRffcFormPresenter::Heter3xClick() {
  // Acts only on a box that is now ticked, so both may be off at once. If clearing the other box
  // raises its own click, that handler finds it unticked and stops there.
  if (FView.Checked("cbHeter3x")) FView.SetChecked("cbSignal3x", false);
}

void TRffcFormPresenter::Signal3xClick() {
  if (FView.Checked("cbSignal3x")) FView.SetChecked("cbHeter3x", false);
}

// --- STW81200 ---------------------------------------------------------------------------

TStwFormPresenter::TStwFormPresenter(TSynthHollin& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FHollin(&synth) {}
TStwFormPresenter::TStwFormPresenter(TSynthGorsa& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FGorsa(&synth) {}
TStwFormPresenter::TStwFormPresenter(TSynthIvrel& synth, ISynthFormView& view, ISynthFormScanner* scanner)
    : TSynthFormPresenter(view, scanner), FIvrel(&synth) {}

// The five digits in brackets are the row's index in binary, matching address bits 31-27, which
// have no columns of their own.
std::vector<std::string> TStwFormPresenter::RowTitles() {
  return {" Register (31-27)", " ST0 (00000)", " ST1 (00001)", " ST2 (00010)", " ST3 (00011)",
          " ST4 (00100)",      " ST5 (00101)", " ST6 (00110)", " ST7 (00111)", " ST8 (01000)"};
}

// One corner title, 27 bit titles from 26 down to 0 and the Hex title make the 29 columns of
// kCols. Single digits get a leading blank to match the width of the others.
std::vector<std::string> TStwFormPresenter::ColTitles() {
  std::vector<std::string> t{" Register (31-27)"};
  for (int b = 26; b >= 0; --b) t.push_back(b >= 10 ? std::to_string(b) : " " + std::to_string(b));
  t.push_back(" Hex");
  return t;
}

std::vector<std::string> TStwFormPresenter::BandRowTitles() {
  return {" Register ST4", " 3000 - 4000 MHz", " 4000 - 5000 MHz", " 5000 - 6000 MHz"};
}

std::vector<std::string> TStwFormPresenter::BandColTitles() { return {" Register ST4", "25", "24", "23"}; }

// Prints the full 32 bits, so the address bits that no cell shows are visible here.
std::string TStwFormPresenter::HexText(uint32_t word) { return "0x" + FormatPrintf("%08X", word); }

std::string TStwFormPresenter::Caption() const {
  if (FHollin) return "Параметры синтезаторов STW81200: Hollin";
  if (FGorsa) return "Параметры синтезаторов STW81200: Gorsa";
  return "Параметры синтезаторов STW81200: Ivrel";
}

std::vector<std::string> TStwFormPresenter::Grids() const {
  // The ST4 grid is listed although MapOf returns null for it: its bits live in ST4BandWords,
  // which ShowSettings, GetBit and SetBit handle apart. Code that walks this list must not
  // dereference MapOf unchecked.
  if (FIvrel) return {kSignalGrid, kHeterGrid, kST4Grid};
  return {kSignalGrid, kHeterGrid};
}

TStwRegMap* TStwFormPresenter::MapOf(const std::string& grid) const {
  if (grid == kSignalGrid)
    return FHollin ? &FHollin->SignalRegMap : FGorsa ? &FGorsa->SignalRegMap : &FIvrel->SignalRegMap;
  if (grid == kHeterGrid) return FHollin ? &FHollin->HeterRegMap : FGorsa ? &FGorsa->HeterRegMap : &FIvrel->HeterRegMap;
  return nullptr;
}

// Returns a reference into the synthesizer, which lets LevelButtonClick assign the mode through
// it.
TStwLevelMode& TStwFormPresenter::LevelMode() const {
  return FHollin ? FHollin->LevelMode : FGorsa ? FGorsa->LevelMode : FIvrel->LevelMode;
}

// One table serves both directions: ShowLevelControl ticks the button whose mode matches, and
// LevelButtonClick stores the mode of the button named. The set differs by class; the DAC modes
// are not offered for TSynthGorsa, nor the attenuator modes for the other two.
std::vector<TStwFormPresenter::TLevelButton> TStwFormPresenter::LevelButtons() const {
  if (FGorsa)
    return {{"rbAttMeandr", TStwLevelMode::AttMeandr},
            {"rbStandartCalibration", TStwLevelMode::Standard},
            {"rbAttRamp", TStwLevelMode::AttRamp},
            {"rbConstantCode", TStwLevelMode::Constant},
            {"rb10dBMeandr", TStwLevelMode::Att10dBMeandr}};
  return {{"rbConstantCode", TStwLevelMode::Constant},
          {"rbDACMeandr", TStwLevelMode::DacMeandr},
          {"rbDACRamp", TStwLevelMode::DacRamp},
          {"rbStandartCalibration", TStwLevelMode::Standard}};
}

// The Checked test ignores a button that has just lost its selection, so the mode comes from the
// one gaining it, in whatever order the events arrive. An unknown name changes nothing.
void TStwFormPresenter::LevelButtonClick(const std::string& button) {
  for (const TLevelButton& b : LevelButtons())
    if (button == b.Name && FView.Checked(b.Name)) LevelMode() = b.Mode;
}

void TStwFormPresenter::Attenuator10dBClick() {
  if (FGorsa) FGorsa->Attenuator10dB = FView.Checked("cbAttenuator10dB");
}

void TStwFormPresenter::ShowGrid(const std::string& grid, const TStwRegMap& map) {
  for (int r = 0; r < 9; ++r) {
    // Bit 26 goes to column 1 and bit 0 to column 27.
    for (int b = 0; b <= 26; ++b) FView.SetCell(grid, 27 - b, r + 1, IntText((map[r] >> b) & 1u));
    FView.SetCell(grid, kHexCol, r + 1, HexText(map[r]));
  }
}

void TStwFormPresenter::ShowLevelControl() {
  const TStwLevelMode mode = LevelMode();
  // Each button is set explicitly, on or off, so a mode absent from the table leaves them all
  // unticked.
  for (const TLevelButton& b : LevelButtons()) FView.SetChecked(b.Name, b.Mode == mode);
  if (FGorsa) FView.SetChecked("cbAttenuator10dB", FGorsa->Attenuator10dB);
}

void TStwFormPresenter::ShowSettings() {
  if (!FView.FormVisible()) return;
  if (FHollin) {
    const TSynthHollin& s = *FHollin;
    FView.SetText("edReferenceFreq", FloatText(s.ReferenceFreq));
    // IntermedFreq is an array here, and its first element alone has an edit. ReadSettings does
    // not take it back.
    FView.SetText("edIntermedFreq", FloatText(s.IntermedFreq[0]));
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("ed3xMultiplier", FloatText(s.Multiplier3x));
    FView.SetText("edMeasureDelay", IntText(s.MeasureDelay));
    FView.SetText("edBackScanDelay", IntText(s.BackScanDelay));
    FView.SetText("EditConstantCode", IntText(s.ConstantCode));
    FView.SetText("EditUpCode", IntText(s.UpCode));
    FView.SetText("EditDownCode", IntText(s.DownCode));
  } else if (FGorsa) {
    // The reference and IF edits keep the texts the form was made with.
    const TSynthGorsa& s = *FGorsa;
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("edLOPath", FloatText(s.LowPathFrequency));
    FView.SetText("edMeasureDelay", IntText(s.GetMeasureDelay()));
    FView.SetText("EditConstantCode", IntText(s.ConstantCode));
  } else {
    const TSynthIvrel& s = *FIvrel;
    FView.SetText("edReferenceFreq", FloatText(s.ReferenceFreq[0]));
    FView.SetText("edIntermedFreq", FloatText(s.IntermedFreq[0]));
    FView.SetText("edMinFrequency", FloatText(s.MinFrequency));
    FView.SetText("edMaxFrequency", FloatText(s.MaxFrequency));
    FView.SetText("edLOPath", FloatText(s.LowPathFrequency));
    FView.SetText("ed3xMultiplier", FloatText(s.Multiplier3x));
    FView.SetText("edMeasureDelay", IntText(s.MeasureDelay));
    FView.SetText("edSwitchDelay", IntText(s.SwitchDelay));
    FView.SetText("EditConstantCode", IntText(s.ConstantCode));
    FView.SetText("EditUpCode", IntText(s.UpCode));
    FView.SetText("EditDownCode", IntText(s.DownCode));
  }
  ShowPowerDown();
  ShowLevelControl();
  ShowGrid(kSignalGrid, *MapOf(kSignalGrid));
  ShowGrid(kHeterGrid, *MapOf(kHeterGrid));
  // Word r fills row r + 1, with bits 25, 24 and 23 in columns 1, 2 and 3 (26 - b). ReadSettings
  // does not read these cells, so an edit to them reaches the synthesizer through SetBit alone.
  if (FIvrel)
    for (int r = 0; r < 3; ++r)
      for (int b = 23; b <= 25; ++b)
        FView.SetCell(kST4Grid, 26 - b, r + 1,
                      FormatPrintf("%lu", static_cast<unsigned long>((FIvrel->ST4BandWords[r] >> b) & 1u)));
}

void TStwFormPresenter::ReadSettings() {
  // Stored as read, in this order (see the header on conversion errors).
  if (FHollin) {
    FHollin->MeasureDelay = ParseDelayText(FView.Text("edMeasureDelay"));
    FHollin->BackScanDelay = ParseDelayText(FView.Text("edBackScanDelay"));
  } else if (FGorsa) {
    FGorsa->SetMeasureDelay(ParseDelayText(FView.Text("edMeasureDelay")));
  } else {
    FIvrel->MeasureDelay = ParseDelayText(FView.Text("edMeasureDelay"));
    FIvrel->SwitchDelay = ParseDelayText(FView.Text("edSwitchDelay"));
  }
  // As with the other family, these flags reach the scanner before any frequency or code text is
  // parsed and remain set if one fails.
  ReadPowerDown();
  double& minF = FHollin ? FHollin->MinFrequency : FGorsa ? FGorsa->MinFrequency : FIvrel->MinFrequency;
  double& maxF = FHollin ? FHollin->MaxFrequency : FGorsa ? FGorsa->MaxFrequency : FIvrel->MaxFrequency;
  minF = ParseFloat(FView.Text("edMinFrequency"));
  maxF = ParseFloat(FView.Text("edMaxFrequency"));
  if (FHollin) {
    FHollin->Multiplier3x = ParseFloat(FView.Text("ed3xMultiplier"));
  } else if (FGorsa) {
    FGorsa->LowPathFrequency = ParseFloat(FView.Text("edLOPath"));
  } else {
    FIvrel->LowPathFrequency = ParseFloat(FView.Text("edLOPath"));
    FIvrel->Multiplier3x = ParseFloat(FView.Text("ed3xMultiplier"));
  }
  if (FHollin) {
    // The code edits take integers only: "$1F" stores 31, while "12.5", which a delay edit would
    // truncate to 12, throws.
    FHollin->ConstantCode = ParseIntText(FView.Text("EditConstantCode"));
    FHollin->UpCode = ParseIntText(FView.Text("EditUpCode"));
    FHollin->DownCode = ParseIntText(FView.Text("EditDownCode"));
  } else if (FGorsa) {
    FGorsa->ConstantCode = ParseIntText(FView.Text("EditConstantCode"));
  } else {
    FIvrel->ConstantCode = ParseIntText(FView.Text("EditConstantCode"));
    FIvrel->UpCode = ParseIntText(FView.Text("EditUpCode"));
    FIvrel->DownCode = ParseIntText(FView.Text("EditDownCode"));
  }
  // The address bits 31-27 of every word come from its row.
  for (const char* g : {kSignalGrid, kHeterGrid}) {
    TStwRegMap map{};
    // The grid has no columns for the address, so each word starts from its row's address and the
    // cells then add bits 26 to 0. For b = 26 the loop reads column 1, for b = 0 column 27.
    for (int j = 0; j < 9; ++j) map[j] = Stw::RegisterAddress(j);
    for (int b = 0; b <= 26; ++b)
      for (int r = 1; r <= 9; ++r)
        if (CellBit(g, 27 - b, r)) map[r - 1] |= 1u << b;
    *MapOf(g) = map;
  }
  if (FHollin) FHollin->CheckLimits();
  if (FGorsa) FGorsa->CheckLimits();
  if (FIvrel) FIvrel->CheckLimits();
}

void TStwFormPresenter::SetDefaults() {
  if (FHollin) FHollin->SetDefaults();
  if (FGorsa) FGorsa->SetDefaults();
  if (FIvrel) FIvrel->SetDefaults();
  ShowSettings();
}

bool TStwFormPresenter::GridDblClick(const std::string& grid) const {
  // The band grid has no Hex column to exclude, so any cell passes; cells outside the bits are
  // stopped by the range checks in GetBit and SetBit.
  if (grid == kST4Grid) return FIvrel != nullptr;
  return MapOf(grid) != nullptr && FView.CurrentCol(grid) != kHexCol;
}

double TStwFormPresenter::GetBit(const std::string& grid) const {
  const int c = FView.CurrentCol(grid);
  const int r = FView.CurrentRow(grid);
  // Handled before MapOf, which knows no map for this grid. Columns 1 to 3 select bits 25 to 23
  // through 26 - c.
  if (grid == kST4Grid) {
    if (!FIvrel || r < 1 || r > 3 || c < 1 || c > 3) return 0.0;
    return (FIvrel->ST4BandWords[r - 1] >> (26 - c)) & 1u;
  }
  const TStwRegMap* map = MapOf(grid);
  if (!map || r < 1 || r > 9 || c < 1 || c > 27) return 0.0;
  return ((*map)[r - 1] >> (27 - c)) & 1u;
}

void TStwFormPresenter::SetBit(const std::string& grid, double x) {
  const int c = FView.CurrentCol(grid);
  const int r = FView.CurrentRow(grid);
  const bool on = OneBit(x);
  if (grid == kST4Grid) {
    if (!FIvrel || r < 1 || r > 3 || c < 1 || c > 3) return;
    // Column 2 gives 1 << 24 = 0x01000000. The word is changed in place in ST4BandWords, and with
    // no Hex cell to refresh the method returns after updating the bit's cell.
    const uint32_t mask = 1u << (26 - c);
    uint32_t& word = FIvrel->ST4BandWords[r - 1];
    word = on ? word | mask : word & ~mask;
    FView.SetCell(grid, c, r, on ? "1" : "0");
    return;
  }
  TStwRegMap* map = MapOf(grid);
  if (!map || r < 1 || r > 9 || c < 1 || c > 27) return;
  // With c limited to 1..27 the mask runs from 1 << 26 = 0x04000000 down to 1, so a keypad edit
  // cannot reach the address bits 31-27.
  const uint32_t mask = 1u << (27 - c);
  uint32_t& word = (*map)[r - 1];
  word = on ? word | mask : word & ~mask;
  FView.SetCell(grid, c, r, on ? "1" : "0");
  // Recomputed from the stored word rather than from the cells, so the address bits appear in the
  // text too.
  FView.SetCell(grid, kHexCol, r, HexText(word));
}
