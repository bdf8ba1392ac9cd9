// The trace pickers: format (seventeen rows, the last setting format 17,
// scroll track and drag scrolling), data math ("OFF" first, kept off
// without a matching memory), trace display (rows decided at open, a row
// the trace refuses leaves it as it was), hold type and record type
// (written without a change event); opened from the legend they run
// modelessly and go when another window is activated.
#include "TraceDialogTestSupport.h"
#include "dialogs/analysis/DataMathListUnit.h"
#include "dialogs/analysis/FormatListUnit.h"
#include "dialogs/analysis/FormatRecordUnit.h"
#include "dialogs/analysis/HoldTypeUnit.h"
#include "dialogs/analysis/TraceDisplayListUnit.h"
#include "display/DrawingPlane.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace trace_dialog_test;

class TracePickers : public TraceDialogTest {
 protected:
  static QPoint RowPoint(TStringGrid* g, int row) { return g->CellRect(0, row).center(); }
  // Opens the picker modally; the script selects a row (-1: none) and
  // ends with "apply", "dblclick", "cancel", "enter" or "escape".
  template <class TFrm>
  int Pick(const char* formClass, int row, const std::string& action, const std::function<void(TFrm&)>& check = {}) {
    Expect(formClass, [&, row, action](TDialogForm& f) {
      auto& p = dynamic_cast<TFrm&>(f);
      if (check) check(p);
      if (row >= 0) {
        p.sgList->SetTopRow(std::min(row, p.Scroller->LastTopRow()));
        if (action == "dblclick") {
          DoubleClick(p.sgList, RowPoint(p.sgList, row));
          return;
        }
        Click(p.sgList, RowPoint(p.sgList, row));
      }
      if (action == "apply") MouseDown(p.btApply);
      if (action == "cancel") MouseDown(p.btCancel);
      if (action == "enter") Key(f, Qt::Key_Return, "\r");
      if (action == "escape") Key(f, Qt::Key_Escape, QString(QChar(27)));
    });
    return OpenDialog({.FormClass = formClass});
  }
  int G() const { return 6; }
  int FH() const { return ViewProperties->FieldHeight; }
  int PickerWidth() const { return 2 * TextWidth(ViewProperties->GetButtonFont(), "HHHHHHHHHH") + 3 * G(); }
};

TEST_F(TracePickers, FormatPickerListsSeventeenFormatsAndTheLastSetsSeventeen) {
  StartHeld();
  TMeasurement* t = Active();
  struct Case {
    int before;    // TraceFormat at open
    int selected;  // row at open (-1: the list's own row stays)
    int row;       // row chosen
    const char* action;
    int after;
  } cases[] = {
      {0, 0, 16, "apply", 17},   {17, 16, 3, "dblclick", 3}, {3, 3, 8, "enter", 8},   {8, 8, 15, "apply", 15},
      {15, 15, 0, "cancel", 15}, {12, 12, 4, "escape", 12},  {16, -1, 7, "apply", 7}, {7, 7, -1, "apply", 7},
  };
  for (const auto& c : cases) {
    t->TraceFormat = c.before;
    const int result = Pick<TFormatListFrm>("TFormatListFrm", c.row, c.action, [&](TFormatListFrm& p) {
      ASSERT_EQ(p.sgList->RowCount(), 17);
      if (c.selected >= 0) {
        EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.before;
        // The selected row is in view.
        EXPECT_LE(p.sgList->TopRow(), c.selected);
        EXPECT_GT(p.sgList->TopRow() + p.sgList->VisibleRowCount(), c.selected);
      } else {
        // A format in no row leaves the list's own row.
        EXPECT_EQ(p.GetSelectedRow(), 0);
      }
    });
    const std::string a = c.action;
    EXPECT_EQ(result, a == "cancel" || a == "escape" ? mrCancel : mrOk) << a;
    EXPECT_EQ(t->TraceFormat, c.after) << c.before << " " << a;
  }
  EXPECT_TRUE(Unscripted.empty());
}

TEST_F(TracePickers, FormatPickerRowsSizeScrollTrackAndDragScrolling) {
  StartHeld();
  TFormatListFrm p(nullptr);
  const char* rows[] = {"Log Magnitude", "Phase",        "Expand Phase",  "Group Delay",  "SWR",
                        "Real",          "Imag",         "Lin Magnitude", "Smith (Lin)",  "Smith (Log)",
                        "Smith (Re/Im)", "Smith (R+jX)", "Smith (G+jB)",  "Polar (Lin)",  "Polar (Log)",
                        "Polar (Re/Im)", "Cable Loss"};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(p.sgList->Cell(0, i), rows[i]);
  EXPECT_EQ(p.TopPanel->Caption(), "Format");
  EXPECT_EQ(p.btCancel->Caption(), "Cancel");
  EXPECT_EQ(p.btApply->Caption(), "Ok");
  const int w = PickerWidth();
  EXPECT_EQ(p.size(), QSize(w, 8 * FH() + 4 * G()));
  // Six rows show; the list leaves room for the scroll track.
  EXPECT_EQ(p.sgList->VisibleRowCount(), 6);
  EXPECT_EQ(p.sgList->geometry(), QRect(G(), 2 * G() + FH(), w - 6 * G(), 6 * FH() + 1));
  EXPECT_FALSE(p.VScrollBar->geometry().isEmpty());
  EXPECT_FALSE(p.VScrollShape->geometry().isEmpty());
  // Drag scrolling: more than 10 pixels down scrolls one row down, up one
  // row up, never above the first row.
  p.show();
  p.sgList->SetTopRow(0);
  MouseDown(p.sgList, QPoint(5, 40));
  MouseMove(p.sgList, QPoint(5, 51));
  EXPECT_EQ(p.sgList->TopRow(), 1);
  MouseMove(p.sgList, QPoint(5, 60));
  EXPECT_EQ(p.sgList->TopRow(), 1);
  MouseMove(p.sgList, QPoint(5, 62));
  EXPECT_EQ(p.sgList->TopRow(), 2);
  for (int y = 50; y > -50; y -= 11) MouseMove(p.sgList, QPoint(5, y));
  EXPECT_EQ(p.sgList->TopRow(), 0);
  MouseUp(p.sgList, QPoint(5, 0));
  p.sgList->SetTopRow(5);
  Grab(p, "trace-format-picker");
}

TEST_F(TracePickers, DataMathPickerOffersOffFirstAndKeepsOffWithoutAMatchingMemory) {
  StartHeld();
  TMeasurement* t = Active();
  {
    TDataMathListFrm p(nullptr);
    ASSERT_EQ(p.sgList->RowCount(), 5);
    const char* rows[] = {"OFF", "Data / Mem", "Data * Mem", "Data - Mem", "Data + Mem"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.sgList->Cell(0, i), rows[i]);
    EXPECT_EQ(p.TopPanel->Caption(), "Data Math");
    EXPECT_EQ(p.size(), QSize(PickerWidth(), 7 * FH() + 4 * G()));
    EXPECT_EQ(p.GetSelectedRow(), 0);
    p.show();
    Grab(p, "trace-datamath-picker");
  }
  // Without a memory every choice leaves "OFF", and the picker says the
  // trace's reason, as the window says every refusal.
  Boxes.Messages.clear();
  EXPECT_EQ(Pick<TDataMathListFrm>("TDataMathListFrm", 1, "apply"), mrOk);
  EXPECT_EQ(t->GetDataMath(), 4);
  EXPECT_EQ(t->DataMath, 4);
  EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"The trace has no memory; data math computes with one"});
  Boxes.Messages.clear();
  EXPECT_EQ(Pick<TDataMathListFrm>("TDataMathListFrm", 0, "apply"), mrOk);
  EXPECT_TRUE(Boxes.Messages.empty()) << "OFF needs no memory";
  // With a memory of this sweep: row r sets its operation, and the picker
  // opens on it with the list at its top.
  ASSERT_TRUE(t->MemoryList->AddMemory());
  struct Case {
    int row;
    int math;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 4}, {2, 1}};
  int before = t->GetDataMath();
  for (const auto& c : cases) {
    const int result = Pick<TDataMathListFrm>("TDataMathListFrm", c.row, "apply", [&](TDataMathListFrm& p) {
      const int row = before == 4 ? 0 : before + 1;
      EXPECT_EQ(p.GetSelectedRow(), row);
      EXPECT_EQ(p.sgList->TopRow(), 0);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(t->GetDataMath(), c.math) << c.row;
    before = c.math;
  }
  EXPECT_TRUE(Boxes.Messages.empty()) << "with a memory nothing is refused";
}

TEST_F(TracePickers, DisplayPickerDecidesItsRowsAtOpenAndAppliesTheRowItShowed) {
  StartHeld();
  TMeasurement* t = Active();
  // Without a memory: "Data" and "OFF".
  {
    TTraceDisplayListFrm p(nullptr);
    EXPECT_FALSE(p.WithMemory());
    ASSERT_EQ(p.sgList->RowCount(), 2);
    EXPECT_EQ(p.sgList->Cell(0, 0), "Data");
    EXPECT_EQ(p.sgList->Cell(0, 1), "OFF");
    EXPECT_EQ(p.size(), QSize(PickerWidth(), 4 * FH() + 4 * G()));
    p.show();
    Grab(p, "trace-display-picker-2");
  }
  EXPECT_EQ(Pick<TTraceDisplayListFrm>("TTraceDisplayListFrm", 1, "apply"), mrOk);
  EXPECT_EQ(t->TraceDisplay, 3);
  EXPECT_EQ(Pick<TTraceDisplayListFrm>("TTraceDisplayListFrm", 0, "dblclick",
                                       [](TTraceDisplayListFrm& p) { EXPECT_EQ(p.GetSelectedRow(), 1); }),
            mrOk);
  EXPECT_EQ(t->TraceDisplay, 0);
  // With a memory: four rows, row r sets r.
  ASSERT_TRUE(t->MemoryList->AddMemory());
  {
    TTraceDisplayListFrm p(nullptr);
    EXPECT_TRUE(p.WithMemory());
    ASSERT_EQ(p.sgList->RowCount(), 4);
    EXPECT_EQ(p.sgList->Cell(0, 2), "Data & Memory");
    EXPECT_EQ(p.size(), QSize(PickerWidth(), 6 * FH() + 4 * G()));
    p.show();
    Grab(p, "trace-display-picker-4");
  }
  for (int row : {1, 3, 0, 2}) {
    EXPECT_EQ(Pick<TTraceDisplayListFrm>("TTraceDisplayListFrm", row, "apply"), mrOk);
    EXPECT_EQ(t->TraceDisplay, row);
  }
  // The memory goes while the four rows show: "Memory" and "Data & Memory"
  // are refused, the trace stays as it was and the picker says its
  // reason; "OFF" still means off.
  struct Case {
    int row;
    int after;
    bool refused;
  } gone[] = {{1, 0, true}, {2, 0, true}, {3, 3, false}};
  for (const auto& c : gone) {
    if (t->MemoryList->Count() == 0) {
      ASSERT_TRUE(t->MemoryList->AddMemory());
    }
    t->SetTraceDisplay(0);
    Changes = 0;
    Boxes.Messages.clear();
    Pick<TTraceDisplayListFrm>("TTraceDisplayListFrm", c.row, "apply", [&](TTraceDisplayListFrm& p) {
      EXPECT_TRUE(p.WithMemory());
      t->MemoryList->DeleteActive();
    });
    EXPECT_EQ(t->TraceDisplay, c.after) << c.row;
    EXPECT_EQ(Boxes.Messages, c.refused ? std::vector<std::string>{"The trace has no memory to show"}
                                        : std::vector<std::string>{})
        << c.row;
  }
  // A memory that comes while the two rows show: "OFF" is still off.
  t->MemoryList->Clear();
  t->SetTraceDisplay(0);
  Pick<TTraceDisplayListFrm>("TTraceDisplayListFrm", 1, "apply", [&](TTraceDisplayListFrm& p) {
    EXPECT_FALSE(p.WithMemory());
    ASSERT_TRUE(t->MemoryList->AddMemory());
  });
  EXPECT_EQ(t->TraceDisplay, 3);
}

TEST_F(TracePickers, HoldPickerSelectsByValueAndKeepsItsRowForOthers) {
  StartHeld();
  TMeasurement* t = Active();
  struct Case {
    int before, selected, row;
    const char* action;
    int after;
  } cases[] = {{0, 0, 1, "apply", 1}, {1, 1, 2, "dblclick", 2}, {2, 2, 0, "enter", 0},
               {0, 0, 2, "cancel", 0}, {9, 0, 2, "apply", 2},   {-3, 0, -1, "apply", 0}};
  for (const auto& c : cases) {
    t->HoldType = c.before;
    const int result = Pick<THoldTypeListFrm>("THoldTypeListFrm", c.row, c.action, [&](THoldTypeListFrm& p) {
      ASSERT_EQ(p.sgList->RowCount(), 3);
      EXPECT_EQ(p.sgList->Cell(0, 1), "Maximum");
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.before;
      EXPECT_EQ(p.size(), QSize(PickerWidth(), 5 * FH() + 4 * G()));
    });
    EXPECT_EQ(result, std::string(c.action) == "cancel" ? mrCancel : mrOk);
    EXPECT_EQ(t->HoldType, c.after) << c.before << c.action;
  }
  THoldTypeListFrm p(nullptr);
  EXPECT_EQ(p.TopPanel->Caption(), "Hold Type");
  p.show();
  Grab(p, "trace-hold-picker");
}

TEST_F(TracePickers, RecordTypeIsWrittenIntoTheChannelWithoutAChangeEvent) {
  StartHeld();
  TRangeView* v = View();
  EXPECT_EQ(v->RecorderType, 1);
  struct Case {
    int before, selected, row;
    const char* action;
    int after;
  } cases[] = {{1, 1, 0, "apply", 0}, {0, 0, 2, "dblclick", 2}, {2, 2, 1, "escape", 2}, {5, 0, 1, "apply", 1}};
  for (const auto& c : cases) {
    v->RecorderType = c.before;
    Changes = 0;
    Pick<TFormatRecordListFrm>("TFormatRecordListFrm", c.row, c.action, [&](TFormatRecordListFrm& p) {
      ASSERT_EQ(p.sgList->RowCount(), 3);
      EXPECT_EQ(p.sgList->Cell(0, 0), "CSV");
      EXPECT_EQ(p.sgList->Cell(0, 2), "S2P");
      EXPECT_EQ(p.GetSelectedRow(), c.selected);
    });
    EXPECT_EQ(v->RecorderType, c.after);
    EXPECT_EQ(Changes, 0);
  }
  TFormatRecordListFrm p(nullptr);
  EXPECT_EQ(p.TopPanel->Caption(), "Format");
  p.show();
  Grab(p, "trace-record-picker");
}

TEST_F(TracePickers, FromTheLegendThePickersRunModelesslyAndGoOnDeactivation) {
  StartHeld();
  TMeasurement* t = Active();
  ASSERT_TRUE(t->MemoryList->AddMemory());
  TDrawingPlane* plane = View()->DrawingPlane();
  struct Case {
    const char* formClass;
    const char* how;  // "deactivate", "enter", "escape"
    int row;
  } cases[] = {{"TFormatListFrm", "deactivate", 4}, {"TFormatListFrm", "enter", 4},
               {"TTraceDisplayListFrm", "deactivate", 3}, {"TTraceDisplayListFrm", "escape", 3},
               {"TTraceDisplayListFrm", "enter", 1}};
  for (const auto& c : cases) {
    const int format = t->TraceFormat, display = t->TraceDisplay;
    if (std::string(c.formClass) == "TFormatListFrm") plane->ShowFormatList();
    else plane->ShowTraceDisplayList();
    auto* p = dynamic_cast<TListPickerFrm*>(FindForm(c.formClass));
    ASSERT_NE(p, nullptr) << c.formClass;
    QPointer<TListPickerFrm> guard(p);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->IsNonModal());
    EXPECT_TRUE(Shown.empty());
    p->sgList->SetRow(c.row);
    const std::string how = c.how;
    if (how == "deactivate") {
      QEvent e(QEvent::WindowDeactivate);
      QCoreApplication::sendEvent(p, &e);
    } else {
      Key(*p, how == "enter" ? Qt::Key_Return : Qt::Key_Escape, how == "enter" ? "\r" : QString(QChar(27)));
    }
    Deliver();
    EXPECT_TRUE(guard.isNull()) << c.formClass << how;
    if (how == "enter") {
      if (std::string(c.formClass) == "TFormatListFrm") EXPECT_EQ(t->TraceFormat, 4);
      else EXPECT_EQ(t->TraceDisplay, 1);
    } else {
      EXPECT_EQ(t->TraceFormat, format);
      EXPECT_EQ(t->TraceDisplay, display);
    }
  }
}

}  // namespace
