#pragma once
// The display settings of the whole program: trace, marker, limit, grid and
// text colours, line widths, the graph and button fonts, the inverse colour
// scheme, the keypad and update flags, the read-out digits and the metrics
// of the soft-key look. One global instance, ViewProperties, kept in the
// section [ViewProperties] of System/Setup.dat.
//
// Colours are Windows colour values (red + 256 green + 65536 blue). Every
// colour getter applies the inverse scheme while InverseColor is on.
#include <QFont>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TCustomIniFile;

using TColor = uint32_t;

class TViewProperties {
 public:
  using TChangeEvent = std::function<void(TViewProperties* sender)>;
  static constexpr int TraceColors = 16;

  // Fills the default table (font sizes from the screen resolution) and
  // presets every setting; DataModuleCreate then reads the settings file.
  TViewProperties();
  ~TViewProperties() = default;
  TViewProperties(const TViewProperties&) = delete;
  TViewProperties& operator=(const TViewProperties&) = delete;

  // Reads System/Setup.dat when it exists. A file that cannot be read is
  // reported through the application's message boxes and the defaults stay.
  void DataModuleCreate();
  void DataModuleDestroy() {}

  // --- Colour getters (inverse scheme applied) ------------------------------
  TColor GetMainColor(int i) const { return Out(MainColor[Idx(i)]); }
  TColor GetAuxColor(int i) const { return Out(AuxColor[Idx(i)]); }
  TColor GetMarkerColor(int i) const { return Out(MarkerColor[Idx(i)]); }
  TColor GetMarkerAuxColor(int i) const { return Out(MarkerAuxColor[Idx(i)]); }
  TColor GetLimitColor() const { return Out(LimitColor); }
  TColor GetLimitPassColor() const { return Out(LimitPassColor); }
  TColor GetBackgroundColor() const { return Out(UndegroundColor); }
  TColor GetGridColor() const { return Out(GridColor); }
  TColor GetNewButtonColor() const { return Out(NewButtonColor); }
  TColor GetXAxisColor() const { return Out(XAxisColor); }
  TColor GetFontColor() const { return Out(FontColor); }

  double GetMemoryWidth() const { return MemoryWidth; }
  double GetDataWidth() const { return DataWidth; }
  double GetGridWidth() const { return GridWidth; }
  const std::string& GetFontName() const { return FontName; }
  int GetFontSize() const { return FontSize; }
  const std::string& GetButtonFontName() const { return ButtonFontName; }
  int GetButtonFontSize() const { return ButtonFontSize; }
  // The two fonts as the painters use them (DejaVu stand-ins).
  QFont GetFont() const;
  QFont GetButtonFont() const;

  // --- Setters ----------------------------------------------------------------
  void SetMainColor(int i, TColor c);
  void SetAuxColor(int i, TColor c);
  void SetMarkerColor(int i, TColor c);
  void SetLimitColor(TColor c);
  void SetLimitPassColor(TColor c);
  void SetGridColor(TColor c);
  void SetNewButtonColor(TColor c);
  void SetXAxisColor(TColor c);
  void SetFontColor(TColor c);
  void SetMemoryWidth(double w);
  void SetDataWidth(double w);
  void SetGridWidth(double w);
  void SetFontSize(int size);
  void SetButtonFontSize(int size);
  void SetArgumentDigits(int digits);
  void SetValueDigits(int digits);
  void SetFullScreen(bool on);
  void SetInverseColor(bool on);
  void SetEnableUpdate(bool on);
  void SetTopPanelVisible(bool on);
  // "NORM" or "INV" without regard to case; other text does nothing.
  void SetImageMnemonic(const std::string& text);
  std::string GetImageMnemonic() const { return InverseColor ? "INV" : "NORM"; }

  // Gap 6, icon 32, field height from the button font, button height.
  void UpdateButtonMetrics();
  void SaveToIni(TCustomIniFile* ini) const;
  // Reads the section; values outside the setters' ranges are brought into
  // them. Fires nothing.
  void LoadFromIni(TCustomIniFile* ini);
  // Every setting to its default, then one change event.
  void Preset();
  // Rewrites the section of System/Setup.dat; failures are ignored.
  void SaveSetup();

  // --- Fields -----------------------------------------------------------------
  std::array<TColor, TraceColors> MainColor{};
  std::array<TColor, TraceColors> AuxColor{};
  std::array<TColor, TraceColors> MarkerColor{};
  std::array<TColor, TraceColors> MarkerAuxColor{};
  TColor LimitColor = 0;
  TColor LimitPassColor = 0;
  TColor UndegroundColor = 0;
  TColor GridColor = 0;
  TColor NewButtonColor = 0;
  TColor XAxisColor = 0;
  TColor FontColor = 0;
  std::string FontName;
  int FontSize = 11;
  std::string ButtonFontName;
  int ButtonFontSize = 11;
  double MemoryWidth = 1.0;
  double DataWidth = 1.0;
  double GridWidth = 1.0;
  double LimitWidth = 1.0;
  bool TopPanelVisible = true;
  bool HideMenuBar = false;
  bool FullScreen = false;
  bool InverseColor = false;
  bool UseDigitalPanel = true;
  bool EnableUpdate = true;
  int ArgumentDigits = 8;
  int ValueDigits = 5;
  int Gap = 6;
  int IconSize = 32;
  int FieldHeight = 0;
  int ButtonHeight = 0;
  TChangeEvent OnChange;

  // The defaults (reading default and writing reference).
  struct TDefaults {
    std::array<TColor, TraceColors> Main{};
    std::array<TColor, TraceColors> Aux{};
    TColor Background = 0, Grid = 0, Axis = 0, Limit = 0, LimitPass = 0, Font = 0, Highlight = 0;
    int FontSize = 11;
  };
  const TDefaults& Defaults() const { return DefaultColors; }

 private:
  static size_t Idx(int i) { return static_cast<size_t>(i) & 15u; }
  TColor Out(TColor c) const;
  void Change();
  TDefaults DefaultColors;
};

extern TViewProperties* ViewProperties;
