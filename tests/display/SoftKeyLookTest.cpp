// The painted soft key, the dialog look and the dialog layout helpers.
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

#include "core/ConvertHelpers.h"
#include "display/GuiTestSupport.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/StringGrid.h"

namespace {

// Checks the shared look by painting into images and comparing single pixels, and checks the
// layout helpers by comparing rectangles. TColor keeps red in its lowest byte while QRgb keeps
// blue there, so Rgb builds the expected colours and Q converts them before a pixel is compared,
// with alpha masked off. The fixture gives every test fresh view properties, so a changed gap,
// height or colour scheme does not reach the next one. Dialog and grid tests grab the widget
// first, because the look is applied while painting.
constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
// Reverses the byte order: Rgb(0, 166, 81) is 0x51A600 and becomes 0xFF00A651.
QRgb Q(TColor c) { return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

void SaveGrab(const QImage& img, const char* name) {
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  // The result of save is ignored, so the pictures serve for looking at and a failed write does
  // not fail a test.
  img.save(dir + "/" + name + ".png");
}

class SoftKeyLook : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
  }
  // Restores the global before the fixture frees vp_, so no pointer to the freed object is left
  // behind.
  void TearDown() override {
    ViewProperties = saved_;
    GuiTest::TearDown();
  }
  // A black bar of the given size with one key painted into r.
  QImage PaintKey(TPaintButton& b, const QImage& icon, TRect r, QSize size = {200, 60}) {
    QImage img(size, QImage::Format_RGB32);
    // A new QImage has undefined contents; the fill gives the pixel checks a known ground.
    img.fill(Qt::black);
    QPainter p(&img);
    b.Paint(p, icon, true, r);
    return img;
  }
  // Rows that hold a pixel of the colour between columns x0 and x1.
  static std::vector<int> RowsWith(const QImage& img, QRgb c, int x0, int x1) {
    // x1 is exclusive. Each matching row is added once, from top to bottom, so front() and back()
    // are the first and last rows of what was drawn.
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
      for (int x = x0; x < x1; ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  TViewProperties* saved_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
};

TEST_F(SoftKeyLook, LayoutRectanglesOfTheDialogGrid) {
  // With these values a row repeats every 36 pixels, so row 1 starts at 6 and row 2 at 42.
  vp_->Gap = 6;
  vp_->FieldHeight = 30;
  // Two columns in 300 pixels share 300 - 3 * 6 = 282, or 141 each: 6 to 147 and 153 to 294. A
  // size of 20 gives a square centred in the row's height, five pixels before the cell's right
  // edge. Button rectangles 1 and 2 are 30 pixel squares at the right, and index 0 takes the rest
  // up to 222.
  struct Case {
    TRect got, want;
  } cases[] = {
      {GetDialogCellRect(1, 300, 2, 2, 0), {153, 6, 294, 36}},
      {GetDialogCellRect(1, 300, 1, 1, 20), {269, 11, 289, 31}},
      {GetDialogCellRect(2, 300, 1, 2, 0), {6, 42, 147, 72}},
      {GetDialogButtonRect(2, 300, 0, 2), {6, 42, 222, 72}},
      {GetDialogButtonRect(2, 300, 1, 2), {228, 42, 258, 72}},
      {GetDialogButtonRect(2, 300, 2, 2), {264, 42, 294, 72}},
      {GetDialogCellRectOffset(100, 1, 300, 2, 2, 0), {153, 106, 294, 136}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Left, c.want.Left);
    EXPECT_EQ(c.got.Top, c.want.Top);
    EXPECT_EQ(c.got.Right, c.want.Right);
    EXPECT_EQ(c.got.Bottom, c.want.Bottom);
  }
}

TEST_F(SoftKeyLook, PanelPairSplitsTheRectangleInTwoEqualHalves) {
  QWidget parent;
  ovra::platform::TLabelPanel caption("pnA", &parent), value("pnB", &parent);
  // The rectangle is 61 rows high, so each half gets 61 / 2 = 30 and the odd row at the bottom
  // stays unused.
  LayoutPanelPair(&caption, &value, {10, 20, 110, 81});
  EXPECT_EQ(caption.geometry(), QRect(10, 20, 100, 30));
  EXPECT_EQ(value.geometry(), QRect(10, 50, 100, 30));
  EXPECT_TRUE(value.Label()->alignment() & Qt::AlignLeft);
}

TEST_F(SoftKeyLook, HoverCountsTheRightAndBottomEdgesOutside) {
  TPaintButton b(nullptr, "Start", true);
  b.Rect = {10, 10, 50, 30};
  // UpdateHover returns whether the state changed, not the state itself: (49, 29) is still inside
  // and gives false, while (50, 20) leaves and gives true.
  struct Step {
    int x, y;
    bool changed, hover;
  } steps[] = {{10, 10, true, true}, {49, 29, false, true}, {50, 20, true, false}, {20, 30, false, false},
               {20, 29, true, true}};
  for (const auto& s : steps) {
    EXPECT_EQ(b.UpdateHover(s.x, s.y), s.changed) << s.x << "," << s.y;
    EXPECT_EQ(b.Hover, s.hover);
  }
  // The last step left the key hovered, so the first call has something to clear and the second
  // has not.
  EXPECT_TRUE(b.ClearHover());
  EXPECT_FALSE(b.ClearHover());
}

TEST_F(SoftKeyLook, SplitByCharactersIntoTwoPieces) {
  const QFontMetrics fm(vp_->GetButtonFont());
  // Exactly the advance of four letters, so the first check also shows that a text as wide as the
  // limit still fits.
  const int w = fm.horizontalAdvance("ABCD");
  EXPECT_EQ(SplitTextToWidth(fm, 1, w, "ABCDEFGHIJ"), "ABCD");
  EXPECT_EQ(SplitTextToWidth(fm, 2, w, "ABCDEFGHIJ"), "EFGH");
  // "IJ" is left over after two pieces and is dropped; there is no third piece.
  EXPECT_EQ(SplitTextToWidth(fm, 3, w, "ABCDEFGHIJ"), "");
  EXPECT_EQ(SplitTextToWidth(fm, 1, -5, "ABC"), "");
  // The first piece already took the whole text.
  EXPECT_EQ(SplitTextToWidth(fm, 2, w, "AB"), "");
}

TEST_F(SoftKeyLook, CaptionOneLineCentredOrTwoLinesWhenTooWide) {
  const QFont f = vp_->GetButtonFont();
  const int L = ovra::platform::TextHeight(f) + 1;
  // Rows are matched on exactly this grey, so blended pixels at the edge of a letter do not count.
  const QRgb grey = qRgb(128, 128, 128);
  // No icon: the caption starts Gap from the left edge.
  TPaintButton one(nullptr, "Start", true);
  const TRect r{0, 0, 200, 60};
  QImage img = PaintKey(one, QImage(), r);
  SaveGrab(img, "softkey_one_line");
  auto rows = RowsWith(img, grey, 0, 200);
  ASSERT_FALSE(rows.empty());
  // Centres one line in the 60 rows, rounding up: a line of 21 starts at (60 - 21 + 1) / 2 = 20.
  const int top = (60 - L + 1) / 2;
  EXPECT_GE(rows.front(), top);
  EXPECT_LE(rows.back(), top + L);
  // Starts at the image width, so it fails the upper limit below if no column matches.
  int firstColumn = 200;
  for (int y : rows)
    for (int x = 0; x < 200; ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (grey & 0xFFFFFF)) firstColumn = std::min(firstColumn, x);
  EXPECT_GE(firstColumn, vp_->Gap);
  // The slack allows for the blank a font leaves before the first letter.
  EXPECT_LE(firstColumn, vp_->Gap + 3);

  // A caption one character wider than the room: two lines.
  const QFontMetrics fm(f);
  const std::string text = "ABCDEFGHIJ";
  const int room = fm.horizontalAdvance(QString::fromStdString(text)) - 1;
  // Without its two gaps the rectangle is two pixels narrower than the text's advance, so one line
  // cannot hold it.
  const TRect narrow{0, 0, room - 1 + 2 * vp_->Gap, 60};
  TPaintButton two(nullptr, text, true);
  img = PaintKey(two, QImage(), narrow);
  SaveGrab(img, "softkey_two_lines");
  rows = RowsWith(img, grey, 0, 200);
  ASSERT_FALSE(rows.empty());
  // The two lines meet at the middle row, 30: the first covers 30 - L to 30 and the second 30 to
  // 30 + L.
  const int d = (60 + 1) / 2 - L;
  EXPECT_GE(rows.front(), d);
  EXPECT_GT(rows.back(), d + L);  // the second line is drawn below the first
  EXPECT_LE(rows.back(), d + 2 * L);
}

TEST_F(SoftKeyLook, IconBlackPixelsTakeTheIconColourAndTheFrameOnlyWhileHovered) {
  // This colour appears only once the key is hovered; until then the icon is painted grey.
  vp_->SetNewButtonColor(Rgb(0, 200, 0));
  const int S = vp_->IconSize, H = vp_->ButtonHeight;
  QImage icon(S, S, QImage::Format_RGB32);
  icon.fill(Qt::white);
  // A black square over pixels 8 to 23 in a white icon, so the icon must be at least 24 pixels in
  // size. Offset 10 then samples black and offset 2 samples white.
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) icon.setPixel(x, y, qRgb(0, 0, 0));
  TPaintButton b(nullptr, "", true);
  const TRect r{0, 0, 200, H};
  // The margin that centres the icon in the key's height is also its distance from the side edge.
  const int g = (H - S) / 2;
  QImage img = PaintKey(b, icon, r, {200, H});
  SaveGrab(img, "softkey_icon");
  // On black: black icon pixels become the grey icon colour, white ones stay black.
  EXPECT_EQ(img.pixel(g + 10, g + 10) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(g + 2, g + 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(img.pixel(0, H / 2) & 0xFFFFFF, 0u);  // no frame without hover
  b.Hover = true;
  img = PaintKey(b, icon, r, {200, H});
  SaveGrab(img, "softkey_icon_hover");
  EXPECT_EQ(img.pixel(g + 10, g + 10) & 0xFFFFFF, qRgb(0, 200, 0) & 0xFFFFFF);
  const TColor bg = vp_->GetBackgroundColor();
  // A black background has a fixed grey frame; for others the frame is scaled from the background
  // colour.
  const TColor frame = bg == 0 ? Rgb(63, 63, 63) : ScaleColor(bg, 5);
  EXPECT_EQ(img.pixel(0, H / 2) & 0xFFFFFF, Q(frame) & 0xFFFFFF);  // the frame while hovered
  // A right icon ends g pixels before the right edge.
  TPaintButton right(nullptr, "", false);
  img = PaintKey(right, icon, r, {200, H});
  EXPECT_EQ(img.pixel(200 - g - S + 10, g + 10) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
}

// A small dialog with one panel for each tag from 0 to 4, a soft key and an edit box. The controls
// are created with the form as parent, which deletes them, so the pointers are only for access.
class LookForm : public ovra::platform::TDialogForm {
 public:
  LookForm() : TDialogForm("TLookFrm", nullptr) {
    for (int tag = 0; tag < 5; ++tag) {
      panels[tag] = new ovra::platform::TLabelPanel("pn" + std::to_string(tag), this);
      panels[tag]->Tag = tag;
      // A colour that no scheme uses, so a panel the style leaves alone can be told from one it
      // has coloured.
      panels[tag]->SetColor(Rgb(1, 2, 3));
      panels[tag]->SetCaption("Tag " + std::to_string(tag));
      panels[tag]->setGeometry(6, 6 + tag * 36, 200, 30);
    }
    key = new ovra::platform::TSoftButton("btOk", this);
    key->SetCaption("Ok");
    key->setGeometry(6, 190, 100, 30);
    edit = new ovra::platform::TEditBox("edValue", this);
    edit->setGeometry(112, 190, 94, 30);
    resize(212, 226);
    // The style runs from the paint handler, so the controls have their final colours only after
    // the form has been painted.
    OnFormPaint = [this](QPainter& p) { ApplyDialogStyle(this, p, Dragging()); };
  }
  ovra::platform::TLabelPanel* panels[5];
  ovra::platform::TSoftButton* key;
  ovra::platform::TEditBox* edit;
};

TEST_F(SoftKeyLook, DialogLookColoursPanelsByTagInBothSchemes) {
  // The edit box shares the caption colour of tags 1 and 2, and the soft key has the colour of the
  // frame. The highlight is the same in both schemes.
  struct Case {
    bool inverse;
    TColor form, frame, title, caption, highlighted, key;
  } cases[] = {
      {false, Rgb(51, 51, 51), Rgb(89, 89, 89), Rgb(0, 166, 81), Rgb(34, 34, 34), Rgb(255, 255, 128), Rgb(89, 89, 89)},
      {true, Rgb(202, 202, 202), Rgb(142, 142, 142), Rgb(0, 103, 47), Rgb(230, 230, 230), Rgb(255, 255, 128),
       Rgb(142, 142, 142)},
  };
  for (const auto& c : cases) {
    vp_->SetInverseColor(c.inverse);
    LookForm form;
    // Has to come before the colour checks: the grab paints the form, and that is what colours the
    // controls.
    const QImage img = form.grab().toImage();
    SaveGrab(img, c.inverse ? "dialog_look_inverse" : "dialog_look");
    EXPECT_EQ(form.panels[0]->Color(), c.title);
    EXPECT_EQ(form.panels[1]->Color(), c.caption);
    EXPECT_EQ(form.panels[2]->Color(), c.caption);
    EXPECT_EQ(form.panels[3]->Color(), c.highlighted);
    EXPECT_EQ(form.panels[4]->Color(), Rgb(1, 2, 3));  // other tags keep theirs
    EXPECT_EQ(form.key->Color(), c.key);
    EXPECT_EQ(form.edit->Color(), c.caption);
    // One-pixel frame in the frame colour, form colour inside it.
    EXPECT_EQ(img.pixel(100, 0) & 0xFFFFFF, Q(c.frame) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(100, 1) & 0xFFFFFF, Q(c.form) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(209, 100) & 0xFFFFFF, Q(c.form) & 0xFFFFFF);
    // Column 211 is the last of the form's 212, so this is the right side of the frame.
    EXPECT_EQ(img.pixel(211, 100) & 0xFFFFFF, Q(c.frame) & 0xFFFFFF);
    // The window is cut round at the corners.
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(100, 100)));
  }
}

TEST_F(SoftKeyLook, DialogIsTranslucentOnlyWhileItsTitleIsDragged) {
  LookForm form;
  form.BindTitleDrag(form.panels[0]);
  form.show();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), form.panels[0]->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.panels[0], &press);
  EXPECT_TRUE(form.Dragging());
  // Dragging() is passed to the style only during a paint, so the form is grabbed again after the
  // press and after the release before the property is read.
  form.grab();
  EXPECT_EQ(form.property("alphaBlend").toInt(), 200);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), form.panels[0]->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.panels[0], &release);
  form.grab();
  EXPECT_FALSE(form.Dragging());
  EXPECT_EQ(form.property("alphaBlend").toInt(), 255);
}

TEST_F(SoftKeyLook, ListGridLayoutAndItsPaintedScrollBar) {
  vp_->Gap = 6;
  vp_->FieldHeight = 30;
  QWidget dialog;
  ovra::platform::TStringGrid grid("sgList", &dialog);
  grid.SetColCount(2);
  grid.FixedRows = 1;
  struct Case {
    int rows, visible;
    TRect want;
    bool bar;
  } cases[] = {
      {4, 4, {6, 42, 294, 163}, false},  // every row fits: the full width
      {21, 4, {6, 42, 270, 163}, true},  // rows hidden: room for the scroll bar
  };
  for (const auto& c : cases) {
    grid.SetRowCount(c.rows);
    int row = 2;
    const TRect r = LayoutListGrid(&grid, &row, c.visible, 300);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(grid.RowHeight(c.rows - 1), 30);
    // The track and thumb are expected in the dialog's coordinates, next to the grid, so the grid
    // needs its bounds first.
    SetBounds(&grid, r);
    // Set by hand because this grid is never painted here.
    grid.GridLineWidth = 0;
    // Row 1 is the first one below the fixed row, which puts the thumb at the top of the track, at
    // 42.
    grid.SetTopRow(1);
    const TRect track = GetGridScrollTrackRect(&grid), thumb = GetGridScrollThumbRect(&grid);
    EXPECT_EQ(!track.IsEmpty(), c.bar);
    EXPECT_EQ(!thumb.IsEmpty(), c.bar);
    if (!c.bar) continue;
    EXPECT_EQ(track, (TRect{282, 42, 288, 163}));
    EXPECT_EQ(thumb, (TRect{276, 42, 294, 60}));
    // At the last top row the thumb sits at the bottom of the track.
    grid.SetTopRow(1000);
    EXPECT_EQ(GetGridScrollThumbRect(&grid).Bottom, 42 + 121 - 18 + 18);
  }
}

TEST_F(SoftKeyLook, ListGridCellsShareBordersAndTakeTheLookColours) {
  ovra::platform::TStringGrid grid("sgList");
  grid.SetColCount(2);
  grid.SetRowCount(3);
  grid.SetAllRowHeights(vp_->FieldHeight);
  grid.SetColWidth(0, 80);
  grid.SetColWidth(1, 80);
  grid.resize(160, 3 * vp_->FieldHeight);
  grid.SetCell(0, 0, "Name");
  grid.SetCell(0, 1, "Short");
  grid.SetCell(1, 1, "A text far too wide for the cell");
  grid.OnDrawCell = [](ovra::platform::TStringGrid* g, QPainter& p, int c, int r, const QRect& cell,
                       ovra::platform::TGridDrawState s) {
    // QRect's right() and bottom() are the last pixels inside, while TRect's edges lie just
    // outside, hence the + 1. The first cell's right() of 79 becomes 80.
    DrawListGridCell(g, p, c, r, {cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1}, s);
  };
  grid.GridLineWidth = 0;
  // Selects the last row, so that it is painted in the selection colour while row 1 stays plain.
  grid.SetRow(2);
  grid.grab();  // the first paint switches the grid lines and default drawing off
  const QImage img = grid.grab().toImage();
  SaveGrab(img, "list_grid");
  EXPECT_EQ(grid.GridLineWidth, 0);
  EXPECT_FALSE(grid.DefaultDrawing);
  const int FH = vp_->FieldHeight;
  // The point is above the middle of the row; with a height of 30 it is row 15 - 10 = 5.
  EXPECT_EQ(img.pixel(40, FH / 2 - FH / 3) & 0xFFFFFF, Q(Rgb(48, 48, 48)) & 0xFFFFFF);       // fixed row
  EXPECT_EQ(img.pixel(40, 2 * FH + 3) & 0xFFFFFF, Q(Rgb(89, 89, 89)) & 0xFFFFFF);            // selected row
  EXPECT_EQ(img.pixel(2, FH + 3) & 0xFFFFFF, Q(Rgb(34, 34, 34)) & 0xFFFFFF);                 // plain cell
  // Column 80 is where the second column begins and row FH where the second row begins, so
  // neighbouring cells meet in one border line there.
  EXPECT_EQ(img.pixel(80, FH + 3) & 0xFFFFFF, Q(Rgb(75, 75, 75)) & 0xFFFFFF);                // shared border
  EXPECT_EQ(img.pixel(40, FH) & 0xFFFFFF, Q(Rgb(75, 75, 75)) & 0xFFFFFF);
}

}  // namespace

