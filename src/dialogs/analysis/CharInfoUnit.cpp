/*
 * Builds a two-column table of captions and values for the calibration module and shows it in a
 * dialog sized to fit all its rows. The constructor gathers the identity from the module object
 * and fills a characterization header, then passes both to Rows, which does all the formatting
 * without touching the grid. The texts are copied into the grid once and are not read again while
 * the dialog is open. The grid must be filled before the layout, because the window height comes
 * from its row count.
 */
#include "dialogs/analysis/CharInfoUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/Tavex/ECalUnit.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "platform/qt/Fonts.h"

OVRA_REGISTER_DIALOG(TCharInfoFrm);

using namespace ovra::platform;

namespace {

std::string Degrees(double celsius) { return FormatFloat("##0.0", celsius) + " \u00B0C"; }

// Without the units object the number is shown in plain hertz.
std::string Frequency(double hz) {
  if (!Units) return FloatToStr(hz) + " Hz";
  return Units->FormatValue(hz, Units->FrequencyUnits, 0);
}

// A connector cell: the type's name, empty for no connector or a type the
// module object does not know.
std::string Connector(int16_t type) {
  // The range is checked before the module is asked, so types outside 0 to 12 never reach it.
  if (type < 0 || type > 12 || !ECal) return {};
  return ECal->GetConnectorName(type);
}

}  // namespace

// The order of the calls is the order on screen. Ten general rows come first, then one connector
// and one adapter row per port, then three closing rows: 21 rows for four ports, 17 for two.
std::vector<std::pair<std::string, std::string>> TCharInfoFrm::Rows(const TIdentity& id, const TCharHeader& h) {
  auto tr = [](const char* s) { return TLangModule::Translate(s); };
  // Every text of the header is read within its field, up to its first
  // zero byte.
  auto text = [](const char* field, size_t width) { return CharHeaderText(field, width); };
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back(tr("Tavex Type"), id.Type);
  rows.emplace_back(tr("Serial Number"), id.Serial);
  // A module that gave no reading shows 0.0 here, which looks the same as a real zero.
  rows.emplace_back(tr("Current Temperature"), Degrees(id.HasTemperature ? id.Temperature : 0.0));
  rows.emplace_back(tr("Termocompens. Data"), tr(id.TermoData ? "Ok" : "None"));
  rows.emplace_back(tr("Characterization"), id.Characterization);
  // "&&" is the caption's escaped ampersand: one is shown.
  std::string dateCaption = tr("Data && Time");
  // Each pass drops one ampersand of a pair and searches on behind the one it kept, so "Data &&
  // Time" becomes "Data & Time" and four in a row become two.
  for (size_t at = dateCaption.find("&&"); at != std::string::npos; at = dateCaption.find("&&", at + 1))
    dateCaption.erase(at, 1);
  rows.emplace_back(dateCaption, text(h.Date, sizeof h.Date) + " " + text(h.Time, sizeof h.Time));
  rows.emplace_back(tr("Frequency Start"), Frequency(GetCharStartFrequency(h)));
  rows.emplace_back(tr("Frequency Stop"), Frequency(GetCharStopFrequency(h)));
  rows.emplace_back(tr("Points"), std::to_string(h.Points));
  rows.emplace_back(tr("Charact. Temperature"), Degrees(h.Temperature));
  // Any count other than 4 is treated as two ports, which also keeps the index within the
  // four-entry caption arrays.
  const int ports = id.PortCount == 4 ? 4 : 2;
  static const char* const kConnector[4] = {"Port A Connector", "Port B Connector", "Port C Connector",
                                            "Port D Connector"};
  static const char* const kAdapter[4] = {"Port A Adapter", "Port B Adapter", "Port C Adapter", "Port D Adapter"};
  // Two separate loops keep all connectors together ahead of the adapters.
  for (int p = 0; p < ports; ++p) rows.emplace_back(tr(kConnector[p]), Connector(h.Connector[p]));
  for (int p = 0; p < ports; ++p) rows.emplace_back(tr(kAdapter[p]), text(h.Adapter[p], sizeof h.Adapter[p]));
  rows.emplace_back(tr("Analyzer"), text(h.Analyzer, sizeof h.Analyzer));
  rows.emplace_back(tr("Location"), text(h.Location, sizeof h.Location));
  rows.emplace_back(tr("Operator"), text(h.Operator, sizeof h.Operator));
  return rows;
}

int TCharInfoFrm::RowHeight() {
  // The fallback font lets the height be computed before the view properties exist.
  const QFont f = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  return TextHeight(f) + 2;
}

TCharInfoFrm::TCharInfoFrm(QWidget* owner) : TDialogFrame("TCharInfoFrm", owner, TKeys::None) {
  SetCaption("Characterization Info");
  HandlesRefresh = false;
  SetModalOnly(true);
  sgList = MakeListGrid(this);
  sgList->SetColCount(2);
  // Ok, Enter, Escape and key 3 all end with modal result 2.
  btOk = MakeButton("btOk", "Ok", [this] { Close(mrCancel); });
  MakeEscapeButton();
  // Read once.
  TIdentity id;
  TCharHeader h;
  // The header is cleared first, so that Rows formats defined values when there is no module to
  // read it from.
  TECal::ClearCharHeader(h);
  if (ECal) {
    id.Type = ECal->GetModelName();
    id.Serial = ECal->GetSerialNumber();
    double t = 0.0;
    id.HasTemperature = ECal->GetTemperature(t);
    id.Temperature = t;
    id.TermoData = ECal->HasTermocompensationData();
    id.Characterization = ECal->GetCharacterizationDisplayName(ECal->Characterization);
    // Without a module the default of 4 in TIdentity stands, and the table shows the rows of all
    // four ports.
    id.PortCount = ECal->GetPortCount();
    ECal->ReadSelectedCharHeader(h);
  }
  const auto rows = Rows(id, h);
  // The grid needs its rows before the cells are written.
  sgList->SetRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    sgList->SetCell(0, static_cast<int>(i), rows[i].first);
    sgList->SetCell(1, static_cast<int>(i), rows[i].second);
  }
  sgList->SetRow(0);
  sgList->SetTopRow(0);
  // Called last, since the height is taken from the row count set above.
  LayoutControls();
}

// The form was made with TKeys::None, so the closing keys are handled here. True marks the key as
// used; false leaves it to others.
bool TCharInfoFrm::FormKeyDown(int key, const QString& text) {
  if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Cancel ||
      text == QString(QChar(3))) {
    Close(mrCancel);
    return true;
  }
  return false;
}

void TCharInfoFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight(), h = RowHeight();
  const int rows = sgList->RowCount();
  const int w = 2 * G + 2 * HWidth(20);
  // Two field heights are the caption and the button, and the four gaps lie above, between and
  // below the caption, the list and the button. The list gets the full height of its rows, so it
  // needs no scrolling.
  SizeWindow(w, 2 * FH + 4 * G + rows * h);
  SetBounds(TopPanel, TRect{G, G, w - G, G + FH});
  const int top = 2 * G + FH;
  SetBounds(sgList, TRect{G, top, w - G, top + rows * h});
  sgList->SetAllRowHeights(h);
  sgList->SetColWidth(0, (w - 2 * G) / 2);
  sgList->SetColWidth(1, (w - 2 * G) - (w - 2 * G) / 2);
  SetBounds(btOk, TRect{G, top + rows * h + G, w - G, top + rows * h + G + FH});
}
