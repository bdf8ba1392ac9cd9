/*
 * Keeps the display settings in plain fields and moves them to and from an ini section. The
 * constructor first builds a table of defaults, which LoadFromIni uses for absent keys and
 * SaveToIni passes along as the reference for writing. Setters store a value and call Change(),
 * which runs the one OnChange closure, while loading fills the fields without an event. Colours
 * are stored as set, and Out() applies the inverse scheme only when they are read through a
 * getter. Field and button heights are derived from the button font and the icon size, so they are
 * computed after those.
 */
#include "display/ViewPropertiesDM.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ConvertHelpers.h"
#include "core/FastIni.h"
#include "core/SettingsWriteLog.h"
#include "platform/Paths.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "core/NoData.h"

TViewProperties* ViewProperties = nullptr;

namespace {

const char* const kSection = "ViewProperties";

// Red is the lowest byte: Rgb(255, 191, 127) gives 0x7FBFFF.
constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

const TColor kMainDefaults[16] = {
    Rgb(127, 255, 127), Rgb(255, 255, 127), Rgb(127, 127, 255), Rgb(255, 127, 127),
    Rgb(127, 255, 255), Rgb(255, 127, 255), Rgb(191, 255, 127), Rgb(255, 191, 127),
    Rgb(127, 191, 255), Rgb(127, 255, 191), Rgb(255, 127, 191), Rgb(191, 127, 255),
    Rgb(127, 127, 191), Rgb(191, 255, 191), Rgb(127, 191, 127), Rgb(191, 127, 127)};

// The cast gives null when there is no application object or only a console one; 96 dpi is then
// assumed, which gives size 11. From 120 dpi upwards the size is 9.
int ScreenFontSize() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  return dpi >= 120.0 ? 9 : 11;
}

// No-data is replaced before the clamp, so it cannot pass as a number. Real values go to the
// nearer limit: 0.5 becomes 1 and 9 becomes 4.
double ClampWidth(double w, double def) {
  if (IsNoData(w)) return def;
  return std::clamp(w, 1.0, 4.0);
}

// A colour read from a file keeps its 24 colour bits.
TColor ColorBits(int32_t v) { return static_cast<TColor>(v) & 0xFFFFFFu; }

}  // namespace

TViewProperties::TViewProperties() {
  for (int i = 0; i < TraceColors; ++i) {
    DefaultColors.Main[i] = kMainDefaults[i];
    DefaultColors.Aux[i] = ScaleColor(kMainDefaults[i], 0.67);
  }
  DefaultColors.Background = Rgb(0, 0, 0);
  DefaultColors.Grid = Rgb(63, 63, 63);
  DefaultColors.Axis = Rgb(47, 47, 47);
  DefaultColors.Limit = Rgb(255, 0, 0);
  DefaultColors.LimitPass = Rgb(0, 255, 0);
  DefaultColors.Font = Rgb(192, 192, 192);
  DefaultColors.Highlight = Rgb(192, 192, 192);
  DefaultColors.FontSize = ScreenFontSize();
  // Comes last because LoadFromIni takes its defaults from the table filled above; earlier, the
  // colours would all be read as 0.
  Preset();
}

void TViewProperties::DataModuleCreate() {
  const std::string file = GetExeFolder() + "System/Setup.dat";
  try {
    TFastIni ini(ovra::platform::FileExists(file) ? file : std::string());
    LoadFromIni(&ini);
  } catch (const std::exception& e) {
    // When opening the file throws, LoadFromIni has not started, so the fields still hold the
    // constructor's values.
    ovra::platform::ShowApplicationException(e);
  }
}

TColor TViewProperties::Out(TColor c) const { return InverseColor ? InvertColor(c) : c; }

void TViewProperties::Change() {
  // Having no listener is allowed; calling an empty std::function would throw.
  if (OnChange) OnChange(this);
}

QFont TViewProperties::GetFont() const { return ovra::platform::SubstituteFont(FontName, FontSize); }
QFont TViewProperties::GetButtonFont() const {
  return ovra::platform::SubstituteFont(ButtonFontName, ButtonFontSize);
}

// Idx keeps the low four bits, so no index leaves the array: 16 selects entry 0 and -1 entry 15.
// The event fires even when the colour is the same.
void TViewProperties::SetMainColor(int i, TColor c) {
  MainColor[Idx(i)] = c;
  Change();
}
void TViewProperties::SetAuxColor(int i, TColor c) {
  AuxColor[Idx(i)] = c;
  Change();
}
// The auxiliary colour follows the marker colour by the same factor 0.67 as in the default table.
// SetMainColor, in contrast, leaves AuxColor alone.
void TViewProperties::SetMarkerColor(int i, TColor c) {
  MarkerColor[Idx(i)] = c;
  MarkerAuxColor[Idx(i)] = ScaleColor(c, 0.67);
  Change();
}
void TViewProperties::SetLimitColor(TColor c) {
  LimitColor = c;
  Change();
}
void TViewProperties::SetLimitPassColor(TColor c) {
  LimitPassColor = c;
  Change();
}

namespace {
// Returns true only for a real change, which keeps a repeated set from firing an event. Callers
// clamp first, so SetArgumentDigits(20) with 10 already stored fires nothing.
template <class T>
bool Store(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void TViewProperties::SetGridColor(TColor c) {
  if (Store(GridColor, c)) Change();
}
void TViewProperties::SetNewButtonColor(TColor c) {
  if (Store(NewButtonColor, c)) Change();
}
void TViewProperties::SetXAxisColor(TColor c) {
  if (Store(XAxisColor, c)) Change();
}
void TViewProperties::SetFontColor(TColor c) {
  if (Store(FontColor, c)) Change();
}
void TViewProperties::SetMemoryWidth(double w) {
  // No-data leaves the width as it is, whereas a no-data width read from a file becomes the
  // default.
  if (IsNoData(w)) return;
  if (Store(MemoryWidth, std::clamp(w, 1.0, 4.0))) Change();
}
void TViewProperties::SetDataWidth(double w) {
  if (IsNoData(w)) return;
  if (Store(DataWidth, std::clamp(w, 1.0, 4.0))) Change();
}
void TViewProperties::SetGridWidth(double w) {
  if (IsNoData(w)) return;
  if (Store(GridWidth, std::clamp(w, 1.0, 4.0))) Change();
}
void TViewProperties::SetFontSize(int size) {
  FontSize = std::clamp(size, 5, 27);
  UpdateButtonMetrics();
  Change();
}
void TViewProperties::SetButtonFontSize(int size) {
  ButtonFontSize = std::clamp(size, 8, 24);
  // The metrics are renewed before the event, so that listeners already find heights that fit the
  // new font.
  UpdateButtonMetrics();
  Change();
}
void TViewProperties::SetArgumentDigits(int digits) {
  if (Store(ArgumentDigits, std::clamp(digits, 5, 10))) Change();
}
void TViewProperties::SetValueDigits(int digits) {
  if (Store(ValueDigits, std::clamp(digits, 3, 8))) Change();
}
void TViewProperties::SetFullScreen(bool on) {
  if (Store(FullScreen, on)) Change();
}
void TViewProperties::SetInverseColor(bool on) {
  if (Store(InverseColor, on)) Change();
}
void TViewProperties::SetEnableUpdate(bool on) {
  if (Store(EnableUpdate, on)) Change();
}
void TViewProperties::SetTopPanelVisible(bool on) {
  TopPanelVisible = on;
  Change();
}

void TViewProperties::SetImageMnemonic(const std::string& text) {
  std::string u = text;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which bytes above 127 can be where char is signed.
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (u == "NORM") SetInverseColor(false);
  else if (u == "INV") SetInverseColor(true);
}

void TViewProperties::UpdateButtonMetrics() {
  Gap = 6;
  IconSize = 32;
  // A field has room for two text lines plus 2. The button takes the larger height: 2 * 6 + 32 =
  // 44 holds up to a text height of 21, while a text height of 24 makes both 50.
  FieldHeight = 2 * ovra::platform::TextHeight(GetButtonFont()) + 2;
  ButtonHeight = std::max(2 * Gap + IconSize, FieldHeight);
}

void TViewProperties::SaveToIni(TCustomIniFile* ini) const {
  if (!ini) return;
  TCustomIniFile& f = *ini;
  const auto& d = DefaultColors;
  // The raw fields are saved, not the getters' results; otherwise a save under the inverse scheme
  // would store inverted colours, and the next load would have them inverted again.
  auto color = [&](const std::string& key, TColor v, TColor def) {
    WriteIntegerIfChanged(f, kSection, key, static_cast<int32_t>(v), static_cast<int32_t>(def));
  };
  for (int i = 0; i < TraceColors; ++i) {
    const std::string n = std::to_string(i);
    color("MainColor" + n, MainColor[i], d.Main[i]);
    color("AuxColor" + n, AuxColor[i], d.Aux[i]);
    color("MarkerColor" + n, MarkerColor[i], d.Main[i]);
    color("MarkerAuxColor" + n, MarkerAuxColor[i], d.Aux[i]);
  }
  color("LimitColor", LimitColor, d.Limit);
  color("LimitPassColor", LimitPassColor, d.LimitPass);
  color("UndegroundColor", UndegroundColor, d.Background);
  color("GridColor", GridColor, d.Grid);
  color("XAxisColor", XAxisColor, d.Axis);
  WriteFloatIfChanged(f, kSection, "MemoryWidth", MemoryWidth, 1.0);
  WriteFloatIfChanged(f, kSection, "DataWidth", DataWidth, 1.0);
  WriteFloatIfChanged(f, kSection, "GridWidth", GridWidth, 1.0);
  WriteFloatIfChanged(f, kSection, "LimitWidth", LimitWidth, 1.0);
  WriteIntegerIfChanged(f, kSection, "FontSize", FontSize, d.FontSize);
  color("FontColor", FontColor, d.Font);
  WriteIntegerIfChanged(f, kSection, "ButtonFontSize", ButtonFontSize, d.FontSize);
  WriteBoolIfChanged(f, kSection, "HideMenuBar", HideMenuBar, false);
  WriteBoolIfChanged(f, kSection, "FullScreen", FullScreen, false);
  WriteBoolIfChanged(f, kSection, "InverseColor", InverseColor, false);
  WriteBoolIfChanged(f, kSection, "UseDigitalPanel", UseDigitalPanel, true);
  WriteBoolIfChanged(f, kSection, "EnableUpdate", EnableUpdate, true);
  WriteIntegerIfChanged(f, kSection, "ValueDigits", ValueDigits, 5);
  WriteIntegerIfChanged(f, kSection, "ArgumentDigits", ArgumentDigits, 8);
  color("NewButtonColor", NewButtonColor, d.Highlight);
  // Both heights are written without a default to compare with. LoadFromIni does not read them
  // back but derives them from the font and icon size.
  f.WriteInteger(kSection, "FieldHeight", FieldHeight);
  f.WriteInteger(kSection, "ButtonHeight", ButtonHeight);
  WriteIntegerIfChanged(f, kSection, "IconSize", IconSize, 36);
}

void TViewProperties::LoadFromIni(TCustomIniFile* ini) {
  // Declared outside the if so that the temporary ini lives until the function returns, as f
  // refers to it.
  std::unique_ptr<TFastIni> empty;
  if (!ini) {
    empty = std::make_unique<TFastIni>(std::string());
    ini = empty.get();
  }
  TCustomIniFile& f = *ini;
  const auto& d = DefaultColors;
  auto color = [&](const std::string& key, TColor def) {
    // The mask drops bits above the colour: a stored -1 is read as 0xFFFFFF, white.
    return ColorBits(f.ReadInteger(kSection, key, static_cast<int32_t>(def)));
  };
  // Has no key in the section, so every load shows the top panel again.
  TopPanelVisible = true;
  for (int i = 0; i < TraceColors; ++i) {
    const std::string n = std::to_string(i);
    MainColor[i] = color("MainColor" + n, d.Main[i]);
    AuxColor[i] = color("AuxColor" + n, d.Aux[i]);
    MarkerColor[i] = color("MarkerColor" + n, d.Main[i]);
    MarkerAuxColor[i] = color("MarkerAuxColor" + n, d.Aux[i]);
  }
  LimitColor = color("LimitColor", d.Limit);
  LimitPassColor = color("LimitPassColor", d.LimitPass);
  UndegroundColor = color("UndegroundColor", d.Background);
  GridColor = color("GridColor", d.Grid);
  XAxisColor = color("XAxisColor", d.Axis);
  MemoryWidth = ClampWidth(f.ReadFloat(kSection, "MemoryWidth", 1.0), 1.0);
  DataWidth = ClampWidth(f.ReadFloat(kSection, "DataWidth", 1.0), 1.0);
  GridWidth = ClampWidth(f.ReadFloat(kSection, "GridWidth", 1.0), 1.0);
  LimitWidth = ClampWidth(f.ReadFloat(kSection, "LimitWidth", 1.0), 1.0);
  FontColor = color("FontColor", d.Font);
  NewButtonColor = color("NewButtonColor", d.Highlight);
  // The font names are fixed here and not read from the ini; only the sizes are. They must be set
  // before the button font is measured below.
  FontName = "Lucida Console";
  ButtonFontName = "Tahoma";
  FontSize = std::clamp(f.ReadInteger(kSection, "FontSize", d.FontSize), 5, 27);
  ButtonFontSize = std::clamp(f.ReadInteger(kSection, "ButtonFontSize", d.FontSize), 8, 24);
  Gap = 6;
  // The icon edge has no setter; a stored value is kept within what a
  // soft key can hold.
  IconSize = std::clamp(f.ReadInteger(kSection, "IconSize", 32), 8, 128);
  // Needs the button font and IconSize set above. UpdateButtonMetrics() would not do here, since
  // it sets IconSize to 32 and so would discard the value just read.
  FieldHeight = 2 * ovra::platform::TextHeight(GetButtonFont()) + 2;
  ButtonHeight = std::max(2 * Gap + IconSize, FieldHeight);
  HideMenuBar = f.ReadBool(kSection, "HideMenuBar", false);
  FullScreen = f.ReadBool(kSection, "FullScreen", false);
  InverseColor = f.ReadBool(kSection, "InverseColor", false);
  UseDigitalPanel = f.ReadBool(kSection, "UseDigitalPanel", true);
  EnableUpdate = f.ReadBool(kSection, "EnableUpdate", true);
  ArgumentDigits = std::clamp(f.ReadInteger(kSection, "ArgumentDigits", 8), 5, 10);
  ValueDigits = std::clamp(f.ReadInteger(kSection, "ValueDigits", 5), 3, 8);
}

void TViewProperties::Preset() {
  // A failure while loading is swallowed, so it cannot escape from the constructor, and the event
  // still follows. During construction OnChange is empty and nothing is called.
  try {
    TFastIni ini{std::string()};
    LoadFromIni(&ini);
  } catch (...) {
  }
  Change();
}

void TViewProperties::SaveSetup() {
  try {
    const std::string folder = GetExeFolder() + "System";
    // The folder has to exist before UpdateFile() can write into it.
    ovra::platform::ForceDirectories(folder);
    TFastIni ini(folder + "/Setup.dat");
    // Old keys go first, so that a key SaveToIni leaves out this time cannot bring its earlier
    // value back at the next load.
    ini.EraseSection(kSection);
    SaveToIni(&ini);
    ini.UpdateFile();
  } catch (const std::exception& e) {
    // The settings are not saved; the user is told at the end.
    NoteSettingsNotWritten(e.what());
  }
}
