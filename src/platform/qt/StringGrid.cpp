/*
 * Keeps a table of strings with its row heights and column widths, paints it and handles
 * selection. Fixed rows stay at the top while the others scroll by whole rows from FTopRow;
 * columns do not scroll. Painting, CellRect and CellAt add up the same heights and line widths, so
 * a change to one must be made in the others. Mouse and keyboard choose rows through SetRow, which
 * clamps, scrolls the row into view and then reports. The count setters keep the size lists and
 * the cells in step with the counts, which the index checks rely on.
 */
#include "platform/qt/StringGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Panels.h"

namespace ovra::platform {

namespace {
constexpr int kMaxCells = 1 << 20;  // rows or columns
}

TStringGrid::TStringGrid(const std::string& name, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromStdString(name));
  setFocusPolicy(Qt::StrongFocus);
  FRowHeights.assign(FRowCount, DefaultRowHeight);
  FColWidths.assign(FColCount, DefaultColWidth);
  FCells.assign(FRowCount, std::vector<std::string>(FColCount));
}

void TStringGrid::SetColCount(int n) {
  // At least one column remains, so FColCount - 1 is a valid index.
  n = std::clamp(n, 1, kMaxCells);
  FColCount = n;
  // Existing widths and texts are kept; shrinking discards what lies beyond the new count.
  FColWidths.resize(n, DefaultColWidth);
  for (auto& r : FCells) r.resize(n);
  FCol = std::min(FCol, n - 1);
  update();
}

void TStringGrid::SetRowCount(int n) {
  n = std::clamp(n, 1, kMaxCells);
  FRowCount = n;
  FRowHeights.resize(n, DefaultRowHeight);
  FCells.resize(n, std::vector<std::string>(FColCount));
  // The inner min keeps the lower bound from passing the upper one, which std::clamp requires.
  // Going from 10 rows to 4 with one fixed row moves a selection at 7 to 3.
  FRow = std::clamp(FRow, std::min(FixedRows, n - 1), n - 1);
  // The top row may now lie past the end; setting it again clamps it to the new count.
  SetTopRow(FTopRow);
  update();
}

int TStringGrid::RowHeight(int row) const {
  return row >= 0 && row < FRowCount ? FRowHeights[row] : DefaultRowHeight;
}
void TStringGrid::SetRowHeight(int row, int h) {
  if (row < 0 || row >= FRowCount) return;
  FRowHeights[row] = std::max(0, h);
  update();
}
void TStringGrid::SetAllRowHeights(int h) {
  DefaultRowHeight = std::max(0, h);
  // Heights set for single rows are overwritten too, and rows added later take the new default.
  std::fill(FRowHeights.begin(), FRowHeights.end(), DefaultRowHeight);
  update();
}
int TStringGrid::ColWidth(int col) const {
  return col >= 0 && col < FColCount ? FColWidths[col] : DefaultColWidth;
}
void TStringGrid::SetColWidth(int col, int w) {
  if (col < 0 || col >= FColCount) return;
  FColWidths[col] = std::max(0, w);
  update();
}

std::string TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return {};
  return FCells[row][col];
}
void TStringGrid::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return;
  FCells[row][col] = text;
  update();
}

void TStringGrid::SetColor(uint32_t color) {
  if (color == FColor) return;
  FColor = color;
  update();
}

// Counts the scrolling rows that fit completely. With height 100, one fixed row, rows of 20 and
// lines of 1, the rows end at 41, 62, 83 and 104, so the result is 3.
int TStringGrid::VisibleRowCount() const {
  int y = 0;
  for (int r = 0; r < std::min(FixedRows, FRowCount); ++r) y += RowHeight(r) + GridLineWidth;
  int n = 0;
  for (int r = FTopRow; r < FRowCount; ++r) {
    y += RowHeight(r);
    // Tested before the line width is added: the line under the last row need not fit.
    if (y > height()) break;
    y += GridLineWidth;
    ++n;
  }
  return n;
}

void TStringGrid::SetTopRow(int row) {
  const int first = std::min(FixedRows, FRowCount - 1);
  // The last top row that still fills the grid.
  int last = FRowCount - 1;
  int y = 0;
  for (int r = 0; r < std::min(FixedRows, FRowCount); ++r) y += RowHeight(r) + GridLineWidth;
  int room = height() - y;
  for (int r = FRowCount - 1; r >= first; --r) {
    room -= RowHeight(r) + GridLineWidth;
    // Walks up from the last row until the room runs out. With height 100, 10 rows of 20, one of
    // them fixed, and lines of 1, room goes 79, 58, 37, 16, -5, so row 7 is the furthest top row.
    // If not even the last row fits, it can still be the top.
    if (room + GridLineWidth < 0) break;
    last = r;
  }
  row = std::clamp(row, first, std::max(first, last));
  if (row == FTopRow) return;
  FTopRow = row;
  update();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TStringGrid::SetRow(int row) {
  // Clamping here lets the key handler pass FRow - 1 or FRow + 1 at the ends without checking.
  row = std::clamp(row, std::min(FixedRows, FRowCount - 1), FRowCount - 1);
  if (row == FRow) return;
  // Set before scrolling, so an OnTopLeftChanged callback already sees the new selection.
  FRow = row;
  ScrollToRow(row);
  update();
  if (OnSelectCell) OnSelectCell(this);
}

void TStringGrid::ScrollToRow(int row) {
  if (row < FTopRow) {
    SetTopRow(row);
  } else {
    const int visible = std::max(1, VisibleRowCount());
    // With top row 1 and 3 visible rows, choosing row 6 makes row 4 the top and shows 4 to 6. When
    // no row fits completely, the chosen row itself becomes the top.
    if (row >= FTopRow + visible) SetTopRow(row - visible + 1);
  }
}

QRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return {};
  // A row scrolled off above has no place and gets an empty rectangle; one below the bottom edge
  // still gets its position.
  if (row >= FixedRows && row < FTopRow) return {};
  int x = 0;
  for (int c = 0; c < col; ++c) x += ColWidth(c) + GridLineWidth;
  int y = 0;
  for (int r = 0; r < std::min(FixedRows, FRowCount) && r < row; ++r) y += RowHeight(r) + GridLineWidth;
  // With one fixed row, rows of 20, lines of 1 and top row 5, row 7 lies at 21 + 2 * 21 = 63.
  if (row >= FixedRows)
    for (int r = FTopRow; r < row; ++r) y += RowHeight(r) + GridLineWidth;
  return QRect(x, y, ColWidth(col), RowHeight(row));
}

QPoint TStringGrid::CellAt(QPoint p) const {
  int col = -1;
  int x = 0;
  for (int c = 0; c < FColCount; ++c) {
    if (p.x() >= x && p.x() < x + ColWidth(c)) {
      col = c;
      break;
    }
    x += ColWidth(c) + GridLineWidth;
  }
  int row = -1;
  int y = 0;
  // Each call advances y, so rows must be probed from top to bottom in painting order. A point on
  // a grid line matches no row.
  auto probe = [&](int r) {
    if (row < 0 && p.y() >= y && p.y() < y + RowHeight(r)) row = r;
    y += RowHeight(r) + GridLineWidth;
  };
  for (int r = 0; r < std::min(FixedRows, FRowCount); ++r) probe(r);
  for (int r = FTopRow; r < FRowCount && y < height(); ++r) probe(r);
  if (col < 0 || row < 0) return {-1, -1};
  return {col, row};
}

void TStringGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect(), ToQColor(FColor));
  auto draw = [&](int row) {
    for (int c = 0; c < FColCount; ++c) {
      const QRect cell = CellRect(c, row);
      // Also leaves out rows or columns hidden by a size of zero.
      if (cell.isEmpty() || cell.top() >= height()) continue;
      TGridDrawState state;
      state.Fixed = row < FixedRows || c < FixedCols;
      // The whole row counts as selected; FCol plays no part here.
      state.Selected = !state.Fixed && row == FRow;
      state.Focused = state.Selected && hasFocus();
      // Without a callback the default drawing runs whatever the flag says. With both, the
      // callback paints over the default cell.
      if (DefaultDrawing || !OnDrawCell) {
        p.fillRect(cell, state.Fixed ? QColor(170, 170, 170) : state.Selected ? QColor(142, 142, 142) : Qt::white);
        p.setPen(Qt::black);
        p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(FCells[row][c]));
      }
      if (OnDrawCell) {
        // Keeps a pen, font or clip set by the callback from leaking into the next cell.
        p.save();
        RunGuarded([&] { OnDrawCell(this, p, c, row, cell, state); });
        p.restore();
      }
    }
  };
  for (int r = 0; r < std::min(FixedRows, FRowCount); ++r) draw(r);
  for (int r = FTopRow; r < FRowCount; ++r) {
    if (CellRect(0, r).top() >= height()) break;
    draw(r);
  }
}

void TStringGrid::SetCol(int col) {
  const int c = std::clamp(col, std::min(FixedCols, FColCount - 1), FColCount - 1);
  if (c == FCol) return;
  FCol = c;
  update();
  if (OnSelectCell) OnSelectCell(this);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPoint cell = CellAt(event->position().toPoint());
  if (cell.y() >= FixedRows && cell.x() >= 0) {
    // Written before SetRow, so that its OnSelectCell sees both new coordinates.
    FCol = cell.x();
    SetRow(cell.y());
  }
  // Runs after the selection has moved, and also for a click that hits no cell.
  if (event->button() == Qt::LeftButton && OnClick) RunGuarded([&] { OnClick(this); });
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) RunGuarded([&] { OnDblClick(this); });
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
  // A common wheel notch is 120 units, so 240 moves two rows; turning away from the user is
  // positive and lowers the top row. The selection stays where it is.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) SetTopRow(FTopRow - steps);
  event->accept();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  if (!event->text().isEmpty() && OnKeyPress) {
    int key = event->text().at(0).unicode();
    RunGuarded([&] { OnKeyPress(this, key, event->text()); });
    // A key that is 0 after the callback is treated as handled. Arrow keys carry no text, so they
    // go straight to the navigation below.
    if (key == 0) return;
  }
  switch (event->key()) {
    case Qt::Key_Up: SetRow(FRow - 1); break;
    case Qt::Key_Down: SetRow(FRow + 1); break;
    case Qt::Key_PageUp: SetRow(FRow - std::max(1, VisibleRowCount())); break;
    case Qt::Key_PageDown: SetRow(FRow + std::max(1, VisibleRowCount())); break;
    case Qt::Key_Left:
      if (FCol > FixedCols) SetCol(FCol - 1);
      break;
    case Qt::Key_Right: SetCol(FCol + 1); break;
    case Qt::Key_Home: SetRow(FixedRows); break;
    case Qt::Key_End: SetRow(FRowCount - 1); break;
    // The base class leaves the key unaccepted, so the parent widget gets it.
    default: QWidget::keyPressEvent(event); break;
  }
}

}  // namespace ovra::platform
