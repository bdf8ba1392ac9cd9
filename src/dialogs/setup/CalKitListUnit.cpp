/*
 * Shows the kits of the shared kit module in a grid without a heading row, so that grid row i
 * stands for kit i. The constructor fills the grid, moves to the active kit and then lays out the
 * controls, in that order. Ok and a double-click both end in ApplyChoice, which hands the row to
 * the kit list. After an edit the rows are read again from the module.
 */
#include "dialogs/setup/CalKitListUnit.h"

#include <QPointer>

#include <algorithm>

#include "app/DialogFactory.h"
#include "calkit/CalKitsDM.h"

OVRA_REGISTER_DIALOG(TCalKitListFrm);

using namespace ovra::platform;

namespace {

TCalKits* Kits() { return CalKitsModule ? CalKitsModule->Kits : nullptr; }

}  // namespace

TCalKitListFrm::TCalKitListFrm(QWidget* owner) : TDialogFrame("TCalKitListFrm", owner, TKeys::WithCancel) {
  SetCaption("Calibration Kits");
  sgList = MakeListGrid(this);
  sgList->SetColCount(3);
  VScrollBar = MakeScrollTrack(this);
  VScrollShape = MakeScrollThumb(this);
  Scroller = new TListScroller(sgList, VScrollBar, VScrollShape);
  Scroller->DragScroll = true;
  Scroller->SwallowAfterDblClick = true;
  sgList->OnDblClick = [this](TStringGrid*) {
    Scroller->MarkDoubleClick();
    PressOk();
  };
  btEdit = MakeButton("btEdit", "Edit Cal Kit", [this] { btEditMouseDown(); });
  MakeCancel();
  MakeOk();
  MakeEscapeButton();
  SetModalOnly(true);
  HandlesRefresh = false;
  // The rows must exist before the active kit is selected, since its index is checked against the
  // row count.
  Refresh();
  // The selected kit, once.
  if (TCalKits* kits = Kits(); kits && kits->ActiveKitIndex >= 0 && kits->ActiveKitIndex < sgList->RowCount())
    sgList->SetRow(kits->ActiveKitIndex);
  LayoutControls();
}

void TCalKitListFrm::RefreshValues() {
  TCalKits* kits = Kits();
  const int n = kits ? kits->Count() : 0;
  // With no kits the grid still keeps one row, which is blanked below so that no old text stays in
  // it.
  sgList->SetRowCount(std::max(1, n));
  if (n == 0) {
    for (int c = 0; c < 3; ++c) sgList->SetCell(c, 0, "");
    return;
  }
  for (int i = 0; i < n; ++i) {
    const TCalKit& kit = kits->Kit(i);
    sgList->SetCell(0, i, std::to_string(i + 1));
    sgList->SetCell(1, i, kit.Label);
    sgList->SetCell(2, i, kit.Description);
  }
}

void TCalKitListFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight();
  const int number = ButtonTextWidth(" 55 "), label = HWidth(14);
  const int w = number + label + HWidth(43) + 6 + 2 * G + 12;
  SizeWindow(w, 5 * G + 9 * FH);
  PlaceCaption(w);
  int row = 2;
  const TRect grid = LayoutListGrid(sgList, &row, 6, w);
  SetBounds(sgList, grid);
  sgList->SetColWidth(0, number + 6);
  sgList->SetColWidth(1, label + 6);
  // The description takes what the other two columns leave; the 12 is the 6 added to each of them.
  sgList->SetColWidth(2, std::max(0, grid.Width() - number - label - 12));
  SetBounds(btEdit, GetDialogCellRectOffset(grid.Bottom, 1, w, 1, 1, 0));
  SetBounds(btCancel, GetDialogCellRectOffset(grid.Bottom, 2, w, 1, 2, 0));
  SetBounds(btOk, GetDialogCellRectOffset(grid.Bottom, 2, w, 2, 2, 0));
  // The selected row in view now that the list has its height.
  sgList->SetTopRow(sgList->TopRow());
  Scroller->PlaceThumb();
}

void TCalKitListFrm::ApplyChoice() {
  // An empty user kit or a row outside the list is ignored by the list.
  if (TCalKits* kits = Kits()) kits->SelectKit(GetSelectedRow());
}

void TCalKitListFrm::btEditMouseDown() {
  QPointer<TCalKitListFrm> self(this);
  int kit = GetSelectedRow();
  TDialogRequest request;
  request.FormClass = "TCalKitFrm";
  // The editor gets the row through a pointer to this local, which outlives the call.
  request.Value = &kit;
  OpenChild(request);
  if (!self) return;
  // The rows again (a label or description may have changed); the
  // selection stays.
  const int row = sgList->Row();
  Refresh();
  // The kit count may have shrunk meanwhile, so the old row is selected again only if it still
  // exists.
  if (row < sgList->RowCount()) sgList->SetRow(row);
  LayoutControls();
}
