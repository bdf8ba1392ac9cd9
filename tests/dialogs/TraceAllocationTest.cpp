// The Trace Allocation dialog: the twelve layout keys with their layout in
// Tag and a picture drawn from the channel window's own table of graph
// cells, Maximize Trace, Sweep Setup and the active trace, its keys and
// the refresh after a change made elsewhere.
#include "TraceDialogTestSupport.h"
#include "dialogs/analysis/TraceAllocationUnit.h"
#include "display/DrawingPlane.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace trace_dialog_test;

class TraceAllocation : public TraceDialogTest {};

TEST_F(TraceAllocation, LayoutKeysCarryTheirLayoutAndSetIt) {
  StartHeld();
  TracesTo(16);
  TTraceAllocationFrm d(nullptr);
  d.show();
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * G + TextWidth(ViewProperties->GetButtonFont(), std::string(30, 'H'));
  EXPECT_EQ(d.size(), QSize(w, 9 * FH + 10 * G));
  EXPECT_EQ(d.TopPanel->Caption(), "Trace Allocation");
  const struct {
    const char* name;
    int tag, graphs;
  } keys[] = {{"bt1", 0, 1},  {"bt2", 1, 2},  {"bt22", 2, 2},  {"bt3", 3, 3},   {"bt4", 4, 4},   {"bt44", 5, 4},
              {"bt6", 6, 6},  {"bt8", 7, 8},  {"bt9", 8, 9},   {"bt10", 9, 10}, {"bt12", 10, 12}, {"bt16", 11, 16}};
  for (int i = 0; i < 12; ++i) {
    auto* key = Child<TSoftButton>(d, keys[i].name);
    ASSERT_NE(key, nullptr) << keys[i].name;
    EXPECT_EQ(key->Tag, keys[i].tag);
    EXPECT_TRUE(key->Caption().empty());
    EXPECT_EQ(key->geometry().topLeft(), QPoint(GetDialogCellRect(5 + i / 3, w, 1 + i % 3, 3, 0).Left,
                                                GetDialogCellRect(5 + i / 3, w, 1 + i % 3, 3, 0).Top));
  }
  // Pressed in an order that changes the layout every time.
  for (int i : {11, 2, 0, 5, 4, 1, 3, 6, 7, 8, 9, 10, 11}) {
    MouseDown(Child(d, keys[i].name));
    EXPECT_EQ(View()->TraceLayout, keys[i].tag) << keys[i].name;
    EXPECT_EQ(View()->GetSubViewCount(), keys[i].graphs) << keys[i].name;
  }
  // Only painted keys choose a layout.
  d.btMouseDown(d.TopPanel);
  EXPECT_EQ(View()->TraceLayout, 11);
  Grab(d, "trace-allocation");
}

TEST_F(TraceAllocation, PicturesAreTheChannelWindowsOwnGraphCells) {
  StartHeld();
  TTraceAllocationFrm d(nullptr);
  d.show();
  Grab(d, "trace-allocation-pictures");
  for (TSoftButton* key : d.LayoutKeys) {
    const QImage glyph = key->Glyph();
    ASSERT_FALSE(glyph.isNull());
    const int w = glyph.width(), h = glyph.height();
    EXPECT_LE(h, key->height());
    std::array<QRect, 16> cells{};
    TDrawingPlane::ComputeGraphRects(key->Tag, false, 0, cells, QRect(0, 0, w - 1, h - 1));
    int count = 0;
    for (const QRect& c : cells) {
      if (c.isEmpty()) continue;
      ++count;
      // Each cell's corners are drawn and its middle is left clear.
      for (QPoint p : {c.topLeft(), QPoint(c.x() + c.width(), c.y() + c.height())})
        EXPECT_GT(qAlpha(glyph.pixel(p)), 0) << key->Tag << " " << p.x() << "," << p.y();
      EXPECT_EQ(qAlpha(glyph.pixel(c.center())), 0) << key->Tag;
    }
    // As many cells as the window shows graphs in that layout.
    View()->SetTraceLayout(key->Tag);
    EXPECT_EQ(count, View()->GetSubViewCount()) << key->Tag;
    // The picture is drawn in the key's text colour.
    EXPECT_EQ(glyph.pixelColor(0, 0).rgb() & 0xFFFFFF, ToQColor(key->FontColor()).rgb() & 0xFFFFFF);
  }
  // The inverse scheme recolours the pictures at the next paint.
  ViewProperties->SetInverseColor(true);
  d.grab();
  for (TSoftButton* key : d.LayoutKeys)
    EXPECT_EQ(key->Glyph().pixelColor(0, 0).rgb() & 0xFFFFFF, ToQColor(key->FontColor()).rgb() & 0xFFFFFF);
  Grab(d, "trace-allocation-inverse");
  ViewProperties->SetInverseColor(false);
}

TEST_F(TraceAllocation, MaximizeSweepSetupAndActiveTraceToggleAndWrap) {
  StartHeld();
  TTraceAllocationFrm d(nullptr);
  d.show();
  EXPECT_EQ(Text(d, "pnMaximizeTrace"), " Maximize Trace");
  EXPECT_EQ(Text(d, "pnSweepSetup"), " Sweep Setup");
  // One trace: Maximize still toggles.
  for (const char* panel : {"pnMaximizeTraceValue", "pnMaximizeTrace", "pnMaximizeTraceValue"}) {
    const bool before = View()->SubViewMaximized;
    MouseDown(Child(d, panel));
    EXPECT_NE(View()->SubViewMaximized, before);
    EXPECT_EQ(Text(d, "pnMaximizeTraceValue"), View()->SubViewMaximized ? " ON" : " OFF");
  }
  for (const char* panel : {"pnSweepSetupValue", "pnSweepSetup"}) {
    const bool before = View()->SweepMaximizedOnly;
    MouseDown(Child(d, panel));
    EXPECT_NE(View()->SweepMaximizedOnly, before);
    EXPECT_EQ(Text(d, "pnSweepSetupValue"), View()->SweepMaximizedOnly ? " Maximized Only" : " All Traces");
  }
  // Active Trace wraps from the last trace to the first; one trace stays.
  MouseDown(Child(d, "pnActiveTraceValue"));
  EXPECT_EQ(Text(d, "pnActiveTraceValue"), " 1");
  TracesTo(3);
  d.Refresh();
  EXPECT_EQ(Text(d, "pnActiveTraceValue"), " 3");
  for (int want : {1, 2, 3, 1}) {
    MouseDown(Child(d, "pnActiveTrace"));
    EXPECT_EQ(List()->ActiveMeasurement + 1, want);
    EXPECT_EQ(Text(d, "pnActiveTraceValue"), " " + std::to_string(want));
  }
}

TEST_F(TraceAllocation, KeysCloseAndChangesElsewhereAreReadBack) {
  StartHeld();
  for (auto [key, text] : std::vector<std::pair<Qt::Key, QString>>{
           {Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_Cancel, QString(QChar(3))}}) {
    Expect("TTraceAllocationFrm", [key = key, text = text](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TTraceAllocationFrm"}), mrOk);
  }
  Expect("TTraceAllocationFrm", [&](TDialogForm& f) {
    View()->SetSubViewMaximized(true);
    EXPECT_EQ(Text(f, "pnMaximizeTraceValue"), " ON");
    TracesTo(2);
    EXPECT_EQ(Text(f, "pnActiveTraceValue"), " 2");
    MouseDown(Child(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TTraceAllocationFrm"}), mrOk);
  // Modeless, Ok releases it.
  EXPECT_EQ(OpenDialog({.FormClass = "TTraceAllocationFrm", .Modal = false}), 0);
  QPointer<TForm> form(FindForm("TTraceAllocationFrm"));
  ASSERT_FALSE(form.isNull());
  MouseDown(Child(*form, "btOk"));
  Deliver();
  EXPECT_TRUE(form.isNull());
}

}  // namespace
