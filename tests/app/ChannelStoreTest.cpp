// Channel state slots A to D: indexes and letters, save types kept with
// the slot, events, recall into the active channel.
#include "app/AppTestSupport.h"
#include "app/ChannelStoreDM.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"

using app_test::AppTest;

namespace {

class Slots : public AppTest {
 protected:
  void StartAndCount() {
    Start();
    ASSERT_NE(ChannelStore, nullptr);
    ChannelStore->OnChange = [this](void* sender) {
      EXPECT_EQ(sender, ChannelStore);
      ++Events;
    };
  }
  std::vector<bool> Filled() const {
    std::vector<bool> f;
    for (int i = 0; i < 4; ++i) f.push_back(ChannelStore->HasState(i));
    return f;
  }
  int Events = 0;
};

TEST_F(Slots, IndexesClampAndLettersMatchWithoutCase) {
  StartAndCount();
  TRangeView* v = MainFrm->GetActiveRangeView();
  struct Case {
    bool ByName;
    int Index;
    const char* Letter;
    std::vector<bool> Filled;
    int Events;
  } cases[] = {
      {false, 7, "", {false, false, false, true}, 1},   {false, -1, "", {true, false, false, true}, 1},
      {true, 0, "b", {true, true, false, true}, 1},     {true, 0, "E", {true, true, false, true}, 0},
      {true, 0, "AB", {true, true, false, true}, 0},    {true, 0, "", {true, true, false, true}, 0},
      {true, 0, "C", {true, true, true, true}, 1},
  };
  for (const auto& c : cases) {
    Events = 0;
    if (c.ByName) ChannelStore->SaveChannelByName(c.Letter, v, 1);
    else ChannelStore->SaveChannel(c.Index, v, 1);
    EXPECT_EQ(Filled(), c.Filled) << c.Index << c.Letter;
    EXPECT_EQ(Events, c.Events) << c.Index << c.Letter;
  }
  // Slots never reach a file.
  EXPECT_EQ(ChannelStore->Slot(0)->FileName(), "");
  Events = 0;
  ChannelStore->ClearStates();
  EXPECT_EQ(Filled(), std::vector<bool>(4, false));
  EXPECT_EQ(Events, 1);
  ChannelStore->ClearStates();  // already empty: still an event
  EXPECT_EQ(Events, 2);
}

TEST_F(Slots, RecallUsesTheSlotsSaveTypeAndFiresNothing) {
  StartAndCount();
  TRangeView* v = MainFrm->GetActiveRangeView();
  TCalibr* c = v->GetCalibr();
  c->Frequencies.assign(static_cast<size_t>(v->GetRange()->Count()), 100.0);
  c->CalType[0][0] = kCalSOLT1;
  c->NewCorrection(0, 0, kCalSOLT1);
  v->SetMeasCaption("first");
  ChannelStore->SaveChannel(1, v, 1);  // with calibration
  EXPECT_EQ(ChannelStore->Slot(1)->ReadInteger("Channel", "SaveType", -1), 1);
  EXPECT_TRUE(ChannelStore->Slot(1)->ValueExists("Channel", "CalData00"));
  // Saving again replaces the whole document.
  v->SetMeasCaption("second");
  ChannelStore->SaveChannel(2, v, 0);
  ChannelStore->SaveChannel(2, v, 0);
  EXPECT_FALSE(ChannelStore->Slot(2)->ValueExists("Channel", "CalData00"));
  std::vector<std::string> lines;
  ChannelStore->Slot(2)->ReadSectionValues("Channel", lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("SaveType=", 0) == 0; }), 1);
  // Recall of slot B under save type 0 still brings the calibration back.
  MainFrm->SaveType = 0;
  v->ClearCalibration();
  v->SetMeasCaption("changed");
  v->GetRange()->SetPointCount(33);
  Events = 0;
  ChannelStore->RecallChannelByName("b", v);
  EXPECT_EQ(v->MeasCaption, "first");
  EXPECT_EQ(c->CalType[0][0], kCalSOLT1);
  EXPECT_NE(v->GetRange()->Count(), 33);
  EXPECT_EQ(Events, 0);
  // An empty slot leaves the channel alone and says so, once, for the
  // dialog and the remote roads alike; a letter that names no slot does
  // nothing.
  v->SetMeasCaption("kept");
  EXPECT_EQ(ChannelStore->RecallChannel(3, v), "channel slot D is empty");
  EXPECT_EQ(ChannelStore->RecallChannelByName("d", v), "channel slot D is empty");
  EXPECT_EQ(ChannelStore->RecallChannelByName("x", v), "");
  EXPECT_EQ(v->MeasCaption, "kept");
  EXPECT_EQ(Events, 0);
}

// A slot holds the channel's settings; the correction switch is the
// instrument's, not a channel's: a state file brings it back, a slot does
// not.
TEST_F(Slots, TheCorrectionSwitchComesWithAStateFileNotWithASlot) {
  StartAndCount();
  TRangeView* v = MainFrm->GetActiveRangeView();
  ASSERT_NE(Calibrator, nullptr);
  Calibrator->SetCorrectionOff(true);
  v->GetRange()->SetPointCount(21);
  ChannelStore->SaveChannel(0, v, 1);
  MainFrm->SaveState("off");
  Calibrator->SetCorrectionOff(false);
  v->GetRange()->SetPointCount(33);
  ChannelStore->RecallChannel(0, v);
  EXPECT_EQ(v->GetRange()->Count(), 21) << "the channel's settings come back";
  EXPECT_FALSE(Calibrator->CorrectionOff()) << "the switch stays as it is";
  MainFrm->LoadState("off");
  EXPECT_TRUE(Calibrator->CorrectionOff()) << "a state file brings it back";
}

}  // namespace
