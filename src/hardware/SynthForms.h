#pragma once
// The logic of the synthesizer service forms, free of any window toolkit.
//
// Each synthesizer class has a service form in which a service engineer
// sees and edits the class's settings and its register words bit by bit,
// and applies them to the running sweep. The form's widgets live in the
// GUI layer (dialogs/setup/SynthRffcForm.h, SynthStwForm.h); what they
// show, what they read back and what a click or a key does is decided here,
// through two narrow seams:
//   - ISynthFormView: the form's controls by their names ("edMinFrequency",
//     "cbSignalPD", "sgSignalRegMap", ...): texts, check states, grid cells
//     and the current cell of a grid;
//   - ISynthFormScanner: what the forms call of the measurement engine
//     (power-down flags of device slot 0, the sweep restart after Apply).
// Tests drive a presenter through fakes of both.
//
// Values reach the synthesizer class in three ways: a confirmed keypad edit
// of a bit (at once, also when the form is then cancelled), Defaults (at
// once) and Apply (ReadSettings, then the sweep restarts at scan item 0).
// The level-control buttons of the STW81200 forms set the class's level
// mode at once; the command builders read it at the next build.
//
// A text that is not a number stops ReadSettings with EConvertError: what
// was read before it keeps its new value, the rest (register maps
// included) keeps the old one, and neither CheckLimits nor the sweep
// restart runs. Values out of range are clamped by CheckLimits.
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/SynthStw.h"

class TSynthJasso;
class TSynthKelmo;
class TSynthFenno;
class TSynthHollin;
class TSynthGorsa;
class TSynthIvrel;

// The controls of a service form as the presenter reads and fills them.
class ISynthFormView {
 public:
  virtual ~ISynthFormView() = default;
  // ShowSettings fills nothing while the form is hidden.
  virtual bool FormVisible() const = 0;
  virtual std::string Text(const std::string& control) const = 0;
  virtual void SetText(const std::string& control, const std::string& text) = 0;
  // Check boxes and radio buttons.
  virtual bool Checked(const std::string& control) const = 0;
  virtual void SetChecked(const std::string& control, bool on) = 0;
  virtual std::string Cell(const std::string& grid, int col, int row) const = 0;
  virtual void SetCell(const std::string& grid, int col, int row, const std::string& text) = 0;
  // The grid's current cell.
  virtual int CurrentCol(const std::string& grid) const = 0;
  virtual int CurrentRow(const std::string& grid) const = 0;
};

// What the service forms call of the measurement engine.
class ISynthFormScanner {
 public:
  virtual ~ISynthFormScanner() = default;
  virtual bool GetSignalPowerDown(int32_t slot) const = 0;
  virtual bool GetHeterodynePowerDown(int32_t slot) const = 0;
  virtual void SetSignalPowerDown(int32_t slot, bool on) = 0;
  virtual void SetHeterodynePowerDown(int32_t slot, bool on) = 0;
  virtual void StopSweep() = 0;
  virtual void ResetRanges() = 0;
  virtual void PrepareScanItem(int32_t item) = 0;
  virtual void StartSweep(int32_t item) = 0;
};

// The service form of a model kind, by the name the dialog factory knows
// it under: kind 0 "TSynthJasso", 1 and 3 "TSynthKelmo", 2 "TSynthFenno",
// 4 "TSynthHollin", 5 to 7 "TSynthGorsa", 8 and 9 "TSynthIvrel"; an empty
// name for any other kind.
std::string SynthFormClassOfKind(int modelKind);

// The integer in a text as the forms read their code edits: blanks around
// it, an optional sign, decimal digits, or hexadecimal after "$" or "0x".
// Throws EConvertError for anything else and beyond the 32-bit range.
int32_t ParseIntText(const std::string& text);
// A delay edit: ParseFloat of the text, truncated toward zero and saturated
// to the 32-bit range. Throws EConvertError as ParseFloat does.
int32_t ParseDelayText(const std::string& text);

// What a key typed on a register grid does.
enum class TGridKeyAction : uint8_t {
  None,           // nothing
  OpenKeypad,     // Enter: the keypad on the current cell
  OpenWithDigit,  // a digit: the keypad, receiving the digit as its first key
};

// What the forms of both families share: the remembered click per grid and
// the grid events.
class TSynthFormPresenter {
 public:
  TSynthFormPresenter(ISynthFormView& view, ISynthFormScanner* scanner) : FView(view), FScanner(scanner) {}
  virtual ~TSynthFormPresenter() = default;
  TSynthFormPresenter(const TSynthFormPresenter&) = delete;
  TSynthFormPresenter& operator=(const TSynthFormPresenter&) = delete;

  // The window caption.
  virtual std::string Caption() const = 0;
  // The grids of the form, in tab order.
  virtual std::vector<std::string> Grids() const = 0;

  // FormShow and every refill.
  virtual void ShowSettings() = 0;
  // Apply: every control read back into the settings, then CheckLimits.
  virtual void ReadSettings() = 0;
  // The class's defaults at once, then ShowSettings.
  virtual void SetDefaults() = 0;
  // The form closed: with modal result 1 (Apply) ReadSettings and the
  // sweep restart at scan item 0; any other result does nothing.
  void FormHide(int modalResult);

  // A click on a grid: true when it opens the keypad (the current cell is
  // the one of the grid's previous click). The current cell is then
  // remembered.
  bool GridClick(const std::string& grid);
  // A double click on a grid: true when it opens the keypad (not on a Hex
  // cell).
  virtual bool GridDblClick(const std::string& grid) const = 0;
  // A character typed on a grid.
  TGridKeyAction GridKeyPress(const std::string& grid, int key) const;

  // The keypad closures of a grid: the bit of the current cell as 0 or 1,
  // and its new value (1 when x equals 1 within a relative 1e-12, else 0),
  // written into the stored word at once with the cell and its Hex cell.
  virtual double GetBit(const std::string& grid) const = 0;
  virtual void SetBit(const std::string& grid, double x) = 0;

  // The remembered click of a grid (0, 0 before the first).
  int LastClickCol(const std::string& grid) const;
  int LastClickRow(const std::string& grid) const;

 protected:
  struct TClick {
    std::string Grid;
    int Col = 0;
    int Row = 0;
  };
  TClick& ClickOf(const std::string& grid);
  const TClick* FindClick(const std::string& grid) const;
  void ShowPowerDown();
  void ReadPowerDown();
  // "0" or "1" of a cell read back: anything but exactly "0" is a set bit.
  bool CellBit(const std::string& grid, int col, int row) const { return FView.Cell(grid, col, row) != "0"; }

  ISynthFormView& FView;
  ISynthFormScanner* FScanner;
  std::vector<TClick> FClicks;
};

// The service form of the RFFC507x classes (TSynthJasso, TSynthKelmo,
// TSynthFenno): 18 x 11 register grids, rows 1..10 the words LF ..
// PLL_BIAS, columns 1..16 bits 15..0, column 17 the Hex text.
class TRffcFormPresenter final : public TSynthFormPresenter {
 public:
  TRffcFormPresenter(TSynthJasso& synth, ISynthFormView& view, ISynthFormScanner* scanner);
  TRffcFormPresenter(TSynthKelmo& synth, ISynthFormView& view, ISynthFormScanner* scanner);
  TRffcFormPresenter(TSynthFenno& synth, ISynthFormView& view, ISynthFormScanner* scanner);

  static constexpr int kCols = 18;
  static constexpr int kRows = 11;
  static constexpr int kHexCol = 17;
  // The fixed titles: the row titles of column 0 (row 0 first) and the
  // column titles of row 0 (column 0 first).
  static std::vector<std::string> RowTitles();
  static std::vector<std::string> ColTitles();
  // "0x" and the word's four upper-case hexadecimal digits.
  static std::string HexText(int32_t word);

  bool IsJasso() const { return FJasso != nullptr; }
  bool IsKelmo() const { return FKelmo != nullptr; }
  bool IsFenno() const { return FFenno != nullptr; }

  std::string Caption() const override;
  std::vector<std::string> Grids() const override;
  void ShowSettings() override;
  void ReadSettings() override;
  void SetDefaults() override;
  bool GridDblClick(const std::string& grid) const override;
  double GetBit(const std::string& grid) const override;
  void SetBit(const std::string& grid, double x) override;

  // The third-harmonic boxes exclude each other: a box that became ticked
  // clears the other one.
  void Heter3xClick();
  void Signal3xClick();

 private:
  // The stored map of a grid; null for an unknown grid.
  TRffcRegMap* MapOf(const std::string& grid) const;
  void ShowGrid(const std::string& grid, const TRffcRegMap& map);
  TSynthJasso* FJasso = nullptr;
  TSynthKelmo* FKelmo = nullptr;
  TSynthFenno* FFenno = nullptr;
};

// The service form of the STW81200 classes (TSynthHollin, TSynthGorsa,
// TSynthIvrel): 29 x 10 register grids, rows 1..9 the words ST0..ST8,
// columns 1..27 bits 26..0, column 28 the Hex text; TSynthIvrel also has
// the 4 x 4 ST4 band grid (rows 1..3 the bands, columns 1..3 bits 25..23).
class TStwFormPresenter final : public TSynthFormPresenter {
 public:
  TStwFormPresenter(TSynthHollin& synth, ISynthFormView& view, ISynthFormScanner* scanner);
  TStwFormPresenter(TSynthGorsa& synth, ISynthFormView& view, ISynthFormScanner* scanner);
  TStwFormPresenter(TSynthIvrel& synth, ISynthFormView& view, ISynthFormScanner* scanner);

  static constexpr int kCols = 29;
  static constexpr int kRows = 10;
  static constexpr int kHexCol = 28;
  static constexpr int kBandCols = 4;
  static constexpr int kBandRows = 4;
  static std::vector<std::string> RowTitles();
  static std::vector<std::string> ColTitles();
  static std::vector<std::string> BandRowTitles();
  static std::vector<std::string> BandColTitles();
  // "0x" and the word's eight upper-case hexadecimal digits.
  static std::string HexText(uint32_t word);
  // The texts the Gorsa form keeps in its reference and IF edits.
  static constexpr const char* kGorsaReferenceText = "40.0";
  static constexpr const char* kGorsaIntermedText = "341034.1";

  bool IsHollin() const { return FHollin != nullptr; }
  bool IsGorsa() const { return FGorsa != nullptr; }
  bool IsIvrel() const { return FIvrel != nullptr; }

  std::string Caption() const override;
  std::vector<std::string> Grids() const override;
  void ShowSettings() override;
  void ReadSettings() override;
  void SetDefaults() override;
  bool GridDblClick(const std::string& grid) const override;
  double GetBit(const std::string& grid) const override;
  void SetBit(const std::string& grid, double x) override;

  // The level-control radio buttons of the form, by name, with the mode
  // each one selects.
  struct TLevelButton {
    const char* Name;
    TStwLevelMode Mode;
  };
  std::vector<TLevelButton> LevelButtons() const;
  // A radio button became selected: the class's level mode follows at once.
  void LevelButtonClick(const std::string& button);
  // cbAttenuator10dB (Gorsa) was clicked: the class follows at once.
  void Attenuator10dBClick();

 private:
  TStwRegMap* MapOf(const std::string& grid) const;
  TStwLevelMode& LevelMode() const;
  void ShowGrid(const std::string& grid, const TStwRegMap& map);
  void ShowLevelControl();
  TSynthHollin* FHollin = nullptr;
  TSynthGorsa* FGorsa = nullptr;
  TSynthIvrel* FIvrel = nullptr;
};
