/*
 * Changes how the active channel window divides its graph area. A click writes straight to the
 * window or its trace list, and the row texts read the result back from there, so the dialog keeps
 * no settings of its own. The layout keys share one handler that tells them apart by Tag, and the
 * same Tag selects the picture on the key. Pictures are renewed from both LayoutControls and the
 * paint hook, because size and text colour can change separately.
 */
#include "dialogs/analysis/TraceAllocationUnit.h"

#include <QPainter>

#include <string>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/TraceHandle.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/Panels.h"
#include "trace/MeasureList.h"

OVRA_REGISTER_DIALOG(TTraceAllocationFrm);

using ovra::platform::TSoftButton;

namespace {

using TText = std::optional<std::string>;

// The position in this table is the layout number, so reordering the names would give a key
// another layout.
const char* const kKeyNames[12] = {"bt1", "bt2", "bt22", "bt3", "bt4", "bt44",
                                   "bt6", "bt8", "bt9",  "bt10", "bt12", "bt16"};

}  // namespace

QImage TTraceAllocationFrm::LayoutPicture(int layout, int w, int h, uint32_t color) {
  // QImage is null for a zero size and could not be painted on, hence at least one pixel each way.
  QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  if (w < 3 || h < 3) return image;
  // The cells as the channel window draws its graphs, over the picture
  // less one pixel so that the right and bottom edges show.
  std::array<QRect, 16> cells{};
  // Cells the layout does not use must stay empty rectangles, which the drawing loop skips.
  TDrawingPlane::ComputeGraphRects(layout, false, 0, cells, QRect(0, 0, w - 1, h - 1));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(ovra::platform::ToQColor(color));
  for (const QRect& c : cells)
    if (!c.isEmpty()) p.drawRect(c.x(), c.y(), c.width(), c.height());
  return image;
}

TTraceAllocationFrm::TTraceAllocationFrm(QWidget* owner) : TDialogFrame("TTraceAllocationFrm", owner, TKeys::OkOnly) {
  SetCaption("Trace Allocation");
  // Steps to the next trace and wraps: with three traces, index 2 goes to 0. The text shows the
  // index plus one.
  AddRow("ActiveTrace", "Active Trace", [this] {
    if (TMeasureList* list = ActiveTraceList(); list && list->Count() > 0)
      list->SetActive(list->ActiveMeasurement + 1 < list->Count() ? list->ActiveMeasurement + 1 : 0);
    Refresh();
  }).Text = [] {
    const TMeasureList* list = ActiveTraceList();
    return list ? TText(CaptionPrefix() + std::to_string(list->ActiveMeasurement + 1)) : std::nullopt;
  };
  AddToggleRow(
      "MaximizeTrace", "Maximize Trace",
      [] {
        const TRangeView* v = ActiveChannel();
        return v && v->SubViewMaximized;
      },
      [](bool on) {
        if (TRangeView* v = ActiveChannel()) v->SetSubViewMaximized(on);
      });
  AddRow("SweepSetup", "Sweep Setup", [this] {
    if (TRangeView* v = ActiveChannel()) v->SetSweepMaximizedOnly(!v->SweepMaximizedOnly);
    Refresh();
  }).Text = [] {
    const TRangeView* v = ActiveChannel();
    if (!v) return TText();
    return TText(LabelText(v->SweepMaximizedOnly ? "Maximized Only" : "All Traces"));
  };
  for (int layout = 0; layout < 12; ++layout) {
    auto* key = new TSoftButton(kKeyNames[layout], this, layout);
    key->Tag = layout;
    key->OnMouseDown = [this](TSoftButton* sender) { btMouseDown(sender); };
    LayoutKeys[static_cast<size_t>(layout)] = key;
  }
  MakeOk();
  // The pictures take the text colour the look gives the keys.
  auto paint = OnFormPaint;
  // The earlier paint handler is kept and runs first; replacing it outright would lose whatever it
  // draws.
  OnFormPaint = [this, paint](QPainter& p) {
    if (paint) paint(p);
    UpdatePictures();
  };
  Finish();
}

void TTraceAllocationFrm::btMouseDown(QObject* sender) {
  auto* key = dynamic_cast<TSoftButton*>(sender);
  if (!key) return;
  if (TRangeView* v = ActiveChannel()) v->SetTraceLayout(key->Tag);
  Refresh();
}

// A picture is redrawn only when its size or colour differs from the last one, so the call from
// each paint is normally cheap. A key 48 high and 100 wide gives h = 40 and w = min(92, 53) = 53.
void TTraceAllocationFrm::UpdatePictures() {
  for (size_t i = 0; i < LayoutKeys.size(); ++i) {
    TSoftButton* key = LayoutKeys[i];
    // The picture fills the key's height less a margin, at the graph
    // area's proportions (4 : 3).
    const int h = std::max(3, key->height() - 8);
    const int w = std::min(std::max(3, key->width() - 8), h * 4 / 3);
    const QImage& glyph = key->Glyph();
    if (!glyph.isNull() && glyph.size() == QSize(w, h) && FPictureColor[i] == key->FontColor()) continue;
    FPictureColor[i] = key->FontColor();
    key->SetGlyph(LayoutPicture(key->Tag, w, h, key->FontColor()));
  }
}

void TTraceAllocationFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("ActiveTrace", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("MaximizeTrace", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("SweepSetup", GetDialogCellRect(4, w, 1, 1, 0));
  // Three keys to a row on rows 5 to 8: key 4 lands on row 6, column 2, and Ok follows on row 9.
  for (int i = 0; i < 12; ++i)
    SetBounds(LayoutKeys[static_cast<size_t>(i)], GetDialogCellRect(5 + i / 3, w, 1 + i % 3, 3, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 1, 1, 0));
  UpdatePictures();
}
