// The synchronization and frequency adjust period pickers: their rows and
// selection, the trigger bus stored as USB on model index 0, the period
// written straight into the scanner (no change event, no rebuild), no key
// handler, never translucent, drag scrolling, and release when left
// open modeless.
#include <QPointer>

#include "EngineDialogTestSupport.h"
#include "dialogs/analysis/RefAdjustUnit.h"
#include "dialogs/analysis/SyncModeUnit.h"
#include "platform/qt/Forms.h"

namespace {

using namespace engine_dialog_test;

class SyncAndAdjustPickers : public EngineDialogTest {
 protected:
  // Counts the scanner's change events and scan list rebuilds.
  void CountEvents() {
    TScanner* s = Scanner();
    auto change = s->OnChange;
    s->OnChange = [this, change](TFObject* sender) {
      ++Changes;
      if (change) change(sender);
    };
    auto rebuilt = s->OnScanListChange;
    s->OnScanListChange = [this, rebuilt](TFObject* sender) {
      ++Rebuilds;
      if (rebuilt) rebuilt(sender);
    };
  }
  int Changes = 0;
  int Rebuilds = 0;
};

TEST_F(SyncAndAdjustPickers, SynchronizationSelectsTheSourceAndStoresTheChoice) {
  StartModel(1, 2);
  TScanner* s = Scanner();
  struct Case {
    int model;
    int source;    // before
    int selected;  // the row the picker opens on
    int row;       // chosen, -1 cancelled
    int after;
  } cases[] = {
      {1, 1, 1, 0, 0}, {1, 0, 0, 2, 2}, {1, 2, 2, 1, 1}, {1, 1, 1, -1, 1},
      // A source outside the list leaves the list's own row (the first).
      {1, 9, 0, 2, 2},
      // Model index 0 has no trigger bus: the scanner refuses it, the
      // source stays and the picker says the scanner's reason.
      {0, 0, 0, 2, 0}, {0, 1, 1, 2, 1}, {7, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    s->FSyncSource = c.source;
    Boxes.Messages.clear();
    PickerChooses("TSyncModeFrm", c.row, [&](TListPickerFrm& p) {
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.model << " " << c.source;
    });
    OpenDialog({.FormClass = "TSyncModeFrm"});
    EXPECT_EQ(s->FSyncSource, c.after) << c.model << " " << c.source;
    const bool refused = c.model == 0 && c.row == 2;
    EXPECT_EQ(Boxes.Messages,
              refused ? std::vector<std::string>{"The analyzers of this model have no trigger link; they synchronize "
                                                 "over USB"}
                      : std::vector<std::string>{})
        << c.model << " " << c.source;
  }
  Device->ModelIndex = 1;
  s->SetSyncSource(1);
  TSyncModeFrm p(nullptr);
  EXPECT_EQ(p.TopPanel->Caption(), "Synchronization");
  EXPECT_EQ(Rows(p), (std::vector<std::string>{"Free Run", "USB Bus", "Trigger Bus"}));
  EXPECT_EQ(p.height(), 4 * G() + 5 * FH());
  EXPECT_EQ(p.btApply->Caption(), "Ok");
  EXPECT_TRUE(p.Scroller->DragScroll);
  p.show();
  Grab(p, "sync-mode-picker");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(SyncAndAdjustPickers, TheAdjustPeriodOpensOnTheCurrentPeriodAndIsWrittenWithoutAnEvent) {
  StartSweeping(1, 2);
  TScanner* s = Scanner();
  TRefAdjustFrm layout(nullptr);
  EXPECT_EQ(layout.TopPanel->Caption(), "Frequency Adjust Period");
  EXPECT_EQ(Rows(layout), (std::vector<std::string>{"OFF", "3 sec", "10 sec", "30 sec", "100 sec", "300 sec"}));
  EXPECT_EQ(layout.height(), 4 * G() + 8 * FH());
  EXPECT_EQ(layout.sgList->VisibleRowCount(), 6);
  EXPECT_TRUE(layout.Scroller->DragScroll);
  layout.show();
  Grab(layout, "adjust-period-picker");
  CountEvents();
  struct Case {
    int code;      // before
    int selected;  // the row the picker opens on
    int row;       // chosen, -1 cancelled, -2 applied without a move
    int after;
  } cases[] = {
      {-1, 0, 3, 2}, {2, 3, -2, 2}, {4, 5, 1, 0},  {0, 1, 0, -1},
      // A code outside the list opens on OFF.
      {7, 0, -1, 7}, {-5, 0, -2, -1}, {3, 4, 5, 4},
  };
  for (const Case& c : cases) {
    s->FRefAdjustPeriod = c.code;
    Expect("TRefAdjustFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.code;
      if (c.row == -1) return MouseDown(p.btCancel);
      if (c.row >= 0) p.sgList->SetRow(c.row);
      MouseDown(p.btApply);
    });
    OpenDialog({.FormClass = "TRefAdjustFrm"});
    EXPECT_EQ(s->FRefAdjustPeriod, c.after) << c.code;
  }
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Rebuilds, 0);
  // The sweep ran on undisturbed.
  EXPECT_TRUE(SweepsMore(2));
  s->FRefAdjustPeriod = -1;
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(SyncAndAdjustPickers, NoKeyClosesThemTheyStayOpaqueWhileDraggedAndAModelessOneGoesWhenLeft) {
  StartModel(1, 2);
  TScanner* s = Scanner();
  for (const char* form : {"TSyncModeFrm", "TRefAdjustFrm"}) {
    s->FSyncSource = 1;
    s->FRefAdjustPeriod = 2;
    Expect(form, [&](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      p.sgList->SetRow(0);
      for (auto [key, text] : {std::pair{Qt::Key_Return, QString("\r")},
                               std::pair{Qt::Key_Escape, QString(QChar(27))},
                               std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
        Key(f, key, text);
        EXPECT_EQ(f.ModalResult(), mrNone) << form;
      }
      // Held by its caption: not translucent.
      MouseDown(p.TopPanel, QPoint(5, 5));
      EXPECT_TRUE(p.Dragging());
      Grab(p, std::string(form) == "TSyncModeFrm" ? "sync-mode-picker-held" : "adjust-period-picker-held");
      EXPECT_EQ(p.property("alphaBlend").toInt(), 255) << form;
      EXPECT_NEAR(p.windowOpacity(), 1.0, 0.01);
      MouseUp(p.TopPanel, QPoint(5, 5));
      // Drag scrolling has nothing to scroll: every row shows.
      MouseDown(p.sgList, QPoint(5, 5));
      EXPECT_TRUE(p.Scroller->ListHeld());
      MouseMove(p.sgList, QPoint(5, 40));
      EXPECT_EQ(p.sgList->TopRow(), 0);
      MouseUp(p.sgList, QPoint(5, 40));
      MouseDown(p.btCancel);
    });
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrCancel) << form;
    EXPECT_EQ(s->FSyncSource, 1);
    EXPECT_EQ(s->FRefAdjustPeriod, 2);
    // Modeless: released when another window takes the activation.
    OpenDialog({.FormClass = form, .Modal = false});
    QPointer<TForm> left(FindForm(form));
    ASSERT_FALSE(left.isNull());
    QEvent e(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(left.data(), &e);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(left.isNull()) << form;
  }
  s->FRefAdjustPeriod = -1;
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
