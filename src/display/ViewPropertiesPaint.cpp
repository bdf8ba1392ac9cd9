// The painted soft key and the dialog look shared by the soft-key bars and
// every dialog.
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "core/ConvertHelpers.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/StringGrid.h"
#include "platform/qt/WindowShapes.h"

using ovra::platform::ToQColor;

namespace {

// Red sits in the lowest byte, then green, then blue, so Rgb(0, 166, 81) gives 0x51A600.
// Components are not masked: they must lie in 0..255 or they spill into the next channel.
constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

// Without a ViewProperties object the scheme counts as normal, so Pick returns its second colour.
bool Inverse() { return ViewProperties && ViewProperties->InverseColor; }
// The first colour in the inverse scheme, the second otherwise.
TColor Pick(TColor inverse, TColor normal) { return Inverse() ? inverse : normal; }

// The layout helpers and painters below take their metrics through these two functions, so they
// still work with 6 and 30 when ViewProperties is null.
int GapOf() { return ViewProperties ? ViewProperties->Gap : 6; }
int FieldHeightOf() { return ViewProperties ? ViewProperties->FieldHeight : 30; }

QFont ButtonFont() { return ViewProperties ? ViewProperties->GetButtonFont() : ovra::platform::SubstituteFont("Tahoma", 11); }

// Windows' QRect of a rectangle with the right and bottom edges outside.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())); }

}  // namespace

// --- Soft keys ----------------------------------------------------------------

TPaintButton::TPaintButton(QPainter* canvas, const std::string& caption, bool iconLeft)
    : Caption(caption), IconLeft(iconLeft), Canvas(canvas) {}

// Tests the point against the rectangle stored by the last Paint, so a key that has moved must be
// painted again before its hit test is right. The result is true just when the state flips, which
// tells the caller that a repaint is needed.
bool TPaintButton::UpdateHover(int x, int y) {
  const bool inside = Rect.Contains(x, y);
  if (inside == Hover) return false;
  Hover = !Hover;
  return true;
}

bool TPaintButton::ClearHover() {
  if (!Hover) return false;
  Hover = false;
  return true;
}

// Cuts by characters, not at word breaks. Part 1 is the longest prefix that fits, part 2 the
// longest run after it, and text beyond both is dropped. With characters 10 pixels wide and a
// width of 35, "ABCDEFGH" gives "ABC" and "DEF", and "GH" is lost. Any other part number gives an
// empty string.
std::string SplitTextToWidth(const QFontMetrics& metrics, int part, int width, const std::string& text) {
  if (part != 1 && part != 2) return {};
  width = std::max(0, width);
  const QString s = QString::fromStdString(text);
  auto fits = [&](int from, int n) { return metrics.horizontalAdvance(s.mid(from, n)) <= width; };
  auto longest = [&](int from) {
    // The run is measured as a whole at every length. If not even the first character fits, n
    // stays 0, so part 2 starts again at position 0 and is empty too.
    int n = 0;
    while (from + n < s.size() && fits(from, n + 1)) ++n;
    return n;
  };
  const int first = longest(0);
  if (part == 1) return s.left(first).toStdString();
  return s.mid(first, longest(first)).toStdString();
}

// Measures with the font currently set on the painter, so the font must be set before the call.
std::string SplitTextToWidth(QPainter& canvas, int part, int width, const std::string& text) {
  return SplitTextToWidth(QFontMetrics(canvas.font()), part, width, text);
}

// With a null Canvas nothing happens at all: Rect keeps its old value, and so does the area that
// UpdateHover tests.
void TPaintButton::Paint(const QImage& icon, bool drawCaption, TRect r) {
  if (Canvas) Paint(*Canvas, icon, drawCaption, r);
}

// Draws the hover frame, then the caption, then the icon, which must come last because it is
// blended with what is already there. The painter's own state is saved first and restored at the
// end.
void TPaintButton::Paint(QPainter& canvas, const QImage& icon, bool drawCaption, TRect r) {
  const TViewProperties* vp = ViewProperties;
  const int H = vp ? vp->ButtonHeight : 44;
  const int G = GapOf();
  const int S = vp ? vp->IconSize : 32;
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing, false);
  canvas.setRenderHint(QPainter::TextAntialiasing, false);
  QFont font = ButtonFont();
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  canvas.setFont(font);
  // Line height with one pixel of spacing; it places both the single caption line and the two
  // split lines.
  const int L = ovra::platform::TextHeight(font) + 1;
  const TColor highlight = vp ? vp->GetNewButtonColor() : Rgb(0, 166, 81);
  // Kept for UpdateHover, which has no other source for the key's position.
  Rect = r;
  DrawCaption = drawCaption;
  canvas.setBrush(Qt::NoBrush);
  QColor fontColor(128, 128, 128);
  if (Hover) {
    fontColor = ToQColor(highlight);
    const TColor bg = vp ? vp->GetBackgroundColor() : 0;
    // A background of exactly 0 takes the fixed grey 63, 63, 63 in the normal scheme instead of
    // going through ScaleColor.
    TColor frame;
    if (Inverse())
      frame = ScaleColor(bg, 0.8);
    else
      frame = bg == 0 ? Rgb(63, 63, 63) : ScaleColor(bg, 5);
    canvas.setPen(QPen(ToQColor(frame), 1));
    // Windows' RoundRect(l, t, r - 1, b) draws its outline up to r - 2 and b - 1.
    canvas.drawRoundedRect(QRect(r.Left, r.Top, r.Right - r.Left - 2, r.Bottom - r.Top - 1), 4.5, 4.5);
  }
  // Width set aside on the icon's side: a square of the button height with an icon, a plain gap
  // without one.
  const int h = icon.isNull() ? G : H;
  if (drawCaption && !Caption.empty()) {
    canvas.setPen(fontColor);
    const int x = IconLeft ? r.Left + h : r.Left + G;
    // Both icon sides leave the same room. For a key 120 wide with H = 44 and G = 6 it is 121 - 44
    // - 6 = 71 pixels with an icon and 121 - 6 - 6 = 109 without.
    const int room = r.Right - r.Left + 1 - h - G;
    const QFontMetrics fm(font);
    const QString caption = QString::fromStdString(Caption);
    auto line = [&](int y, const QString& text) {
      // The extra 64 pixels merely widen the box that drawText clips to; whether the text fits has
      // already been decided against room.
      canvas.drawText(QRect(x, y, std::max(0, room) + 64, L), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    if (fm.horizontalAdvance(caption) <= room) {
      line(r.Top + (r.Bottom - r.Top - L + 1) / 2, caption);
    } else {
      // The two lines meet at the middle of the key: with height 44 and L = 15, d is 22 - 15 = 7,
      // so they start 7 and 22 pixels below the top.
      const int d = (r.Bottom - r.Top + 1) / 2 - L;
      line(r.Top + d, QString::fromStdString(SplitTextToWidth(fm, 1, room, Caption)));
      line(r.Top + d + L, QString::fromStdString(SplitTextToWidth(fm, 2, room, Caption)));
    }
  }
  if (!icon.isNull()) {
    // The icon's black pixels take the icon colour, its white pixels none
    // (the work colour AND NOT icon), and the result is XORed onto the bar.
    TColor iconColor = Rgb(128, 128, 128);
    // XOR shows a colour unchanged over black and as its complement over white, so the visible
    // result depends on the bar beneath. The inverse scheme therefore passes the highlight through
    // InvertColor before blending.
    if (Hover) iconColor = Inverse() ? InvertColor(highlight) : highlight;
    // Alpha is stripped here and set to opaque per pixel below, so the AND NOT works on the colour
    // channels alone.
    const QRgb work = ToQColor(iconColor).rgb() & 0xFFFFFFu;
    QImage mask(S, S, QImage::Format_RGB32);
    // The cast of the scan lines to QRgb below is valid only for a 32-bit format.
    const QImage src = icon.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < S; ++y) {
      auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
      // An icon smaller than S by S is padded with white, which becomes 0 in the mask and leaves
      // the bar as it was. A larger icon is cropped to its top left part, not scaled.
      const auto* in = y < src.height() ? reinterpret_cast<const QRgb*>(src.constScanLine(y)) : nullptr;
      for (int x = 0; x < S; ++x) {
        const QRgb dst = (in && x < src.width()) ? in[x] : 0xFFFFFFFFu;
        out[x] = 0xFF000000u | (work & ~dst & 0xFFFFFFu);
      }
    }
    // Centres the icon in a square of the button height. With H = 44 and S = 32, m is 38 and g is
    // 6, so the target is 32 pixels wide and leaves 6 pixels to the key's edge on either side.
    const int m = (H + S) / 2, g = (H - S) / 2;
    const QRect target = IconLeft ? QRect(r.Left + g, r.Top + g, m - g, m - g)
                                  : QRect(r.Right - m, r.Top + g, m - g, m - g);
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    canvas.drawImage(target, mask, QRect(0, 0, S, S));
  }
  // Also puts back the composition mode; otherwise later drawing on this painter would be XORed as
  // well.
  canvas.restore();
}

// --- Dialog look ------------------------------------------------------------------

TDialogColors GetDialogColors() { return {Pick(Rgb(202, 202, 202), Rgb(51, 51, 51)), Pick(Rgb(142, 142, 142), Rgb(89, 89, 89))}; }

namespace {

// The text colour reaches label panels only; a plain panel takes just the background.
void ColorLabelPanel(ovra::platform::TPanel* panel, TColor text, TColor background) {
  panel->SetColor(background);
  if (auto* lp = dynamic_cast<ovra::platform::TLabelPanel*>(panel)) lp->SetFontColor(text);
}

// The first matching cast decides, and a widget of no listed type is left alone. Colours are
// picked anew on every call, so a change of InverseColor shows at the next one.
void RecolourControl(QWidget* w) {
  using namespace ovra::platform;
  if (auto* panel = dynamic_cast<TPanel*>(w)) {
    // Tag chooses the panel's role: 0 is light text on green or the reverse shades, 1 a neutral
    // field, 2 the same field with green text, 3 dark text on pale yellow in both schemes. Other
    // tags keep their colours.
    switch (panel->Tag) {
      case 0: ColorLabelPanel(panel, Pick(Rgb(240, 240, 240), Rgb(15, 15, 15)), Pick(Rgb(0, 103, 47), Rgb(0, 166, 81))); break;
      case 1: ColorLabelPanel(panel, Pick(Rgb(8, 8, 8), Rgb(160, 160, 160)), Pick(Rgb(230, 230, 230), Rgb(34, 34, 34))); break;
      case 2:
        ColorLabelPanel(panel, Pick(Rgb(0, 103, 47), ScaleColor(Rgb(0, 166, 81), 1.2)),
                        Pick(Rgb(230, 230, 230), Rgb(34, 34, 34)));
        break;
      case 3: ColorLabelPanel(panel, Rgb(8, 8, 8), Rgb(255, 255, 128)); break;
      default: break;
    }
  } else if (auto* button = dynamic_cast<TSoftButton*>(w)) {
    const TColor face = Pick(Rgb(142, 142, 142), Rgb(89, 89, 89));
    button->SetColors(Pick(Rgb(8, 8, 8), Rgb(192, 192, 192)), face, face, Pick(Rgb(118, 118, 118), Rgb(104, 104, 104)));
    // Fonts and palettes are compared before they are set, because a change makes Qt schedule
    // another repaint, and this code is reached while a form is being painted.
    if (button->font() != ButtonFont()) button->setFont(ButtonFont());
  } else if (auto* edit = dynamic_cast<TEditBox*>(w)) {
    edit->SetColors(Pick(Rgb(8, 8, 8), Rgb(192, 192, 192)), Pick(Rgb(230, 230, 230), Rgb(34, 34, 34)));
  } else if (auto* shape = dynamic_cast<TShape*>(w)) {
    shape->SetColors(Pick(Rgb(186, 186, 186), Rgb(68, 68, 68)), Pick(Rgb(118, 118, 118), Rgb(104, 104, 104)));
  } else if (auto* grid = dynamic_cast<TStringGrid*>(w)) {
    if (grid->font() != ButtonFont()) grid->setFont(ButtonFont());
    grid->SetColor(Pick(Rgb(230, 230, 230), Rgb(34, 34, 34)));
  } else if (auto* memo = dynamic_cast<QPlainTextEdit*>(w)) {
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Text, ToQColor(Pick(Rgb(8, 8, 8), Rgb(240, 240, 240))));
    pal.setColor(QPalette::Base, ToQColor(Pick(Rgb(230, 230, 230), Rgb(15, 15, 15))));
    if (pal != memo->palette()) memo->setPalette(pal);
  }
}

}  // namespace

// Widgets that are not a TForm are ignored. For a form it updates the window shape, opacity and
// palette, paints the frame, and then recolours the controls.
void ApplyDialogStyle(QWidget* form, QPainter& canvas, bool alphaBlend) {
  if (!dynamic_cast<ovra::platform::TForm*>(form)) return;
  const int w = form->width(), h = form->height();
  // The window shape is cut again only when the size changed.
  if (form->property("dialogShape").toSize() != form->size()) {
    ovra::platform::SetRoundRectShape(form, 0, 0, w + 1, h + 1, 7, 7);
    // Before the first call the property is unset and reads as an invalid size, which differs from
    // the real one, so the shape is cut at least once.
    form->setProperty("dialogShape", form->size());
  }
  const double opacity = alphaBlend ? 200.0 / 255.0 : 1.0;
  if (form->windowOpacity() != opacity) form->setWindowOpacity(opacity);
  form->setProperty("alphaBlend", alphaBlend ? 200 : 255);
  const TDialogColors c = GetDialogColors();
  QPalette pal = form->palette();
  pal.setColor(QPalette::Window, ToQColor(c.Form));
  if (pal != form->palette()) form->setPalette(pal);
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing, false);
  canvas.fillRect(QRect(0, 0, w, h), ToQColor(c.Form));
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(ToQColor(c.Frame));
  canvas.drawRoundedRect(QRect(0, 0, w, h), 3.5, 3.5);
  canvas.setBrush(ToQColor(c.Form));
  // Inset by one pixel over the frame colour, this leaves a frame line one pixel wide; the radius
  // shrinks by the same pixel so that the corners stay parallel.
  canvas.drawRoundedRect(QRect(1, 1, w - 2, h - 2), 2.5, 2.5);
  canvas.restore();
  // Set after restore, so the button font stays on the painter when the function returns.
  canvas.setFont(ButtonFont());
  // findChildren searches recursively, so controls nested inside panels are reached too.
  for (QWidget* child : form->findChildren<QWidget*>()) RecolourControl(child);
}

// --- Layout helpers -------------------------------------------------------------

TRect GetDialogCellRect(int row, int width, int column, int columns, int square) {
  // Rows and columns count from 1, with a gap before each and after the last. For width 320, G = 6
  // and two columns, cw is (320 - 18) / 2 = 151, and column 2 runs from 163 to 314.
  const int G = GapOf(), FH = FieldHeightOf();
  if (columns < 1) columns = 1;
  const int cw = (width - G * (columns + 1)) / columns;
  TRect r;
  if (square < 2) {
    r.Left = column * G + (column - 1) * cw;
    r.Right = column * (G + cw);
    r.Top = row * G + (row - 1) * FH;
    r.Bottom = row * (G + FH);
  } else {
    // A square of 2 or more yields a box of that size at the cell's right end, with the same
    // margin h above and to the right. With FH = 30 and square = 20, h is 5.
    const int h = (FH - square) / 2;
    r.Right = column * (G + cw) - h;
    r.Left = r.Right - square;
    r.Top = row * G + (row - 1) * FH + h;
    r.Bottom = r.Top + square;
  }
  return r;
}

TRect GetDialogCellRectOffset(int offset, int row, int width, int column, int columns, int square) {
  TRect r = GetDialogCellRect(row, width, column, columns, square);
  r.Top += offset;
  r.Bottom += offset;
  return r;
}

// Part 0 is the wide field and parts 1 to count are the square buttons to its right. For width
// 320, G = 6, FH = 30 and count 2, w0 is 236: the field spans 6 to 242, the buttons 248 to 278 and
// 284 to 314. Part is not checked against count.
TRect GetDialogButtonRect(int row, int width, int part, int count) {
  const int G = GapOf(), FH = FieldHeightOf();
  const int w0 = width - (FH + G) * count - 2 * G;
  TRect r;
  r.Top = row * G + (row - 1) * FH;
  r.Bottom = row * (G + FH);
  if (part <= 0) {
    r.Left = G;
    r.Right = G + w0;
  } else {
    r.Left = 2 * G + w0 + (part - 1) * (FH + G);
    r.Right = r.Left + FH;
  }
  return r;
}

void SetBounds(QWidget* w, TRect r) {
  if (w) w->setGeometry(ToQRect(r));
}

void LayoutPanelPair(QWidget* captionPanel, QWidget* valuePanel, TRect r) {
  // Both halves get the same height, so an odd height leaves its last pixel row unused: 31 gives
  // 15 and 15.
  const int half = (r.Bottom - r.Top) / 2;
  SetBounds(captionPanel, {r.Left, r.Top, r.Right, r.Top + half});
  SetBounds(valuePanel, {r.Left, r.Top + half, r.Right, r.Top + 2 * half});
  if (auto* lp = dynamic_cast<ovra::platform::TLabelPanel*>(valuePanel))
    lp->Label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// --- List grids -------------------------------------------------------------------

void DrawListGridCell(ovra::platform::TStringGrid* grid, QPainter& canvas, int column, int row, TRect cell,
                      const ovra::platform::TGridDrawState& state) {
  if (!grid) return;
  const int G = GapOf();
  canvas.setFont(grid->font());
  const QString text = QString::fromStdString(grid->Cell(column, row));
  // The border and background are drawn here, so the grid's own lines and cell drawing are
  // switched off.
  grid->GridLineWidth = 0;
  grid->DefaultDrawing = false;
  TColor background = Pick(Rgb(230, 230, 230), Rgb(34, 34, 34));
  if (state.Fixed)
    background = Pick(Rgb(170, 170, 170), Rgb(48, 48, 48));
  else if (state.Selected)
    background = Pick(Rgb(142, 142, 142), Rgb(89, 89, 89));
  // Neighbouring cells share their border lines.
  const int right = cell.Right + (column < grid->ColCount() - 1 ? 1 : 0);
  // Except in the last column and row, the outline reaches one pixel further, onto the neighbour's
  // first line. A cell from 0 to 100 then draws its right edge at 100, where the next cell draws
  // its left.
  const int bottom = cell.Bottom + (row < grid->RowCount() - 1 ? 1 : 0);
  canvas.setRenderHint(QPainter::Antialiasing, false);
  canvas.setPen(ToQColor(Pick(Rgb(180, 180, 180), Rgb(75, 75, 75))));
  canvas.setBrush(ToQColor(background));
  canvas.drawRect(QRect(cell.Left, cell.Top, std::max(0, right - cell.Left - 1), std::max(0, bottom - cell.Top - 1)));
  canvas.setPen(ToQColor(Pick(Rgb(8, 8, 8), Rgb(192, 192, 192))));
  const QFontMetrics fm(grid->font());
  // Text too wide for the cell less a gap on both sides is wrapped from the top, and what exceeds
  // the height is clipped. Shorter text is centred on one line.
  if (fm.horizontalAdvance(text) > cell.Width() - 2 * G) {
    const QRect r(cell.Left + G, cell.Top + 1, std::max(0, cell.Width() - 2 * G), std::max(0, cell.Height() - 2));
    canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  } else {
    const int th = ovra::platform::TextHeight(grid->font());
    const int m = (cell.Height() - th) / 2;
    const QRect r(cell.Left + G, cell.Top + m, std::max(0, cell.Width() - 2 * G), std::max(0, cell.Height() - 2 * m));
    canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
}

namespace {

bool RowsHidden(const ovra::platform::TStringGrid* grid) {
  // The visible count leaves out the fixed rows, so they are added before comparing with the
  // total.
  return grid->VisibleRowCount() + grid->FixedRows < grid->RowCount();
}

}  // namespace

// Computes the rectangle and sets the row heights, but does not move the grid; the caller places
// it. A null rowCounter means row 1.
TRect LayoutListGrid(ovra::platform::TStringGrid* grid, int* rowCounter, int visibleRows, int width) {
  const int G = GapOf(), FH = FieldHeightOf();
  const int row = rowCounter ? *rowCounter : 1;
  TRect r;
  r.Left = G;
  r.Top = row * G + (row - 1) * FH;
  r.Bottom = r.Top + visibleRows * FH + 1;
  r.Right = G + width - 2 * G;
  if (grid) {
    grid->SetAllRowHeights(FH);
    // Room for the scroll track only when the rows do not all fit (the
    // visible rows include the fixed ones).
    if (visibleRows < grid->RowCount()) r.Right = G + width - 6 * G;
  }
  // The old value has already placed the grid; rows laid out afterwards count from 1 again.
  if (rowCounter) *rowCounter = 1;
  return r;
}

TRect GetGridScrollTrackRect(const ovra::platform::TStringGrid* grid) {
  if (!grid || !RowsHidden(grid)) return {};
  const int G = GapOf();
  const QRect g = grid->geometry();
  TRect r;
  // In a grid laid out by LayoutListGrid with width 320 and G = 6, the grid ends at 290, the track
  // spans 302 to 308 and the thumb 296 to 314, centred on the track.
  r.Left = g.x() + g.width() + 2 * G;
  r.Right = r.Left + G;
  r.Top = g.y();
  r.Bottom = g.y() + g.height();
  return r;
}

TRect GetGridScrollThumbRect(const ovra::platform::TStringGrid* grid) {
  if (!grid || !RowsHidden(grid)) return {};
  const int G = GapOf();
  const QRect g = grid->geometry();
  // The number of rows TopRow can advance, at least 1 once RowsHidden holds. With 21 rows, 1 fixed
  // and 10 visible it is 10, so TopRow 6 gives f = 0.5.
  const int divisor = grid->RowCount() - grid->VisibleRowCount() - grid->FixedRows;
  double f = divisor == 0 ? 0.0 : static_cast<double>(grid->TopRow() - grid->FixedRows) / divisor;
  f = std::clamp(f, 0.0, 1.0);
  TRect r;
  r.Left = g.x() + g.width() + G;
  // The travel is the grid height less the thumb's own 3 * G, so at f = 1 the thumb ends level
  // with the grid's bottom.
  r.Top = g.y() + static_cast<int>((g.height() - 3 * G) * f);
  r.Right = r.Left + 3 * G;
  r.Bottom = r.Top + 3 * G;
  return r;
}
