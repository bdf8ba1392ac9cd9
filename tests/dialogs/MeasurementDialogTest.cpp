// The Measurement dialog: a row for each port of the program by measure
// mode and source port (dotted beyond port 9, the source port's own row
// empty for the error terms), the row selected, the source port through the port picker,
// Apply and double-click by mode, modeless from the legend without release
// on deactivation; and the trace it edits going away while it is open
// (Delete Trace, a remote command, a state recall, a preset, a new trace
// at the old address): nothing applied, the dialog closes.
#include "SCPI/RemoteChannelSteps.h"
#include "TraceDialogTestSupport.h"
#include "dialogs/analysis/SelectMeasModeUnit.h"
#include "dialogs/analysis/TraceListUnit.h"
#include "display/DrawingPlane.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace trace_dialog_test;

class MeasurementDialog : public TraceDialogTest {
 protected:
  static std::vector<std::string> Rows(const TMeasModeFrm& d) {
    std::vector<std::string> rows;
    for (int r = 0; r < d.sgList->RowCount(); ++r) rows.push_back(d.sgList->Cell(0, r));
    return rows;
  }
  // The form of a class shown modelessly (null when there is none).
  static TMeasModeFrm* Modeless() { return dynamic_cast<TMeasModeFrm*>(FindForm("TMeasModeFrm")); }
  // Held on one analyzer, the program configured for sixteen: a port for
  // every row of the list.
  void StartWithSixteenPorts() {
    StartHeld();
    ::Device->AnalyzerCount = 16;
    ASSERT_EQ(ProgramPortCount(), 16);
  }
};

TEST_F(MeasurementDialog, RowsFollowTheMeasureModeAndTheSourcePort) {
  StartWithSixteenPorts();
  TMeasurement* t = Active();
  struct Case {
    int mode, sport, rport;
    const char* rows[5];  // rows 0, 1, 8, 9, 15
    int selected;         // -1: the list's own row
  } cases[] = {
      {0, 1, 0, {" S12", " S22", " S92", " S10.2", " S16.2"}, 0},
      {0, 9, 4, {" S1.10", " S2.10", " S9.10", " S10.10", " S16.10"}, 4},
      {0, 0, 15, {" S11", " S21", " S91", " S10.1", " S16.1"}, 15},
      {1, 0, 2, {" A11", " A21", " A91", " A10.1", " A16.1"}, 2},
      {2, 0, 5, {" --", " --", " --", " --", " --"}, 0},
      {6, 3, 5, {" --", " --", " --", " --", " --"}, 0},
      {7, 1, 3, {" Et12", "", " Et92", " Et10.2", " Et16.2"}, 3},
      {8, 8, 0, {" El19", " El29", "", " El10.9", " El16.9"}, 0},
      {9, 15, 7, {" Ex1.16", " Ex2.16", " Ex9.16", " Ex10.16", ""}, 7},
      {12, 0, 3, {"", "", "", "", ""}, -1},
      // A receive port outside the list leaves the list's own row.
      {0, 0, 40, {" S11", " S21", " S91", " S10.1", " S16.1"}, -1},
  };
  for (const auto& c : cases) {
    t->MeasMode = c.mode;
    t->SPort = c.sport;
    t->RPort = c.rport;
    TMeasModeFrm d(nullptr, t);
    d.sgList->SetRow(11);
    d.Refresh();
    const std::vector<std::string> rows = Rows(d);
    ASSERT_EQ(rows.size(), 16u);
    const int at[] = {0, 1, 8, 9, 15};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[static_cast<size_t>(at[k])], c.rows[k]) << c.mode << " " << at[k];
    EXPECT_EQ(d.GetSelectedRow(), c.selected < 0 ? 11 : c.selected) << c.mode;
    EXPECT_EQ(Text(d, "pnSourcePortValue"), " " + std::to_string(c.sport + 1));
  }
  t->MeasMode = 0;
  t->SPort = 0;
  t->RPort = 0;
}

// The list offers the ports the program has and no other: a receive port
// it lacks would read no data for ever, and every command refuses it.
TEST_F(MeasurementDialog, TheListOffersOnlyThePortsTheProgramHas) {
  StartHeld();
  ASSERT_EQ(ProgramPortCount(), 1);
  TMeasurement* t = Active();
  const struct {
    int analyzers, mode, sport, rport;
    std::vector<std::string> rows;
    int selected;  // -1: the list's own row (0)
  } cases[] = {
      {1, 0, 0, 0, {" S11"}, 0},
      {1, 1, 0, 0, {" A11"}, 0},
      {2, 0, 0, 1, {" S11", " S21"}, 1},
      {2, 0, 1, 0, {" S12", " S22"}, 0},
      {2, 7, 0, 1, {"", " Et21"}, 1},
      {3, 3, 0, 2, {" --", " --", " --"}, 0},
      // A trace of a port the program lacks (a state saved on more
      // analyzers) keeps it; the list still offers the program's ports.
      {2, 0, 0, 5, {" S11", " S21"}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.analyzers << " analyzers, mode " << c.mode << ", S" << c.rport + 1
                                    << c.sport + 1);
    ::Device->AnalyzerCount = c.analyzers;
    t->MeasMode = c.mode;
    t->SPort = c.sport;
    t->RPort = c.rport;
    TMeasModeFrm d(nullptr, t);
    d.Refresh();
    EXPECT_EQ(Rows(d), c.rows);
    EXPECT_EQ(d.GetSelectedRow(), c.selected < 0 ? 0 : c.selected);
    EXPECT_EQ(t->RPort, c.rport) << "opening changes nothing";
  }
  // On one analyzer, the last row and Ok measure S11.
  ::Device->AnalyzerCount = 1;
  t->MeasMode = 0;
  t->SPort = 0;
  t->RPort = 0;
  Expect("TMeasModeFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TMeasModeFrm&>(f);
    Key(*d.sgList, Qt::Key_End, QString());
    EXPECT_EQ(d.GetSelectedRow(), 0);
    Key(f, Qt::Key_Return, "\r");
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TMeasModeFrm", .Trace = t}), mrOk);
  EXPECT_EQ(t->RPort, 0);
  EXPECT_EQ(t->GetParameterName(), "S11");
}

TEST_F(MeasurementDialog, LayoutOfAPickerWithASourcePortRow) {
  StartWithSixteenPorts();
  TMeasurement* t = Active();
  t->SetSPort(1);
  TMeasModeFrm d(nullptr, t);
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * TextWidth(ViewProperties->GetButtonFont(), "HHHHHHHHHH") + 3 * G;
  EXPECT_EQ(d.size(), QSize(w, 9 * FH + 5 * G));
  EXPECT_EQ(d.TopPanel->Caption(), "Measurement");
  EXPECT_EQ(Text(d, "pnSourcePort"), " Source Port");
  EXPECT_EQ(Text(d, "pnSourcePortValue"), " 2");
  EXPECT_EQ(d.btCancel->Caption(), "Cancel");
  EXPECT_EQ(d.btApply->Caption(), "Ok");
  EXPECT_NE(d.EscapeButton, nullptr);
  // Six of sixteen rows show below the source port, with the scroll track.
  const QRect g(G, 3 * G + 2 * FH, w - 6 * G, 6 * FH + 1);
  EXPECT_EQ(d.sgList->geometry(), g);
  EXPECT_EQ(d.sgList->VisibleRowCount(), 6);
  EXPECT_EQ(d.VScrollBar->geometry(), QRect(g.right() + 1 + 2 * G, g.top(), G, g.height()));
  EXPECT_EQ(d.btCancel->geometry().top(), g.bottom() + 1 + G);
  d.show();
  Grab(d, "measurement-dialog");
  // Drag scrolling.
  d.sgList->SetTopRow(0);
  MouseDown(d.sgList, QPoint(5, 30));
  MouseMove(d.sgList, QPoint(5, 45));
  EXPECT_EQ(d.sgList->TopRow(), 1);
  MouseUp(d.sgList, QPoint(5, 45));
}

TEST_F(MeasurementDialog, ApplyAndDoubleClickByMeasureMode) {
  StartWithSixteenPorts();
  TMeasurement* t = Active();
  struct Case {
    int mode, sport, row;
    const char* action;  // "apply", "dblclick", "enter", "cancel", "escape", "escapekey"
    int result;          // modal result (0: still open after the double-click)
    int rport;           // receive port afterwards
  } cases[] = {
      {0, 0, 3, "apply", mrOk, 3},      {0, 0, 5, "dblclick", mrOk, 5},  {1, 1, 7, "enter", mrOk, 7},
      {0, 0, 9, "cancel", mrCancel, 0}, {0, 0, 9, "escape", mrCancel, 0}, {0, 0, 9, "escapekey", mrCancel, 0},
      {3, 0, 6, "dblclick", mrNone, 0}, {3, 0, 6, "apply", mrOk, 0},      {7, 2, 2, "apply", mrOk, 2},
      {8, 1, 4, "dblclick", mrOk, 4},   {12, 0, 6, "dblclick", mrOk, 0},  {12, 0, 6, "apply", mrOk, 0},
  };
  for (const auto& c : cases) {
    t->MeasMode = c.mode;
    t->SPort = c.sport;
    t->RPort = 0;
    int after = -1;
    Expect("TMeasModeFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TMeasModeFrm&>(f);
      d.sgList->SetTopRow(std::min(c.row, 10));
      const QPoint at = d.sgList->CellRect(0, c.row).center();
      const std::string a = c.action;
      if (a == "dblclick") {
        DoubleClick(d.sgList, at);
        after = d.ModalResult();
        if (after == mrNone) MouseDown(d.btCancel);
        return;
      }
      Click(d.sgList, at);
      EXPECT_EQ(d.GetSelectedRow(), c.row);
      if (a == "apply") MouseDown(d.btApply);
      if (a == "enter") Key(f, Qt::Key_Return, "\r");
      if (a == "cancel") MouseDown(d.btCancel);
      if (a == "escape") d.EscapeButton->Click();
      if (a == "escapekey") Key(f, Qt::Key_Escape, QString(QChar(27)));
      after = d.ModalResult();
    });
    OpenDialog({.FormClass = "TMeasModeFrm", .Trace = t});
    EXPECT_EQ(after, c.result) << c.mode << " " << c.action;
    EXPECT_EQ(t->RPort, c.rport) << c.mode << " " << c.action;
  }
  t->MeasMode = 0;
  t->SPort = 0;
  t->RPort = 0;
}

TEST_F(MeasurementDialog, SourcePortComesFromThePortPickerAndRelabelsEveryRow) {
  StartWithSixteenPorts();
  TMeasurement* t = Active();
  TMeasModeFrm d(nullptr, t);
  d.show();
  struct Case {
    int row;
    bool ok;
    int sport;
    const char* row0;
  } cases[] = {{9, true, 9, " S1.10"}, {3, false, 9, " S1.10"}, {1, true, 1, " S12"}, {15, true, 15, " S1.16"}};
  for (const auto& c : cases) {
    bool hidden = false;
    Expect("TSourcePortFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      hidden = !d.isVisible();
      EXPECT_EQ(p.GetSelectedRow(), t->SPort);
      p.sgList->SetRow(c.row);
      if (c.ok) p.PressApply();
      else p.PressCancel();
    });
    MouseDown(Child(d, "pnSourcePortValue"));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(t->SPort, c.sport);
    EXPECT_EQ(d.sgList->Cell(0, 0), c.row0);
    EXPECT_EQ(Text(d, "pnSourcePortValue"), " " + std::to_string(c.sport + 1));
  }
  t->SetSPort(0);
}

TEST_F(MeasurementDialog, ItEditsItsOwnTraceAndStaysOpenWhenModelessAndDeactivated) {
  StartWithSixteenPorts();
  TracesTo(3);
  TMeasurement* second = List()->GetItem(1);
  List()->SetActive(2);
  View()->DrawingPlane()->ShowMeasurementDialog(1);
  TMeasModeFrm* d = Modeless();
  ASSERT_NE(d, nullptr);
  QPointer<TMeasModeFrm> guard(d);
  EXPECT_TRUE(d->IsNonModal());
  EXPECT_TRUE(Shown.empty());
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(d, &e);
  Deliver();
  ASSERT_FALSE(guard.isNull());
  EXPECT_TRUE(d->isVisible());
  // Another trace becomes active; the dialog still edits the second.
  List()->SetActive(0);
  d->sgList->SetRow(6);
  MouseDown(d->btApply);
  Deliver();
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(second->RPort, 6);
  EXPECT_EQ(List()->GetItem(0)->RPort, 0);
  EXPECT_EQ(List()->GetItem(2)->RPort, 0);
  // Escape closes a modeless one too.
  View()->DrawingPlane()->ShowMeasurementDialog(0);
  guard = Modeless();
  ASSERT_FALSE(guard.isNull());
  Key(*guard, Qt::Key_Escape, QString(QChar(27)));
  Deliver();
  EXPECT_TRUE(guard.isNull());
}

// The trace of an open modeless dialog goes in one of the ways a trace
// can go; the dialog must apply nothing and close.
class TraceGoes : public MeasurementDialog {
 protected:
  void Remove(const std::string& how, TMeasurement* trace) {
    if (how == "delete") {
      // The Trace dialog's key on the active trace.
      for (int i = 0; i < List()->Count(); ++i)
        if (List()->GetItem(i) == trace) List()->SetActive(i);
      TTraceListFrm t(nullptr);
      t.btDeleteTraceMouseDown();
    } else if (how == "delete and add") {
      // A new trace, likely at the freed address.
      for (int i = 0; i < List()->Count(); ++i)
        if (List()->GetItem(i) == trace) List()->SetActive(i);
      List()->DeleteActive();
      List()->AddMeasurement(0, 0, 0, 0);
    } else if (how == "remote") {
      RemoteSteps::SetTraceCount(*List(), 1);
    } else if (how == "recall") {
      MainFrm->LoadState(State);
    } else if (how == "preset") {
      MainFrm->Preset();
    }
  }
  std::string State;
};

TEST_F(TraceGoes, TheModelessDialogAppliesNothingAndCloses) {
  StartWithSixteenPorts();
  TracesTo(3);
  State = "three";
  MainFrm->SaveState(State);
  for (const char* how : {"delete", "delete and add", "remote", "recall", "preset"}) {
    for (const char* then : {"apply", "dblclick", "refresh", "watch", "port", "during port"}) {
      TracesTo(3);
      TMeasurement* trace = List()->GetItem(2);
      View()->DrawingPlane()->ShowMeasurementDialog(2);
      QPointer<TMeasModeFrm> d(Modeless());
      ASSERT_FALSE(d.isNull()) << how;
      d->sgList->SetRow(5);
      const std::string t = then;
      if (t == "during port") {
        // The trace goes while the port picker runs.
        Expect("TSourcePortFrm", [&](TDialogForm& f) {
          Remove(how, trace);
          auto& p = dynamic_cast<TListPickerFrm&>(f);
          p.sgList->SetRow(7);
          p.PressApply();
        });
        MouseDown(Child(*d, "pnSourcePortValue"));
      } else {
        Remove(how, trace);
      }
      std::vector<int> ports;
      for (int i = 0; i < List()->Count(); ++i) ports.push_back(List()->GetItem(i)->RPort * 100 + List()->GetItem(i)->SPort);
      if (!d.isNull()) {
        if (t == "apply") MouseDown(d->btApply);
        if (t == "dblclick") DoubleClick(d->sgList, d->sgList->CellRect(0, 5).center());
        if (t == "refresh") d->FormMessage(kRefreshFormMessage, 0, 0);
        if (t == "watch") RunTimers(100);
        // The port picker does not open for a trace that is gone.
        if (t == "port") MouseDown(Child(*d, "pnSourcePortValue"));
      }
      Deliver();
      EXPECT_TRUE(d.isNull()) << how << " / " << then;
      // No trace took the choice.
      if (t == "during port") {
        ports.clear();
        for (int i = 0; i < List()->Count(); ++i) ports.push_back(List()->GetItem(i)->RPort * 100 + List()->GetItem(i)->SPort);
        for (int p : ports) EXPECT_NE(p % 100, 7) << how;
      }
      std::vector<int> after;
      for (int i = 0; i < List()->Count(); ++i) after.push_back(List()->GetItem(i)->RPort * 100 + List()->GetItem(i)->SPort);
      EXPECT_EQ(after, ports) << how << " / " << then;
    }
  }
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(std::count(Shown.begin(), Shown.end(), "TSourcePortFrm"), 5);
}

TEST_F(TraceGoes, TheModalDialogEndsWithCancel) {
  StartWithSixteenPorts();
  for (const char* how : {"delete", "delete and add", "remote"}) {
    TracesTo(2);
    TMeasurement* trace = List()->GetItem(1);
    int during = -1;
    Expect("TMeasModeFrm", [&](TDialogForm& f) {
      Remove(how, trace);
      RunTimers(100);
      during = f.ModalResult();
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TMeasModeFrm", .Trace = trace}), mrCancel) << how;
    EXPECT_EQ(during, mrCancel);
  }
  // Made for a trace that is gone already: it closes as soon as it shows.
  TracesTo(2);
  TMeasurement* trace = List()->GetItem(1);
  List()->SetActive(1);
  List()->DeleteActive();
  Shown.clear();
  EXPECT_EQ(OpenDialog({.FormClass = "TMeasModeFrm", .Trace = trace}), mrCancel);
  EXPECT_TRUE(Shown.empty());
}

}  // namespace
