// The segment table editor on a running program: columns by the table's
// flags, the keypad of each column, the row moving down, the typed first
// key, Add and Delete, the List toggles by model, Save and Recall of .seg
// files through the chooser with the replace question and files that
// cannot be read or written, and the table changed while the editor is
// open.
#include <QPointer>

#include "StimulusTestSupport.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "dialogs/setup/SegmentListUnit.h"
#include "platform/Paths.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"
#include "support/TempDir.h"

namespace {

using namespace stimulus_test;
using Q = TSegmentListFrm::TQuantity;

class SegmentEditor : public StimulusTest {
 protected:
  // n segments: segment i from 1000 + 100 i to 1050 + 100 i MHz, 11
  // points, 1 kHz, no delay, the default power.
  static void MakeTable(int n) {
    TMultyRange* r = Range();
    r->ResetSegments();
    r->SetSegmentStop(0, 1050);
    r->SetSegmentStart(0, 1000);
    r->SetSegmentPoints(0, 11);
    r->SetSegmentIFBW(0, 1000);
    for (int i = 1; i < n; ++i) {
      ASSERT_TRUE(r->InsertSegment(i - 1));
      r->SetSegmentStop(i, 1050 + 100 * i);
      r->SetSegmentStart(i, 1000 + 100 * i);
    }
    r->SegmentCenterPriority = false;
    ASSERT_EQ(r->GetSegmentCount(), n);
  }
  static void SetFlags(bool center, bool ifbw, bool delay, bool power) {
    TMultyRange* r = Range();
    r->SegmentCenterPriority = center;
    r->SetSegmentListIFBW(ifbw);
    r->SetSegmentListDelay(delay);
    r->SetSegmentListPower(power);
  }
  static void Select(TSegmentListFrm& e, int col, int row) {
    e.sgList->SetRow(row);
    Click(e.sgList, e.sgList->CellRect(col, row).center());
  }
  static std::vector<std::string> Header(const TSegmentListFrm& e) {
    std::vector<std::string> h;
    for (int c = 0; c < e.sgList->ColCount(); ++c) h.push_back(e.sgList->Cell(c, 0));
    return h;
  }
  // The next chooser: its caption checked, the name typed, Ok.
  void ChooserGives(const std::string& caption, const std::string& name) {
    Expect("TDriveListFrm", [=, this](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_EQ(d.TopPanel->Caption(), caption);
      EXPECT_EQ(d.Folder(), dir_.Path() + "Segment");
      ASSERT_TRUE(d.SetTypedName(name));
      MouseDown(d.btOk);
    });
  }
};

TEST_F(SegmentEditor, ColumnsFollowTheFlags) {
  struct Case {
    bool center, ifbw, delay, power;
    std::vector<Q> cols;
  } cases[] = {
      {false, false, false, false, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints}},
      {true, false, false, false, {Q::sqNumber, Q::sqCenter, Q::sqSpan, Q::sqPoints}},
      {false, true, true, true, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints, Q::sqIFBW, Q::sqDelay, Q::sqPower}},
      {false, false, true, true, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints, Q::sqDelay, Q::sqPower}},
      {true, true, false, true, {Q::sqNumber, Q::sqCenter, Q::sqSpan, Q::sqPoints, Q::sqIFBW, Q::sqPower}},
  };
  for (const Case& c : cases) EXPECT_EQ(TSegmentListFrm::Columns(c.center, c.ifbw, c.delay, c.power), c.cols);
  StartModel(7);
  MakeTable(3);
  Range()->SetSegmentDelay(1, 0.5);
  Range()->SetSegmentPower(2, -12.3);
  SetFlags(false, true, true, true);
  TSegmentListFrm e(nullptr);
  EXPECT_EQ(e.TopPanel->Caption(), "Segment Table");
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Start", "Stop", "Points", "IFBW", "Delay", "Power"}));
  ASSERT_EQ(e.sgList->RowCount(), 4);
  const std::vector<std::string> row2{"2", "1.1 GHz", "1.15 GHz", "11", "1 kHz", "0.5 ms", "0 dBm"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(e.sgList->Cell(c, 2), row2[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(e.sgList->Cell(6, 3), "-12.3 dBm");
  EXPECT_EQ(Value(e, "ListIFBW"), " ON");
  EXPECT_EQ(Child<TLabelPanel>(e, "pnListPower")->Caption(), " List Power");
  // The number column is three "H" wide, the others share the rest.
  const int numberWidth = TDialogFrame::HWidth(3);
  EXPECT_EQ(e.sgList->ColWidth(0), numberWidth);
  EXPECT_EQ(e.sgList->ColWidth(1), (e.sgList->width() - numberWidth) / 6);
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(e.width(), numberWidth + 3 * TDialogFrame::HWidth(20) + 4 * G);
  EXPECT_EQ(e.height(), 9 * FH + 6 * G);
  EXPECT_EQ(e.sgList->height(), 5 * FH + 1);  // the header and four segments
  e.show();
  Grab(e, "segment-table");
  // Center priority: center and span.
  SetFlags(true, false, false, false);
  e.Refresh();
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Center", "Span", "Points"}));
  EXPECT_EQ(e.sgList->Cell(1, 1), "1.025 GHz");
  EXPECT_EQ(e.sgList->Cell(2, 1), "50 MHz");
  EXPECT_EQ(e.sgList->ColWidth(1), (e.sgList->width() - numberWidth) / 3);
}

}  // namespace
