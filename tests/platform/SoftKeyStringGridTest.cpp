// The string grid of the dialogs' lists: cells, fixed rows, row heights,
// the top row and its event, row selection by click and keys, owner drawing.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "display/GuiTestSupport.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;

// Each test gets a fresh grid with this geometry, and the coordinates in the tests are derived
// from it. The title occupies y 0 to 19 and row r starts at 20 * (r - TopRow + 1). Column 0 covers
// x 0 to 49 and column 1 covers x 50 to 149, so changing a size here shifts the expected rows and
// columns below.
class StringGrid : public ovra::test::GuiTest {
 protected:
  // 2 columns, a fixed title row and 20 rows of 20 pixels, 5 of them visible.
  void SetUp() override {
    GuiTest::SetUp();
    // Without line width the rows sit exactly 20 pixels apart, so the 120 pixel height holds the
    // title and five whole rows.
    grid.GridLineWidth = 0;
    grid.SetColCount(2);
    grid.SetRowCount(21);
    grid.SetAllRowHeights(20);
    grid.SetColWidth(0, 50);
    grid.SetColWidth(1, 100);
    grid.resize(150, 6 * 20);
    for (int r = 1; r < 21; ++r) grid.SetCell(0, r, std::to_string(r));
    grid.show();
  }
  // Events go through sendEvent, which handles them before it returns, so a test can check the
  // grid right after the call. With twice set, the double click follows the press, and a handler
  // log shows both.
  void Click(QPoint at, bool twice = false) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(grid.mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &press);
    if (twice) {
      QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(grid.mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&grid, &dbl);
    }
  }
  void Key(int key, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&grid, &e);
  }
  TStringGrid grid{"sgList"};
};

TEST_F(StringGrid, TopRowIsClampedAndReportedOnce) {
  EXPECT_EQ(grid.VisibleRowCount(), 5);
  int changes = 0;
  grid.OnTopLeftChanged = [&](TStringGrid*) { ++changes; };
  // The third number is the running total of events, not the count for that step. The last top row
  // is 21 - 5 = 16, so 100 ends there. Row 0 is the title, so 0 ends at 1, and -5 ends at the same
  // 1 without another event.
  struct Step {
    int set, want, changes;
  } steps[] = {{4, 4, 1}, {4, 4, 1}, {100, 16, 2}, {0, 1, 3}, {-5, 1, 3}};
  for (const auto& s : steps) {
    grid.SetTopRow(s.set);
    EXPECT_EQ(grid.TopRow(), s.want) << s.set;
    EXPECT_EQ(changes, s.changes) << s.set;
  }
  grid.SetTopRow(10);
  // CellAt answers with column as x and row as y. Pixel 25 lies in the slot from 20 to 39, right
  // below the title, which shows the top row.
  EXPECT_EQ(grid.CellAt(QPoint(10, 25)), QPoint(0, 10));   // first scrolled row under the title
  EXPECT_EQ(grid.CellAt(QPoint(60, 5)), QPoint(1, 0));     // the fixed row stays
  EXPECT_EQ(grid.CellAt(QPoint(200, 5)), QPoint(-1, -1));  // outside the columns
  EXPECT_TRUE(grid.CellRect(0, 5).isEmpty());              // scrolled away
}

TEST_F(StringGrid, ClickAndKeysSelectRowsAndKeepThemInView) {
  std::vector<std::string> log;
  grid.OnClick = [&](TStringGrid* g) { log.push_back("click " + std::to_string(g->Row())); };
  grid.OnDblClick = [&](TStringGrid* g) { log.push_back("dbl " + std::to_string(g->Row())); };
  Click(QPoint(10, 65), true);  // row 3
  EXPECT_EQ(grid.Row(), 3);
  Click(QPoint(10, 5));  // the title row selects nothing
  EXPECT_EQ(grid.Row(), 3);
  // The title click still fires OnClick, but Row() is unchanged, so the log gains a second "click
  // 3".
  EXPECT_EQ(log, (std::vector<std::string>{"click 3", "dbl 3", "click 3"}));
  for (int i = 0; i < 5; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(grid.Row(), 8);
  // Five steps down from row 3 reach row 8. With five visible rows the top has to move to 8 - 4 =
  // 4, the smallest scroll that shows it.
  EXPECT_EQ(grid.TopRow(), 4);  // row 8 is the last visible one
  Key(Qt::Key_End);
  EXPECT_EQ(grid.Row(), 20);
  EXPECT_EQ(grid.TopRow(), 16);
  Key(Qt::Key_Home);
  EXPECT_EQ(grid.Row(), 1);
  EXPECT_EQ(grid.TopRow(), 1);
  Key(Qt::Key_Up);
  EXPECT_EQ(grid.Row(), 1);
  // A key handler may consume a typed character.
  std::string typed;
  grid.OnKeyPress = [&](TStringGrid*, int& key, const QString& text) {
    typed += text.toStdString();
    if (text == "j") key = 0;
  };
  Key(Qt::Key_J, "j");
  EXPECT_EQ(typed, "j");
}

TEST_F(StringGrid, TheSelectedColumnStaysAmongTheScrollableOnes) {
  grid.SetColCount(4);
  // One fixed column out of four leaves columns 1 to 3 selectable, which gives the limits for both
  // the keys and SetCol.
  grid.FixedCols = 1;
  grid.SetCol(2);
  EXPECT_EQ(grid.Col(), 2);
  grid.setFocus();
  Key(Qt::Key_Right);
  EXPECT_EQ(grid.Col(), 3);
  Key(Qt::Key_Right);  // the last column stays
  EXPECT_EQ(grid.Col(), 3);
  // Two steps already lead from column 3 to column 1; the other two must have no effect.
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Left);
  EXPECT_EQ(grid.Col(), 1);  // never into the fixed column
  grid.SetCol(-5);
  EXPECT_EQ(grid.Col(), 1);
  grid.SetCol(99);
  EXPECT_EQ(grid.Col(), 3);
}

TEST_F(StringGrid, OwnerDrawingSeesEveryShownCellWithItsState) {
  std::set<std::pair<int, int>> drawn;
  int selected = -1, fixedCells = 0;
  grid.DefaultDrawing = false;
  grid.OnDrawCell = [&](TStringGrid*, QPainter& p, int c, int r, const QRect& cell, TGridDrawState s) {
    drawn.insert({c, r});
    if (s.Selected) selected = r;
    if (s.Fixed) ++fixedCells;
    p.fillRect(cell, Qt::red);
  };
  grid.SetRow(2);
  const QImage img = grid.grab().toImage();
  EXPECT_EQ(selected, 2);
  // One title row times two columns gives 2. The count holds only if each title cell is drawn once
  // after the handler is installed.
  EXPECT_EQ(fixedCells, 2);
  // The top row is still 1, so rows 1 to 5 are shown and row 7 must not reach the handler.
  EXPECT_TRUE(drawn.count({1, 5}));
  EXPECT_FALSE(drawn.count({0, 7}));
  // This pixel lies in title cell (0, 0), so the handler's fill must cover fixed cells too.
  EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0));
}

TEST_F(StringGrid, CountsFromOutsideAreBounded) {
  grid.SetRowCount(-3);
  EXPECT_EQ(grid.RowCount(), 1);
  grid.SetColCount(1 << 30);
  EXPECT_EQ(grid.ColCount(), 1 << 20);
  // Only row 0 is left, so this cell does not exist and reads as empty text.
  EXPECT_EQ(grid.Cell(5, 5), "");
  grid.SetCell(-1, 0, "x");  // ignored
}

}  // namespace
