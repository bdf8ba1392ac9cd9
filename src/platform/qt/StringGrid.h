#pragma once
// The string grid of the dialogs' lists: columns and rows of texts with
// fixed rows and columns at the top and left, per-row heights and per-column
// widths, a top row (the first scrollable row shown), row selection and
// owner-drawn cells. Clicks, double clicks, keys and changes of the top row
// reach the dialog through closures. The dialog look draws the cells with
// DrawListGridCell and the painted scroll bar beside the grid
// (display/ViewPropertiesDM.h); the grid draws no scroll bar itself.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace ovra::platform {

struct TGridDrawState {
  bool Selected = false;
  bool Fixed = false;
  bool Focused = false;
};

class TStringGrid : public QWidget {
 public:
  using TDrawCellEvent =
      std::function<void(TStringGrid* grid, QPainter& canvas, int col, int row, const QRect& cell, TGridDrawState state)>;
  using TGridEvent = std::function<void(TStringGrid* grid)>;

  explicit TStringGrid(const std::string& name, QWidget* parent = nullptr);

  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }
  void SetColCount(int n);
  void SetRowCount(int n);
  int FixedCols = 0;
  int FixedRows = 1;
  int DefaultRowHeight = 24;
  int DefaultColWidth = 64;
  int RowHeight(int row) const;
  void SetRowHeight(int row, int h);
  // Every row to h.
  void SetAllRowHeights(int h);
  int ColWidth(int col) const;
  void SetColWidth(int col, int w);

  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);

  // The first scrollable row shown (FixedRows .. RowCount - 1).
  int TopRow() const { return FTopRow; }
  void SetTopRow(int row);
  // The selected row and column.
  int Row() const { return FRow; }
  int Col() const { return FCol; }
  void SetRow(int row);
  // The selected column, kept within the scrollable columns (FixedCols ..
  // ColCount - 1); Left and Right move it.
  void SetCol(int col);
  // Scrollable rows that fit entirely below the fixed rows.
  int VisibleRowCount() const;
  // The cell under a point (-1, -1 outside the cells).
  QPoint CellAt(QPoint p) const;
  QRect CellRect(int col, int row) const;

  // Background colour of the grid outside the cells (Windows value).
  void SetColor(uint32_t color);
  uint32_t Color() const { return FColor; }
  // The grid line width between cells (the list look sets 0).
  int GridLineWidth = 1;
  bool DefaultDrawing = true;
  int Tag = 0;

  TDrawCellEvent OnDrawCell;
  TGridEvent OnClick;
  TGridEvent OnDblClick;
  TGridEvent OnTopLeftChanged;
  TGridEvent OnSelectCell;
  // A typed character; set key to 0 to consume it.
  std::function<void(TStringGrid* grid, int& key, const QString& text)> OnKeyPress;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ScrollToRow(int row);
  int FColCount = 5;
  int FRowCount = 5;
  int FTopRow = 1;
  int FRow = 1;
  int FCol = 0;
  uint32_t FColor = 0xE6E6E6;
  std::vector<int> FRowHeights;
  std::vector<int> FColWidths;
  std::vector<std::vector<std::string>> FCells;  // [row][col]
};

}  // namespace ovra::platform
