#include "dialogs/ListPicker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/LanguageDM.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

// --- The list and its scroll track ------------------------------------------------------

TStringGrid* MakeListGrid(QWidget* form, int fixedRows) {
  auto* grid = new TStringGrid("sgList", form);
  grid->FixedCols = 0;
  grid->FixedRows = fixedRows;
  grid->SetColCount(1);
  grid->SetRowCount(std::max(1, fixedRows + 1));
  grid->GridLineWidth = 0;
  grid->DefaultDrawing = false;
  grid->SetRow(fixedRows);
  grid->SetTopRow(fixedRows);
  grid->OnDrawCell = [](TStringGrid* g, QPainter& canvas, int col, int row, const QRect& cell, TGridDrawState state) {
    DrawListGridCell(g, canvas, col, row, TRect{cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1}, state);
  };
  return grid;
}

TShape* MakeScrollTrack(QWidget* form) {
  auto* track = new TShape("VScrollBar", form);
  track->setGeometry(0, 0, 0, 0);
  return track;
}

TSoftButton* MakeScrollThumb(QWidget* form) {
  auto* thumb = new TSoftButton("VScrollShape", form);
  thumb->setGeometry(0, 0, 0, 0);
  return thumb;
}

TListScroller::TListScroller(TStringGrid* grid, TShape* track, TSoftButton* thumb)
    : QObject(grid), FGrid(grid), FTrack(track), FThumb(thumb) {
  grid->installEventFilter(this);
  if (thumb) thumb->installEventFilter(this);
  grid->OnTopLeftChanged = [this](TStringGrid*) {
    if (!FThumbHeld) PlaceThumb();
  };
}

int TListScroller::LastTopRow() const {
  return std::max(FGrid->FixedRows, FGrid->RowCount() - FGrid->VisibleRowCount());
}

void TListScroller::PlaceThumb() {
  if (FTrack) SetBounds(FTrack, GetGridScrollTrackRect(FGrid));
  if (FThumb) {
    const TRect r = GetGridScrollThumbRect(FGrid);
    SetBounds(FThumb, r);
    FThumbTop = r.Top;
  }
}

void TListScroller::ThumbDown() { FThumbHeld = true; }

void TListScroller::ThumbMove(int formY) {
  if (!FThumbHeld || !FThumb) return;
  const int G = TDialogFrame::Gap();
  const QRect g = FGrid->geometry();
  const int travel = g.height() - 3 * G;
  // The thumb stays on the track; past its ends it sits at the end.
  const int top = std::clamp(formY, g.y(), g.y() + travel + 1);
  FThumb->move(FThumb->x(), top);
  FThumbTop = top;
  const int fixed = FGrid->FixedRows;
  const int span = FGrid->RowCount() - FGrid->VisibleRowCount() - fixed;
  if (travel <= 0 || span <= 0) return;
  const double exact = static_cast<double>(span) * (top - g.y()) / travel + fixed;
  // Never a top row outside fixed rows .. rows - visible.
  const int row = std::clamp(static_cast<int>(std::trunc(exact)), fixed, LastTopRow());
  if (row != FGrid->TopRow()) FGrid->SetTopRow(row);
}

void TListScroller::ThumbUp() { FThumbHeld = false; }

void TListScroller::ListDown(int y) {
  if (SwallowAfterDblClick && FDoubleClicked) {
    FDoubleClicked = false;
    return;
  }
  if (!DragScroll) return;
  FRefY = y;
  FListHeld = true;
}

void TListScroller::ListMove(int y) {
  if (!FListHeld) return;
  const int top = FGrid->TopRow();
  if (y < FRefY - 10) {
    FRefY = y;
    if (top > FGrid->FixedRows) FGrid->SetTopRow(top - 1);
  } else if (y > FRefY + 10) {
    FRefY = y;
    if (top < FGrid->RowCount() - FGrid->VisibleRowCount()) FGrid->SetTopRow(top + 1);
  }
}

void TListScroller::ListUp() { FListHeld = false; }

bool TListScroller::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (watched == FThumb) {
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) ThumbDown();
    if (type == QEvent::MouseMove) {
      const QPoint p = FThumb->mapTo(FThumb->window(), me->position().toPoint());
      RunGuarded([&] { ThumbMove(p.y()); });
    }
    if (type == QEvent::MouseButtonRelease) ThumbUp();
    return false;
  }
  if (watched == FGrid) {
    const int y = me->position().toPoint().y();
    switch (type) {
      case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton) ListDown(y);
        return false;
      case QEvent::MouseMove: RunGuarded([&] { ListMove(y); }); return false;
      case QEvent::MouseButtonRelease: ListUp(); return false;
      case QEvent::MouseButtonDblClick:
        // The double-click, then the mouse-down it carries (which the mark
        // may swallow), as the list's own order has it.
        if (me->button() != Qt::LeftButton) return false;
        if (FGrid->OnDblClick) {
          QPointer<QObject> self(this);
          RunGuarded([&] { FGrid->OnDblClick(FGrid); });
          if (!self) return true;
        }
        ListDown(y);
        return true;
      default: break;
    }
  }
  return false;
}

// --- The picker ---------------------------------------------------------------------------

TListPickerFrm::TListPickerFrm(const std::string& formClass, QWidget* owner)
    : TDialogFrame(formClass, owner, TKeys::WithCancel) {
  sgList = MakeListGrid(this);
}

void TListPickerFrm::Build(TPickerSpec spec) {
  FSpec = std::move(spec);
  SetCaption(FSpec.Caption);
  const int n = static_cast<int>(FSpec.Rows.size());
  sgList->SetRowCount(std::max(1, n));
  for (int i = 0; i < n; ++i) {
    const std::string& english = FSpec.Rows[static_cast<size_t>(i)];
    std::string text = FSpec.TranslateRows ? TLangModule::Translate(english) : english;
    if (FSpec.RowsPrefixed) text = CaptionPrefix() + text;
    sgList->SetCell(0, i, text);
  }
  MakeCancel(FSpec.CancelCaption);
  MakeApply(FSpec.ApplyCaption);
  if (FSpec.ScrollTrack) {
    VScrollBar = MakeScrollTrack(this);
    VScrollShape = MakeScrollThumb(this);
  }
  Scroller = new TListScroller(sgList, VScrollBar, VScrollShape);
  Scroller->DragScroll = FSpec.DragScroll;
  Scroller->SwallowAfterDblClick = FSpec.SwallowAfterDblClick;
  sgList->OnDblClick = [this](TStringGrid*) {
    Scroller->MarkDoubleClick();
    PressApply();
  };
  HandlesRefresh = FSpec.HandlesRefresh;
  SetKeys(FSpec.Keys);
  NeverTranslucent = FSpec.NeverTranslucent;
  SetModalOnly(FSpec.ModalOnly);
  Finish();
}

int TListPickerFrm::GetSelectedRow() const { return sgList->Row() - sgList->FixedRows; }

void TListPickerFrm::RefreshValues() {
  const int n = static_cast<int>(FSpec.Rows.size());
  const bool known = FSpec.Target || FSpec.Read;
  if (known && n > 0) {
    const int value = FSpec.Target ? *FSpec.Target : FSpec.Read();
    int row = FSpec.Fallback;
    for (int i = 0; i < n; ++i) {
      const int v = FSpec.Values.empty() ? i : FSpec.Values[static_cast<size_t>(i)];
      if (v == value) {
        row = i;
        break;
      }
    }
    // A picker never selects a row its list lacks.
    if (row >= 0 && row < sgList->RowCount()) sgList->SetRow(row);
  }
  if (FSpec.TopRowFirst) sgList->SetTopRow(0);
}

void TListPickerFrm::LayoutControls() {
  const int n = static_cast<int>(FSpec.Rows.size());
  const int visible = FSpec.VisibleRows > 0 ? FSpec.VisibleRows : std::max(1, n);
  const int extra = FSpec.ExtraRows;
  const int w = FSpec.Width > 0 ? FSpec.Width : PickerWidth();
  const int G = Gap(), FH = FieldHeight();
  SizeWindow(w, (4 + extra) * G + (visible + 2 + extra) * FH);
  PlaceCaption(w);
  int row = 2;
  const TRect grid = LayoutListGrid(sgList, &row, visible, w);
  SetBounds(sgList, grid);
  sgList->SetColWidth(0, grid.Width());
  LayoutExtras(grid.Bottom, w);
  SetBounds(btCancel, GetDialogCellRectOffset(grid.Bottom, 1 + extra, w, 1, 2, 0));
  SetBounds(btApply, GetDialogCellRectOffset(grid.Bottom, 1 + extra, w, 2, 2, 0));
  // The selected row in view again now that the list has its height.
  sgList->SetTopRow(sgList->TopRow());
  Scroller->PlaceThumb();
}

void TListPickerFrm::ApplyChoice() {
  const int row = GetSelectedRow();
  const int n = static_cast<int>(FSpec.Rows.size());
  // A row outside the table closes without setting anything.
  if (row < 0 || row >= n) return;
  const int value = FSpec.Values.empty() ? row : FSpec.Values[static_cast<size_t>(row)];
  if (FSpec.Target) *FSpec.Target = value;
  if (FSpec.Apply) FSpec.Apply(value);
}
