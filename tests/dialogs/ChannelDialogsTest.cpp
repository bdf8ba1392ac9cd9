// The Channels dialog, the recall channel dialog and the save type
// picker: the main window's layouts, active channel and maximized view,
// the in-memory channel slots, and the save type.
#include "TraceDialogTestSupport.h"
#include "app/ChannelStoreDM.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "dialogs/analysis/RecallChannelUnit.h"
#include "dialogs/analysis/SaveTypeListUnit.h"
#include "dialogs/setup/ChannelListUnit.h"
#include "display/SoftKeyBars.h"

namespace {

using namespace trace_dialog_test;

// Drives the channel dialogs with mouse presses and keys, then reads the outcome back from the one
// shared MainFrm: its layout, active view, maximized flag and save type. A test calls StartHeld
// first, and ShowMain too where it counts visible channel windows. Modal dialogs are scripted:
// Expect queues a script by form class before the call that opens the dialog, the script runs
// while that call is still in progress, and it must close the dialog so that the call can return.
// The recall tests use a derived fixture that adds calibration and lamp helpers, and pass data
// through the slots of ChannelStore.
class ChannelDialogs : public TraceDialogTest {
 protected:
  // The channel windows the main window shows.
  static int ShownViews() {
    int n = 0;
    // Qt reports a child as visible only while its parents are shown too, so the count is 0 until
    // ShowMain has run. 16 covers the largest layout.
    for (int i = 0; i < 16; ++i)
      if (MainFrm->GetRangeView(i)->isVisible()) ++n;
    return n;
  }
  static TSoftButton* LayoutKey(const QWidget& f, const char* name) { return Child<TSoftButton>(f, name); }
  static int G() { return 6; }
  static int FH() { return ViewProperties->FieldHeight; }
  void ShowMain() {
    MainFrm->show();
    // Handles the events that showing the window has queued, so that a test doesn't count channel
    // windows halfway through.
    QCoreApplication::processEvents();
  }
};

TEST_F(ChannelDialogs, TheTwelveLayoutKeysSetTheMainWindowsLayout) {
  StartHeld();
  ShowMain();
  TChannelListFrm f(nullptr);
  f.show();
  EXPECT_EQ(f.TopPanel->Caption(), "Channels");
  EXPECT_EQ(Text(f, "pnActiveChannel"), " Active Channel");
  EXPECT_EQ(Text(f, "pnMaximizeChannel"), " Maximize Channel");
  EXPECT_EQ(Text(f, "btSaveChannel"), "Save Channel");
  EXPECT_EQ(Text(f, "btRecallChannel"), "Recall Channel");
  // Nine field heights with a gap above, between and below them, hence ten gaps.
  EXPECT_EQ(f.height(), 9 * FH() + 10 * G());
  // The position in both arrays is the key's Tag and the layout number. The channel count can't
  // replace it: bt4 and bt44 both show 4 channels but are layouts 4 and 5.
  const char* names[12] = {"bt1", "bt2", "bt22", "bt3", "bt4", "bt44", "bt6", "bt8", "bt9", "bt10", "bt12", "bt16"};
  const int counts[12] = {1, 2, 2, 3, 4, 4, 6, 8, 9, 10, 12, 16};
  // The layouts as laid out, not one maximized channel.
  MainFrm->SetViewMaximized(false);
  // Every key once, from the last to the first, then the same key twice.
  for (int i = 11; i >= 0; --i) {
    SCOPED_TRACE(names[i]);
    TSoftButton* b = LayoutKey(f, names[i]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Tag, i);
    EXPECT_TRUE(b->Caption().empty());
    EXPECT_FALSE(b->Glyph().isNull());
    MouseDown(b);
    EXPECT_EQ(MainFrm->ChannelLayout, i);
    EXPECT_EQ(MainFrm->ChannelCount, counts[i]);
    EXPECT_EQ(ShownViews(), counts[i]);
  }
  // The loop ended on layout 0, so the first press changes the layout and the second finds it
  // already set. A repeated press must neither toggle nor step it.
  MouseDown(LayoutKey(f, "bt4"));
  MouseDown(LayoutKey(f, "bt4"));
  EXPECT_EQ(MainFrm->ChannelLayout, 4);
  EXPECT_EQ(ShownViews(), 4);
  Grab(f, "channels");
  // The pictures differ from one another (the two four-channel ones too).
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j < 12; ++j)
      EXPECT_NE(f.btLayout[static_cast<size_t>(i)]->Glyph(), f.btLayout[static_cast<size_t>(j)]->Glyph()) << i << " " << j;
}

TEST_F(ChannelDialogs, ActiveChannelCyclesThroughTheShownChannels) {
  StartHeld();
  ShowMain();
  MainFrm->SetViewMaximized(false);
  TChannelListFrm f(nullptr);
  f.show();
  // One click gives (active + 1) modulo the layout's channel count. Layout 4 has 4 channels, so 1
  // goes to 2 and 3 wraps to 0; layout 11 has 16, so 15 wraps to 0; the single channel of layout 0
  // stays at 0.
  struct Case {
    int layout, active;
    int after;  // 0-based, after one click
  } cases[] = {{0, 0, 0}, {4, 3, 0}, {4, 1, 2}, {11, 14, 15}, {11, 15, 0}, {3, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + "/" + std::to_string(c.active));
    MouseDown(f.btLayout[static_cast<size_t>(c.layout)]);
    // Set after the layout key, because a layout with fewer channels may lower the active one. It
    // bypasses the dialog, so Refresh is needed before its text is compared.
    MainFrm->SetActiveView(c.active);
    f.Refresh();
    EXPECT_EQ(Text(f, "pnActiveChannelValue"), " " + std::to_string(c.active + 1));
    MouseDown(Child(f, "pnActiveChannelValue"));
    EXPECT_EQ(MainFrm->ActiveViewIndex, c.after);
    EXPECT_EQ(Text(f, "pnActiveChannelValue"), " " + std::to_string(c.after + 1));
  }
  // The label panel steps as well.
  MouseDown(Child(f, "pnActiveChannel"));
  // The last case left three channels with 0 active, so one more step gives 1.
  EXPECT_EQ(MainFrm->ActiveViewIndex, 1);
}

TEST_F(ChannelDialogs, ALayoutWithFewerChannelsLowersTheActiveChannel) {
  StartHeld();
  ShowMain();
  MainFrm->SetViewMaximized(false);
  TChannelListFrm f(nullptr);
  f.show();
  MouseDown(LayoutKey(f, "bt6"));
  // Index 4 is the fifth of six channels and has no window in the two-channel layout chosen next.
  MainFrm->SetActiveView(4);
  f.Refresh();
  EXPECT_EQ(Text(f, "pnActiveChannelValue"), " 5");
  MouseDown(LayoutKey(f, "bt22"));
  EXPECT_EQ(MainFrm->ChannelCount, 2);
  // Either remaining channel is accepted here. The text is therefore compared with the index
  // actually chosen, not with a fixed number.
  EXPECT_LE(MainFrm->ActiveViewIndex, 1);
  EXPECT_EQ(Text(f, "pnActiveChannelValue"), " " + std::to_string(MainFrm->ActiveViewIndex + 1));
  EXPECT_EQ(ShownViews(), 2);
}

TEST_F(ChannelDialogs, MaximizeShowsOnlyTheActiveChannelAndStaysOffInTheOneChannelLayout) {
  StartHeld();
  ShowMain();
  MainFrm->SetViewMaximized(false);
  TChannelListFrm f(nullptr);
  f.show();
  MouseDown(LayoutKey(f, "bt4"));
  // A channel other than the first, so that maximizing the wrong window would be noticed.
  MainFrm->SetActiveView(2);
  f.Refresh();
  EXPECT_EQ(Text(f, "pnMaximizeChannelValue"), " OFF");
  MouseDown(Child(f, "pnMaximizeChannelValue"));
  EXPECT_TRUE(MainFrm->ViewMaximized);
  EXPECT_EQ(Text(f, "pnMaximizeChannelValue"), " ON");
  EXPECT_EQ(ShownViews(), 1);
  EXPECT_TRUE(MainFrm->GetRangeView(2)->isVisible());
  // The label panel toggles like the value panel, and switching off brings back all four windows
  // of the layout.
  MouseDown(Child(f, "pnMaximizeChannel"));
  EXPECT_FALSE(MainFrm->ViewMaximized);
  EXPECT_EQ(ShownViews(), 4);
  // One channel: the flag stays off.
  MouseDown(LayoutKey(f, "bt1"));
  MouseDown(Child(f, "pnMaximizeChannelValue"));
  EXPECT_FALSE(MainFrm->ViewMaximized);
  EXPECT_EQ(Text(f, "pnMaximizeChannelValue"), " OFF");
  // Channel 2 was active before bt1; with one channel, 0 is the only index left.
  EXPECT_EQ(MainFrm->ActiveViewIndex, 0);
}

// Save Channel and Recall Channel run with this dialog hidden and owning
// them; afterwards the dialog is back but does not re-read.
TEST_F(ChannelDialogs, SaveAndRecallRunHiddenAndDoNotReRead) {
  StartHeld();
  ShowMain();
  MainFrm->SetViewMaximized(false);
  MainFrm->SetChannelLayout(4);
  TChannelListFrm f(nullptr);
  f.show();
  EXPECT_EQ(Text(f, "pnActiveChannelValue"), " 1");
  // Queued before the press, since the recall dialog opens and closes inside the MouseDown on
  // btRecallChannel.
  Expect("TRecallChannelFrm", [&](TDialogForm& r) {
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(r.Owner(), &f);
    // Makes the dialog's text out of date on purpose: a re-read on return would show 3, while the
    // check below expects the old 1.
    MainFrm->SetActiveView(2);
    MouseDown(dynamic_cast<TRecallChannelFrm&>(r).btOk);
  });
  MouseDown(f.btRecallChannel);
  ASSERT_TRUE(AllScriptsRan());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Text(f, "pnActiveChannelValue"), " 1");
  // The save channel dialog is the file dialogs' own; it runs the same way.
  const size_t shown = Shown.size();
  MouseDown(f.btSaveChannel);
  EXPECT_TRUE(f.isVisible());
  const auto& unserved = TDialogFactory::Instance().Unserved();
  // Either branch proves that the key asked for TSaveChannelFrm: a registered class ends up last
  // in Shown, an unregistered one last in the factory's Unserved list.
  if (TDialogFactory::Instance().IsRegistered("TSaveChannelFrm")) {
    ASSERT_EQ(Shown.size(), shown + 1);
    EXPECT_EQ(Shown.back(), "TSaveChannelFrm");
  } else {
    ASSERT_FALSE(unserved.empty());
    EXPECT_EQ(unserved.back(), "TSaveChannelFrm");
  }
}

TEST_F(ChannelDialogs, KeysPressOkAndAModelessDialogGoesOnDeactivation) {
  StartHeld();
  struct Case {
    Qt::Key key;
    QString text;
  } cases[] = {{Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_unknown, QString(QChar(3))}};
  for (const auto& c : cases) {
    Expect("TChannelListFrm", [&](TDialogForm& f) { Key(f, c.key, c.text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TChannelListFrm"}), 1);
  }
  // Created with new because the dialog is destroyed on deactivation; an object on the stack would
  // be destroyed twice. The QPointer turns null when that happens.
  auto* f = new TChannelListFrm(nullptr);
  QPointer<TChannelListFrm> guard(f);
  f->ShowNonModal();
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(f, &deactivate);
  // The guard is read only after this, so the deletion may be a deferred one.
  Deliver();
  EXPECT_TRUE(guard.isNull());
}

// The main window's Channels key runs the dialog modally; what it sets
// is the main window's as soon as it is pressed.
TEST_F(ChannelDialogs, TheChannelsKeyOfTheMainWindowOpensTheDialog) {
  StartHeld();
  ShowMain();
  MainFrm->SetViewMaximized(false);
  Expect("TChannelListFrm", [&](TDialogForm& form) {
    auto& f = dynamic_cast<TChannelListFrm&>(form);
    EXPECT_EQ(f.Owner(), MainFrm);
    MouseDown(LayoutKey(f, "bt44"));
    EXPECT_EQ(ShownViews(), 4);
    MouseDown(f.btOk);
  });
  // The handler gets only the bar as its argument, so the key meant is given by HoverIndex, which
  // must be set before the call.
  MainFrm->RightBar->HoverIndex = 3;
  ASSERT_TRUE(MainFrm->RightBar->OnButtonClick);
  MainFrm->RightBar->OnButtonClick(MainFrm->RightBar);
  EXPECT_TRUE(AllScriptsRan());
  // The count of 4 alone would also fit layout 4, so the layout number is checked as well.
  EXPECT_EQ(MainFrm->ChannelLayout, 5);
  EXPECT_EQ(MainFrm->ChannelCount, 4);
}

// --- Recall channel ---------------------------------------------------------------------

class RecallChannel : public ChannelDialogs {
 protected:
  // Gives the channel a one-port calibration at port 1.
  static void Calibrate(TRangeView* v) {
    TCalibr* c = v->GetCalibr();
    // One entry for each point of the channel's range, so the calibration's frequency list matches
    // the sweep in length.
    c->Frequencies.assign(static_cast<size_t>(v->GetRange()->Count()), 100.0);
    c->CalType[0][0] = kCalSOLT1;
    c->NewCorrection(0, 0, kCalSOLT1);
  }
  // Tests the same entry that Calibrate sets. The recall test first asserts that it is false for
  // the target channel, so a later true must come from the slot.
  static bool Calibrated(TRangeView* v) { return v->GetCalibr()->CalType[0][0] == kCalSOLT1; }
  // The vector holds one flag for each slot, A to D, and needs four entries. 8454016 is 0x80FF80,
  // light green for a held slot; 12632256 is 0xC0C0C0, silver for an empty one.
  static void ExpectLamps(const TRecallChannelFrm& f, const std::vector<bool>& held) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(f.pnState[i]->Color(), held[i] ? 8454016u : 12632256u) << i;
      EXPECT_EQ(f.btState[i]->isEnabled(), held[i]) << i;
    }
  }
};

TEST_F(RecallChannel, EmptySlotsAreSilverAndDisabledAndASaveLightsTheLamp) {
  StartHeld();
  TRecallChannelFrm f(nullptr);
  f.show();
  EXPECT_EQ(f.TopPanel->Caption(), "Recall Channel");
  const char* captions[4] = {"State A", "State B", "State C", "State D"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.btState[i]->Caption(), captions[i]);
    EXPECT_EQ(f.btState[i]->Tag, static_cast<int>(i));
    EXPECT_EQ(f.pnState[i]->Tag, 100);
    // The lamp is a square at the right end of its key, inside it.
    const QRect key = f.btState[i]->geometry(), lamp = f.pnState[i]->geometry();
    EXPECT_EQ(lamp.width(), lamp.height());
    EXPECT_TRUE(key.contains(lamp));
    EXPECT_GT(lamp.left(), key.center().x());
  }
  // The button is named btOk but reads Cancel: recalling is done by the state keys, and this one
  // only closes the dialog.
  EXPECT_EQ(Text(f, "btOk"), "Cancel");
  EXPECT_EQ(f.height(), 6 * FH() + 7 * G());
  ExpectLamps(f, {false, false, false, false});
  Grab(f, "recall-channel-empty");
  // A slot saved elsewhere: the main window's refresh lights its lamp.
  View()->SetMeasCaption("kept");
  // The arguments are slot, channel and save type. Slots 1 and 3 are filled so that lit and dark
  // lamps alternate.
  ChannelStore->SaveChannel(1, View(), 0);
  ChannelStore->SaveChannel(3, View(), 0);
  // The dialog isn't refreshed by hand; the lamps are compared once pending events have been
  // handled.
  QCoreApplication::processEvents();
  ExpectLamps(f, {false, true, false, true});
  Grab(f, "recall-channel-two-slots");
  // An empty slot's key does nothing, also when its handler is called.
  View()->SetMeasCaption("changed");
  MouseDown(f.btState[0]);
  // A direct call gets past the disabled key, so the handler itself must ignore an empty slot, and
  // a null sender too. A recall from slot 1 by mistake would bring back the caption "kept".
  f.btStateAMouseDown(f.btState[0]);
  f.btStateAMouseDown(nullptr);
  EXPECT_EQ(View()->MeasCaption, "changed");
  ChannelStore->ClearStates();
  QCoreApplication::processEvents();
  ExpectLamps(f, {false, false, false, false});
}

TEST_F(RecallChannel, ASlotIsRecalledIntoTheActiveChannelWithItsSaveTypeAndTheDialogStays) {
  StartHeld();
  MainFrm->SetChannelLayout(1);
  TRangeView* first = MainFrm->GetRangeView(0);
  TRangeView* second = MainFrm->GetRangeView(1);
  Calibrate(first);
  first->SetMeasCaption("with cal");
  // Save type 1 includes the calibration. Slot 2 is saved from the same calibrated channel with
  // type 0, so only the save type decides whether the calibration travels.
  ChannelStore->SaveChannel(0, first, 1);
  first->SetMeasCaption("state only");
  ChannelStore->SaveChannel(2, first, 0);
  MainFrm->SetActiveView(1);
  ASSERT_FALSE(Calibrated(second));
  int result = -1;
  Expect("TRecallChannelFrm", [&](TDialogForm& form) {
    auto& f = dynamic_cast<TRecallChannelFrm&>(form);
    ExpectLamps(f, {true, false, true, false});
    // "State" slot: the settings only.
    MouseDown(f.btState[2]);
    EXPECT_EQ(second->MeasCaption, "state only");
    EXPECT_FALSE(Calibrated(second));
    // A modal result of 0 means that the dialog is still open after the recall.
    EXPECT_EQ(f.ModalResult(), 0);
    // Slot with the calibration: the calibration comes too.
    MouseDown(f.btState[0]);
    EXPECT_EQ(second->MeasCaption, "with cal");
    EXPECT_TRUE(Calibrated(second));
    ExpectLamps(f, {true, false, true, false});
    EXPECT_EQ(f.ModalResult(), 0);
    MouseDown(f.btOk);
  });
  result = OpenDialog({.FormClass = "TRecallChannelFrm"});
  EXPECT_EQ(result, 1);
  // The first channel is untouched by the recalls.
  EXPECT_EQ(first->MeasCaption, "state only");
}

TEST_F(RecallChannel, TakesNoKeys) {
  StartHeld();
  for (auto key : {Qt::Key_Escape, Qt::Key_Return}) {
    Expect("TRecallChannelFrm", [&](TDialogForm& f) {
      Key(f, key);
      EXPECT_EQ(f.ModalResult(), 0);
      // The key left the dialog open, so the script has to close it or OpenDialog wouldn't return.
      MouseDown(dynamic_cast<TRecallChannelFrm&>(f).btOk);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TRecallChannelFrm"}), 1);
  }
}

// --- Save type -----------------------------------------------------------------------------

TEST_F(ChannelDialogs, SaveTypePickerOpensOnTheSaveTypeAndSetsIt) {
  StartHeld();
  // A save type outside the four rows opens the picker on row 0. Ok then stores that row, so 7
  // becomes 0, while cancelling keeps even an invalid value, so -1 stays -1.
  struct Case {
    int before, selected;
    int choose;  // row, -1 cancel, -2 Ok without a move
    int after;
  } cases[] = {{0, 0, 3, 3}, {1, 1, -2, 1}, {2, 2, -1, 2}, {3, 3, 1, 1}, {7, 0, -2, 0}, {-1, 0, -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.choose));
    // Set before opening, because the picker's starting row comes from it.
    MainFrm->SaveType = c.before;
    Expect("TSaveTypeListFrm", [&](TDialogForm& form) {
      auto& p = dynamic_cast<TListPickerFrm&>(form);
      EXPECT_EQ(p.GetSelectedRow(), c.selected);
      if (c.choose == -1) {
        MouseDown(p.btCancel);
        return;
      }
      if (c.choose >= 0) p.sgList->SetRow(c.choose);
      MouseDown(p.btApply);
    });
    OpenDialog({.FormClass = "TSaveTypeListFrm"});
    EXPECT_EQ(MainFrm->SaveType, c.after);
  }
  TSaveTypeListFrm p(nullptr);
  EXPECT_EQ(p.TopPanel->Caption(), "Save Type");
  ASSERT_EQ(p.sgList->RowCount(), 4);
  // The row number is the stored save type, which agrees with the recall test: 0 saves the state
  // alone and 1 adds the calibration.
  EXPECT_EQ(p.sgList->Cell(0, 0), "State");
  EXPECT_EQ(p.sgList->Cell(0, 1), "State and Cal");
  EXPECT_EQ(p.sgList->Cell(0, 2), "State and Trace");
  EXPECT_EQ(p.sgList->Cell(0, 3), "All");
  EXPECT_EQ(p.height(), 4 * G() + 6 * FH());
  EXPECT_TRUE(p.ModalOnly());
  p.show();
  Grab(p, "save-type-picker");
}

}  // namespace
