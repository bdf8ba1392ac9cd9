#include "dialogs/setup/SegmentListUnit.h"

#include <QPointer>

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/setup/StimulusTexts.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

OVRA_REGISTER_DIALOG(TSegmentListFrm);

using namespace ovra::platform;
using namespace stimulus_texts;

namespace {

constexpr int kSegmentFileKind = 6;

const char* HeaderText(TSegmentListFrm::TQuantity q) {
  switch (q) {
    case TSegmentListFrm::sqStart: return "Start";
    case TSegmentListFrm::sqCenter: return "Center";
    case TSegmentListFrm::sqStop: return "Stop";
    case TSegmentListFrm::sqSpan: return "Span";
    case TSegmentListFrm::sqPoints: return "Points";
    case TSegmentListFrm::sqIFBW: return "IFBW";
    case TSegmentListFrm::sqDelay: return "Delay";
    case TSegmentListFrm::sqPower: return "Power";
    case TSegmentListFrm::sqNumber: break;
  }
  return "";
}

// The value a cell shows (the number column: the segment's number).
double CellValue(const TMultyRange& r, TSegmentListFrm::TQuantity q, int i) {
  switch (q) {
    case TSegmentListFrm::sqNumber: return i + 1;
    case TSegmentListFrm::sqStart: return r.GetSegmentStart(i);
    case TSegmentListFrm::sqCenter: return r.GetSegmentCenter(i);
    case TSegmentListFrm::sqStop: return r.GetSegmentStop(i);
    case TSegmentListFrm::sqSpan: return r.GetSegmentSpan(i);
    case TSegmentListFrm::sqPoints: return r.GetSegmentPoints(i);
    case TSegmentListFrm::sqIFBW: return r.GetSegmentIFBW(i);
    case TSegmentListFrm::sqDelay: return r.GetSegmentDelay(i);
    case TSegmentListFrm::sqPower: return r.GetSegmentPower(i);
  }
  return 0.0;
}

std::string CellText(TSegmentListFrm::TQuantity q, double v) {
  switch (q) {
    case TSegmentListFrm::sqNumber:
    case TSegmentListFrm::sqPoints: return std::to_string(static_cast<int>(v));
    case TSegmentListFrm::sqStart:
    case TSegmentListFrm::sqCenter:
    case TSegmentListFrm::sqStop:
    case TSegmentListFrm::sqSpan: return FrequencyText(v * 1e6);
    case TSegmentListFrm::sqIFBW: return FrequencyText(v);
    case TSegmentListFrm::sqDelay: return GeneralText(v) + CaptionPrefix() + TLangModule::Translate("ms");
    case TSegmentListFrm::sqPower: return PowerText(v);
  }
  return {};
}

bool SameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The keypad of a quantity: caption, unit table and the unit the range
// holds it in, and the getter and setter of one segment.
struct TSegmentValue {
  const char* Caption;
  int ValueKind;
  int Unit;
  double (*Get)(const TMultyRange&, int);
  void (*Set)(TMultyRange&, int, double);
};

TSegmentValue SegmentValue(TSegmentListFrm::TQuantity q) {
  switch (q) {
    case TSegmentListFrm::sqStart:
      return {"Start", 0, 1, [](const TMultyRange& r, int i) { return r.GetSegmentStart(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentStart(i, v); }};
    case TSegmentListFrm::sqCenter:
      return {"Center", 0, 1, [](const TMultyRange& r, int i) { return r.GetSegmentCenter(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentCenter(i, v); }};
    case TSegmentListFrm::sqStop:
      return {"Stop", 0, 1, [](const TMultyRange& r, int i) { return r.GetSegmentStop(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentStop(i, v); }};
    case TSegmentListFrm::sqSpan:
      return {"Span", 0, 1, [](const TMultyRange& r, int i) { return r.GetSegmentSpan(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentSpan(i, v); }};
    case TSegmentListFrm::sqPoints:
      return {"Points", 5, 0, [](const TMultyRange& r, int i) { return static_cast<double>(r.GetSegmentPoints(i)); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentPoints(i, TruncToInt(v)); }};
    case TSegmentListFrm::sqIFBW:
      return {"IFBW", 0, 3, [](const TMultyRange& r, int i) { return static_cast<double>(r.GetSegmentIFBW(i)); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentIFBW(i, TruncToInt(v)); }};
    case TSegmentListFrm::sqDelay:
      return {"Delay", 1, 1, [](const TMultyRange& r, int i) { return r.GetSegmentDelay(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentDelay(i, v); }};
    case TSegmentListFrm::sqPower:
      return {"Power", 6, 0, [](const TMultyRange& r, int i) { return r.GetSegmentPower(i); },
              [](TMultyRange& r, int i, double v) { r.SetSegmentPower(i, v); }};
    case TSegmentListFrm::sqNumber: break;
  }
  return {nullptr, 0, 0, nullptr, nullptr};
}

}  // namespace

std::vector<TSegmentListFrm::TQuantity> TSegmentListFrm::Columns(bool centerPriority, bool listIFBW, bool listDelay,
                                                                 bool listPower) {
  std::vector<TQuantity> cols{sqNumber, centerPriority ? sqCenter : sqStart, centerPriority ? sqSpan : sqStop,
                              sqPoints};
  if (listIFBW) cols.push_back(sqIFBW);
  if (listDelay) cols.push_back(sqDelay);
  if (listPower) cols.push_back(sqPower);
  return cols;
}

std::vector<TSegmentListFrm::TQuantity> TSegmentListFrm::Columns(const TMultyRange& r) {
  return Columns(r.SegmentCenterPriority, r.SegmentListIFBW, r.SegmentListDelay, r.SegmentListPower);
}

TSegmentListFrm::TSegmentListFrm(QWidget* owner) : TTableEditorFrm("TSegmentListFrm", owner, TKeys::OkOnly) {
  SetCaption("Segment Table");
  auto toggle = [this](const char* name, const char* label, bool TMultyRange::*flag,
                       void (TMultyRange::*set)(bool)) {
    AddRow(name, label, [this, flag, set] {
      if (TMultyRange* r = ActiveRange()) (r->*set)(!(r->*flag));
      Refresh();
    }).Text = [flag]() -> std::optional<std::string> {
      const TMultyRange* r = ActiveRange();
      if (!r) return std::nullopt;
      return OnOffText(r->*flag);
    };
  };
  toggle("ListIFBW", "List IFBW", &TMultyRange::SegmentListIFBW, &TMultyRange::SetSegmentListIFBW);
  toggle("ListDelay", "List Delay", &TMultyRange::SegmentListDelay, &TMultyRange::SetSegmentListDelay);
  toggle("ListPower", "List Power", &TMultyRange::SegmentListPower, &TMultyRange::SetSegmentListPower);
  btAdd = MakeButton("btAdd", "Add", [this] { btAddMouseDown(); });
  btDelete = MakeButton("btDelete", "Delete", [this] { btDeleteMouseDown(); });
  FocusNextOnMouseUp(btAdd);
  FocusNextOnMouseUp(btDelete);
  btSave = MakeButton("btSave", "Save", [this] { btSaveMouseDown(); });
  btRecall = MakeButton("btRecall", "Recall", [this] { btRecallMouseDown(); });
  MakeOk();
  Finish();
  Scroller->PlaceThumb();
}

int TSegmentListFrm::SelectedSegment(const TMultyRange* r) const {
  const int i = GetSelectedRow();
  return r && i >= 0 && i < r->GetSegmentCount() ? i : -1;
}

void TSegmentListFrm::RefreshValues() {
  const TMultyRange* r = ActiveRange();
  if (!r) return;
  const std::vector<TQuantity> cols = Columns(*r);
  const int count = r->GetSegmentCount();
  const int ncols = static_cast<int>(cols.size());
  // The memo keeps the text of each cell's value; a grid sized by anyone
  // else is formatted afresh.
  if (sgList->ColCount() != ncols || sgList->RowCount() != static_cast<int>(FMemo.size())) FMemo.clear();
  sgList->SetColCount(ncols);
  // The grid keeps its current row within the new count.
  sgList->SetRowCount(count + 1);
  FMemo.resize(static_cast<size_t>(count) + 1);
  LayoutControls();
  for (int c = 0; c < ncols; ++c) {
    const TQuantity q = cols[static_cast<size_t>(c)];
    sgList->SetCell(c, 0, q == sqNumber ? std::string() : TLangModule::Translate(HeaderText(q)));
  }
  // Every cell is read again; a text is formatted only for a value that
  // differs from the one the cell shows, and a value equal to the one
  // above (for a start, the stop above; for a stop, the start beside it)
  // takes that text.
  const bool startStop = cols[1] == sqStart && cols[2] == sqStop;
  for (int i = 0; i < count; ++i) {
    std::vector<TCellMemo>& row = FMemo[static_cast<size_t>(i) + 1];
    row.resize(static_cast<size_t>(ncols));
    const std::vector<TCellMemo>* above = i > 0 ? &FMemo[static_cast<size_t>(i)] : nullptr;
    for (int c = 0; c < ncols; ++c) {
      const TQuantity q = cols[static_cast<size_t>(c)];
      const double v = CellValue(*r, q, i);
      TCellMemo& m = row[static_cast<size_t>(c)];
      if (m.Valid && m.Quantity == q && SameValue(m.Value, v)) {
        // The text stands; the grid is written only where it lost it.
        if (sgList->Cell(c, i + 1) != m.Text) sgList->SetCell(c, i + 1, m.Text);
        continue;
      }
      const TCellMemo* same = nullptr;
      if (above) {
        const TCellMemo& up = (*above)[static_cast<size_t>(c)];
        if (up.Valid && up.Quantity == q && SameValue(up.Value, v)) same = &up;
        if (!same && startStop && c == 1) {
          const TCellMemo& stop = (*above)[2];
          if (stop.Valid && SameValue(stop.Value, v)) same = &stop;
        }
      }
      if (!same && startStop && c == 2 && row[1].Valid && SameValue(row[1].Value, v)) same = &row[1];
      m.Text = same ? same->Text : CellText(q, v);
      m.Quantity = q;
      m.Value = v;
      m.Valid = true;
      sgList->SetCell(c, i + 1, m.Text);
    }
  }
}

void TSegmentListFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight();
  const int numberWidth = HWidth(3);
  const int w = numberWidth + 3 * HWidth(20) + 4 * G;
  SizeWindow(w, 9 * FH + 6 * G);
  PlaceCaption(w);
  int row = 2;
  const TRect g = LayoutListGrid(sgList, &row, 5, w);
  SetBounds(sgList, g);
  const int ncols = sgList->ColCount();
  sgList->SetColWidth(0, numberWidth);
  if (ncols > 1) {
    const int other = (g.Width() - numberWidth) / (ncols - 1);
    for (int c = 1; c < ncols; ++c) sgList->SetColWidth(c, other);
  }
  const int model = ModelIndex();
  if (model >= 6 && model <= 9) {
    PlaceRow("ListIFBW", GetDialogCellRectOffset(g.Bottom, 1, w, 1, 3, 0));
    PlaceRow("ListDelay", GetDialogCellRectOffset(g.Bottom, 1, w, 2, 3, 0));
    PlaceRow("ListPower", GetDialogCellRectOffset(g.Bottom, 1, w, 3, 3, 0));
  } else {
    // No per-segment power on these models: the toggle is hidden (a power
    // column listed elsewhere still shows).
    PlaceRow("ListIFBW", GetDialogCellRectOffset(g.Bottom, 1, w, 1, 2, 0));
    PlaceRow("ListDelay", GetDialogCellRectOffset(g.Bottom, 1, w, 2, 2, 0));
    PlaceRow("ListPower", TRect{});
  }
  SetBounds(btAdd, GetDialogCellRectOffset(g.Bottom, 2, w, 1, 2, 0));
  SetBounds(btDelete, GetDialogCellRectOffset(g.Bottom, 2, w, 2, 2, 0));
  SetBounds(btSave, GetDialogCellRectOffset(g.Bottom, 3, w, 1, 3, 0));
  SetBounds(btRecall, GetDialogCellRectOffset(g.Bottom, 3, w, 2, 3, 0));
  SetBounds(btOk, GetDialogCellRectOffset(g.Bottom, 3, w, 3, 3, 0));
  Scroller->PlaceThumb();
}

TCellEditor TSegmentListFrm::CellEditor(int col, int row) {
  (void)row;
  const TMultyRange* r = ActiveRange();
  if (!r) return {};
  const std::vector<TQuantity> cols = Columns(*r);
  if (col <= 0 || col >= static_cast<int>(cols.size())) return {};
  const TSegmentValue v = SegmentValue(cols[static_cast<size_t>(col)]);
  if (!v.Get) return {};
  // The closures address the segment of the current row of the channel
  // active when they run: the table may change while the keypad is open
  // (a remote command, a recall), and a row that is gone is left alone.
  QPointer<TSegmentListFrm> self(this);
  return {.Kind = TCellEditor::Keypad,
          .Value = {.Caption = v.Caption,
                    .ValueKind = v.ValueKind,
                    .Unit = v.Unit,
                    .Get = [self, get = v.Get] {
                      const TMultyRange* r = ActiveRange();
                      const int i = self ? self->SelectedSegment(r) : -1;
                      return i >= 0 ? get(*r, i) : 0.0;
                    },
                    // A value the channel refuses (a power the analyzer
                    // cannot produce) is shown with its reason and the
                    // segment keeps its value.
                    .Set = [self, set = v.Set](double value) {
                      TMultyRange* r = ActiveRange();
                      const int i = self ? self->SelectedSegment(r) : -1;
                      if (i >= 0) SayingRefusal([&] { set(*r, i, value); });
                    }},
          .MoveDown = true};
}

void TSegmentListFrm::btAddMouseDown() {
  TMultyRange* r = ActiveRange();
  const int i = SelectedSegment(r);
  // A copy after the selected segment, its points cut to what the point
  // limit leaves (none when nothing is left).
  if (i >= 0) r->InsertSegment(i);
  TableChanged();
}

void TSegmentListFrm::btDeleteMouseDown() {
  TMultyRange* r = ActiveRange();
  const int i = SelectedSegment(r);
  // The last segment stays.
  if (i >= 0 && r->GetSegmentCount() > 1) r->DeleteSegment(i);
  TableChanged();
}

void TSegmentListFrm::btSaveMouseDown() {
  SaveThroughChooser(
      "Save Segment Table", kSegmentFileKind,
      [](const std::string& path) {
        TMultyRange* r = ActiveRange();
        if (!r) return;
        try {
          r->SaveSegments(path);
        } catch (const std::exception& e) {
          // The old file stays as it was (the range writes beside it first).
          MessageBoxes().ShowMessage(
              "Unable to save the segment table \"" + ExtractFileName(path) + "\": " + e.what(), "");
        }
      },
      TQuestionName::WithExtension);
}

void TSegmentListFrm::btRecallMouseDown() {
  RecallThroughChooser("Recall", kSegmentFileKind, [](const std::string& path) {
    TMultyRange* r = ActiveRange();
    if (!r) return;
    // A file the range cannot read leaves the table as it was.
    if (!r->LoadSegments(path))
      MessageBoxes().ShowMessage("Unable to read the segment table \"" + ExtractFileName(path) + "\"", "");
  });
}
