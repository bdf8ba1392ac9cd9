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
#include <QImage>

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

// ---------------------------------------------------------------------------
// The soft-key painting and the dialog look (ViewPropertiesPaint.cpp).

class QPainter;
class QWidget;
class QFontMetrics;
namespace ovra::platform {
class TStringGrid;
struct TGridDrawState;
}  // namespace ovra::platform

// A rectangle with the right and bottom edges outside.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Left and top edges inside, right and bottom edges outside.
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TRect&) const = default;
};

// One painted soft key of a soft-key bar. The bar owns it, hands it its
// icon (IconSize square, white background) and its rectangle at every paint.
class TPaintButton {
 public:
  TPaintButton(QPainter* canvas, const std::string& caption, bool iconLeft);
  // The pointer moved to (x, y): true when Hover changed.
  bool UpdateHover(int x, int y);
  // True when Hover was on (it is now off).
  bool ClearHover();
  // Paints the key into r on Canvas (or on the painter given).
  void Paint(const QImage& icon, bool drawCaption, TRect r);
  void Paint(QPainter& canvas, const QImage& icon, bool drawCaption, TRect r);

  TRect Rect;
  bool Hover = false;
  std::string Caption;
  bool DrawCaption = false;
  bool IconLeft = true;
  QPainter* Canvas = nullptr;
};

// Part 1: the longest leading piece of text at most width wide in the
// painter's font; part 2: the longest piece after it that fits the same
// width; other parts: empty. Split by characters.
std::string SplitTextToWidth(QPainter& canvas, int part, int width, const std::string& text);
std::string SplitTextToWidth(const QFontMetrics& metrics, int part, int width, const std::string& text);

// The dialog look, from a dialog's paint handler: window shape, alpha while
// dragged, the rounded frame painted on canvas and every control recoloured
// by kind. Nothing when form is not a form of the program.
void ApplyDialogStyle(QWidget* form, QPainter& canvas, bool alphaBlend);
// The colours of the look, Windows values, by the inverse scheme.
struct TDialogColors {
  TColor Form, Frame;
};
TDialogColors GetDialogColors();

// The layout helpers of the dialogs (rows of FieldHeight separated by Gap).
TRect GetDialogCellRect(int row, int width, int column, int columns, int square);
TRect GetDialogCellRectOffset(int offset, int row, int width, int column, int columns, int square);
TRect GetDialogButtonRect(int row, int width, int part, int count);
void LayoutPanelPair(QWidget* captionPanel, QWidget* valuePanel, TRect r);
// Places a widget on a rectangle (right and bottom outside).
void SetBounds(QWidget* w, TRect r);
// The owner drawing of every list grid of the dialogs (the grid's
// OnDrawCell): colours of the look, shared border lines, one line or
// word-wrapped text.
void DrawListGridCell(ovra::platform::TStringGrid* grid, QPainter& canvas, int column, int row, TRect cell,
                      const ovra::platform::TGridDrawState& state);
// The rectangle of a list grid starting at dialog row *rowCounter and
// showing visibleRows rows; every row becomes FieldHeight high and
// *rowCounter 1 (the rows below the grid count from 1 again, moved down
// with GetDialogCellRectOffset).
TRect LayoutListGrid(ovra::platform::TStringGrid* grid, int* rowCounter, int visibleRows, int width);
// The painted scroll bar right of a list grid; empty while every row shows.
TRect GetGridScrollTrackRect(const ovra::platform::TStringGrid* grid);
TRect GetGridScrollThumbRect(const ovra::platform::TStringGrid* grid);

