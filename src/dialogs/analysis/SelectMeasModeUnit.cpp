#include "dialogs/analysis/SelectMeasModeUnit.h"

#include <cstdio>

#include "app/DialogFactory.h"
#include "engine/ScannerEngine.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TMeasModeFrm);

using namespace ovra::platform;

namespace {

bool PortModes(int mode) { return mode == 0 || mode == 1 || (mode >= 7 && mode <= 9); }

}  // namespace

std::string TMeasModeFrm::RowText(int mode, int row, int sourcePort) {
  const char* name = nullptr;
  switch (mode) {
    case 0: name = "S"; break;
    case 1: name = "A"; break;
    case 7: name = "Et"; break;
    case 8: name = "El"; break;
    case 9: name = "Ex"; break;
    default: break;
  }
  if (mode >= 2 && mode <= 6) return " --";
  if (!name) return "";
  // The error terms have no row for the source port itself.
  if (mode >= 7 && row == sourcePort) return "";
  char text[32];
  // Two numbers run together up to port 9; a dot parts them beyond.
  std::snprintf(text, sizeof text, row > 8 || sourcePort > 8 ? " %s%d.%d" : " %s%d%d", name, row + 1,
                sourcePort + 1);
  return text;
}

TMeasModeFrm::TMeasModeFrm(QWidget* owner, TMeasurement* trace)
    : TDialogFrame("TMeasModeFrm", owner, TKeys::WithCancel), FTrace(trace ? trace : ActiveTrace()) {
  SetCaption("Measurement");
  AddRow("SourcePort", "Source Port", [this] {
    if (CloseIfTraceGone()) return;
    PickValue("TSourcePortFrm", Trace()->SPort, [this](int port) {
      // The trace may have gone while the picker ran.
      if (TMeasurement* t = Trace()) t->SetSPort(port);
    });
    // Gone while the picker ran: the dialog goes too.
    CloseIfTraceGone();
  }).Text = [this]() -> std::optional<std::string> {
    const TMeasurement* t = Trace();
    if (!t) return std::nullopt;
    return CaptionPrefix() + std::to_string(t->SPort + 1);
  };
  sgList = MakeListGrid(this);
  VScrollBar = MakeScrollTrack(this);
  VScrollShape = MakeScrollThumb(this);
  Scroller = new TListScroller(sgList, VScrollBar, VScrollShape);
  Scroller->DragScroll = true;
  sgList->OnDblClick = [this](TStringGrid*) {
    Scroller->MarkDoubleClick();
    sgListDblClick();
  };
  MakeCancel();
  MakeApply("Ok");
  btApply->OnMouseDown = [this](TSoftButton*) { btApplyMouseDown(); };
  MakeEscapeButton();
  // Open until Ok, Cancel or Escape, also when modeless.
  SetModalOnly(true);
  // A dialog made for no trace, or shown after its trace went, closes at once.
  auto shown = OnShow;
  OnShow = [this, shown] {
    if (shown) shown();
    CloseIfTraceGone();
  };
  TraceWatch.SetEnabled(false);
  TraceWatch.SetInterval(100);
  TraceWatch.OnTimer = [this](TTimer*) { CloseIfTraceGone(); };
  TraceWatch.SetEnabled(true);
  Finish();
}

bool TMeasModeFrm::CloseIfTraceGone() {
  if (FTrace.Alive()) return false;
  TraceWatch.SetEnabled(false);
  Close(mrCancel);
  return true;
}

int TMeasModeFrm::GetSelectedRow() const { return sgList->Row() - sgList->FixedRows; }

void TMeasModeFrm::RefreshValues() {
  const TMeasurement* t = Trace();
  if (!t) {
    // Nothing left to read; the dialog goes (once it runs).
    if (isVisible()) CloseIfTraceGone();
    return;
  }
  const int m = t->MeasMode, s = t->SPort;
  // A row for each port the program has: a receive port it lacks would
  // read no data.
  const int rows = ProgramPortCount();
  if (sgList->RowCount() != rows) {
    sgList->SetRowCount(rows);
    Scroller->PlaceThumb();
  }
  for (int r = 0; r < rows; ++r) sgList->SetCell(0, r, RowText(m, r, s));
  if (PortModes(m)) {
    // A stored port outside the list leaves the list's own row.
    if (t->RPort >= 0 && t->RPort < rows) sgList->SetRow(t->RPort);
  } else if (m >= 2 && m <= 6) {
    sgList->SetRow(0);
  }
}

void TMeasModeFrm::ApplyChoice() {
  TMeasurement* t = Trace();
  // Modes 7 to 9 too on the empty row of the source port: the receive
  // port becomes the source port.
  if (t && PortModes(t->MeasMode)) t->SetRPort(GetSelectedRow());
}

void TMeasModeFrm::btApplyMouseDown() {
  if (CloseIfTraceGone()) return;
  PressApply();
}

void TMeasModeFrm::sgListDblClick() {
  if (CloseIfTraceGone()) return;
  const int m = Trace()->MeasMode;
  if (PortModes(m)) {
    btApplyMouseDown();
  } else if (m < 2 || m > 6) {
    Close(mrOk);
  }
}

bool TMeasModeFrm::FormKeyDown(int key, const QString& text) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    btApplyMouseDown();
    return true;
  }
  return TDialogFrame::FormKeyDown(key, text);
}

void TMeasModeFrm::LayoutControls() {
  const int w = PickerWidth();
  const int G = Gap(), FH = FieldHeight();
  SizeWindow(w, 9 * FH + 5 * G);
  PlaceCaption(w);
  PlaceRow("SourcePort", GetDialogCellRect(2, w, 1, 1, 0));
  int row = 3;
  const TRect grid = LayoutListGrid(sgList, &row, 6, w);
  SetBounds(sgList, grid);
  sgList->SetColWidth(0, grid.Width());
  SetBounds(btCancel, GetDialogCellRectOffset(grid.Bottom, 1, w, 1, 2, 0));
  SetBounds(btApply, GetDialogCellRectOffset(grid.Bottom, 1, w, 2, 2, 0));
  // The selected row in view now that the list has its height.
  sgList->SetRow(sgList->Row());
  Scroller->PlaceThumb();
}
