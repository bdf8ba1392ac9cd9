/*
 * Shows six fixed point counts and writes the chosen one to the active range through
 * SetPointCount. The additional button opens a keypad that reads and writes the same count, so
 * both routes end in the same setter.
 */
#include "dialogs/setup/PointsListUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "dialogs/setup/StimulusTexts.h"

OVRA_REGISTER_DIALOG(TPointsListFrm);

// The channel is looked up at every use: a picker left open acts on the
// channel that is active when it acts.
using stimulus_texts::ActiveRange;

TPointsListFrm::TPointsListFrm(QWidget* owner) : TListPickerFrm("TPointsListFrm", owner) {
  btMore = MakeButton("btMore", "More...", [this] { btMoreMouseDown(); });
  Build({.Caption = "Points",
         .Rows = {"10001", "1601", "801", "401", "201", "101"},
         .TranslateRows = false,
         .Values = {10001, 1601, 801, 401, 201, 101},
         .Read = [] {
           // Without an active range the count reads 0, which matches none of the values, so row 4
           // (201) is shown.
           const TMultyRange* r = ActiveRange();
           return r ? r->NPoints : 0;
         },
         .Apply = [](int points) {
           if (TMultyRange* r = ActiveRange()) r->SetPointCount(points);
         },
         // Any other count shows "201".
         .Fallback = 4,
         .VisibleRows = 6,
         .ExtraRows = 1,
         .DragScroll = true});
}

void TPointsListFrm::LayoutExtras(int offset, int width) {
  SetBounds(btMore, GetDialogCellRectOffset(offset, 1, width, 1, 1, 0));
}

void TPointsListFrm::btMoreMouseDown() {
  // The guarded pointer turns null if the picker is destroyed while OpenKeypad runs, and Close is
  // then skipped.
  QPointer<TPointsListFrm> self(this);
  OpenKeypad({.Caption = "Points",
              .ValueKind = 5,
              .Unit = 0,
              .Get = [] {
                const TMultyRange* r = ActiveRange();
                return r ? static_cast<double>(r->NPoints) : 0.0;
              },
              .Set = [](double v) {
                if (TMultyRange* r = ActiveRange()) r->SetPointCount(TruncToInt(v));
              },
              .AlwaysOpen = true});
  if (self) Close(ovra::platform::mrCancel);
}
