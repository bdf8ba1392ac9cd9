/*
 * Lists the ports as plain numbers, six rows visible at a time, and returns the choice through the
 * caller's integer.
 */
#include "dialogs/analysis/SelectSourcePortUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TSourcePortFrm);

namespace {

// Sixteen rows whatever the number of connected analyzers.
std::vector<std::string> PortRows() {
  std::vector<std::string> rows;
  // Labels start at 1 while the port is 0-based: the row labelled "1" stands for port 0 and "16"
  // for port 15.
  for (int i = 1; i <= 16; ++i) rows.push_back(std::to_string(i));
  return rows;
}

}  // namespace

TSourcePortFrm::TSourcePortFrm(QWidget* owner, int* port) : TListPickerFrm("TSourcePortFrm", owner) {
  Build({.Caption = "Select Port",
         .Rows = PortRows(),
         .RowsPrefixed = true,
         .TranslateRows = false,
         .Target = port,
         .VisibleRows = 6,
         .ModalOnly = true,
         .ScrollTrack = true,
         .DragScroll = true,
         .SwallowAfterDblClick = true});
}
