// The DISPlay commands on the running program (simulated analyzer, real
// channel windows): layouts and the window check that follows them,
// divisions, colours with the inverse image and the low-8-bit rule, the
// trace colour suffix against the session's channel, trace and memory
// display states, scales, titles, marker read-outs, maximizing, fail signs
// on hidden channels, and graph updating while repaints are off.
#include <cstdio>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "ScpiProgramSupport.h"
#include "core/ConvertHelpers.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace scpi_test;

namespace {

// The list is copied before the queue is cleared, so an expected error of one message is not
// counted again against the next one.
std::vector<std::string> TakeErrors(TClient& c) {
  auto e = c.Errors();
  c.Session->ClearErrorQueue();
  return e;
}

// One message with its whole expected outcome. A row runs on the state that the rows above it
// left, so rows cannot be reordered or dropped freely.
struct TCase {
  std::string Message;  // settings, then the query whose reply is checked
  std::string Reply;
  std::string Error;  // "" for none
};

// Runs the rows in order on one session. The checks are EXPECT, so a failing row is reported under
// its message and the later rows still run.
void RunCases(TClient& c, const std::vector<TCase>& cases) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Reply);
    // An empty Error demands an empty queue. It has to become an empty list here, because a list
    // holding one empty string would not equal it.
    EXPECT_EQ(TakeErrors(c), k.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.Error});
  }
}

class ScpiDisplayProgram : public ScpiProgramTest {
 protected:
  void SetUp() override {
    ScpiProgramTest::SetUp();
    // The tests reach straight into the windows of MainFrm, so they wait until it is ready. A
    // fatal failure here keeps the test body from running.
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  }
  // Indexes count from 0 while command suffixes count from 1: WIND4 is View(3). TraceOf counts its
  // channel and trace from 0 too.
  TRangeView* View(int i) { return MainFrm->GetRangeView(i); }
  TMeasurement* TraceOf(int channel, int trace) { return RemoteSteps::TraceAt(channel, trace); }
};

}  // namespace

TEST_F(ScpiDisplayProgram, LayoutsAreClampedAndLimitTheWindowSuffix) {
  TClient& c = Connect();
  // Layout numbers stop at 1 and 12, and 4294967295 must end at 12 rather than wrap to a negative
  // number and end at 1. The number is not a count of windows: under layout 5 WIND4 is accepted
  // and WIND5 refused. Divisions run from 4 to 20, and 7 reads back as 6.
  RunCases(c, {
                  {"DISP:SPL 0;SPL?", "1", ""},
                  {"DISP:SPL 20;SPL?", "12", ""},
                  {"DISP:SPL 4294967295;SPL?", "12", ""},
                  {"DISP:SPL 5;SPL?", "5", ""},
                  {"DISP:WIND4:SPL 3;SPL?", "3", ""},
                  {"DISP:WIND4:SPL 0;SPL?", "1", ""},
                  {"DISP:WIND4:SPL 99;SPL?", "12", ""},
                  {"DISP:WIND4:Y:DIV 7;DIV?", "6", ""},
                  {"DISP:WIND4:Y:SCAL:DIV 3;DIV?", "4", ""},
                  {"DISP:WIND4:Y:DIV 25;DIV?", "20", ""},
                  {"DISP:WIND5:SPL?", "<no reply>", "201, Invalid channel index"},
                  {"DISP:SPL 1;:DISP:WIND2:SPL?", "<no reply>", "201, Invalid channel index"},
              });
  EXPECT_NE(View(1), nullptr) << "the second window exists but is outside the layout";
  // Layouts are stored one below the command's number: SPL 1 is 0 here, and the 99 sent to window
  // 4, limited to 12, is 11 below. Divisions are stored as they read back. Window 4 is outside the
  // layout by now and still keeps both settings.
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  EXPECT_EQ(View(3)->TraceLayout, 11);
  EXPECT_EQ(View(3)->Divisions, 20);
  // Activating and maximizing.
  RunCases(c, {
                  // The one-channel layout has nothing to maximize: said,
                  // whatever the switch (it starts on, for the layouts of
                  // more channels), and the switch stays.
                  {"DISP:MAX?", "1", ""},
                  {"DISP:MAX ON;MAX?", "1",
                   "-200, Execution error: the layout shows one channel; there is no other to hide"},
                  {"DISP:MAX OFF;MAX ON;MAX?", "0",
                   "-200, Execution error: the layout shows one channel; there is no other to hide"},
                  {"DISP:MAX OFF;MAX?", "0", ""},
                  {"DISP:SPL 2;:DISP:WIND2:ACT;:SERV:CHAN:ACT?", "2", ""},
                  {"DISP:MAX ON;MAX?", "1", ""},
                  {"DISP:MAX OFF;MAX?", "0", ""},
                  {"DISP:WIND2:MAX ON;MAX?", "1", ""},
                  {"DISP:WIND2:SWEE:MAX ON;MAX?", "1", ""},
                  {"DISP:WIND2:X:SPAC OBAS;SPAC?", "LINear", ""},
                  {"DISP:WIND2:X:SPAC LIN;SPAC?", "LINear", ""},
                  // LOG is no choice of the command: the parser's error, as
                  // for every choice; the axis follows the sweep type.
                  {"DISP:WIND2:X:SPAC LOG", "<no reply>", "-104, Data type error"},
              });
  EXPECT_EQ(MainFrm->ActiveViewIndex, 1);
  // Both maximize headers answered 1, so the two fields are read to show that each command reached
  // its own flag.
  EXPECT_TRUE(View(1)->SubViewMaximized);
  EXPECT_TRUE(View(1)->SweepMaximizedOnly);
}

TEST_F(ScpiDisplayProgram, ColoursWithTheInverseImageAndTheLowEightBits) {
  TClient& c = Connect();
  TViewProperties* vp = ViewProperties;
  // Kept to show that a colour with too few or too many components leaves the stored one alone,
  // with no component taken over.
  const uint32_t background = vp->UndegroundColor;
  RunCases(c, {
                  {"DISP:COL:BACK 1,2", "<no reply>", "-220, Parameter error"},
                  {"DISP:COL:BACK 1,2,3,4", "<no reply>", "-220, Parameter error"},
                  {"DISP:COL:GRAT 1,2:3,4", "<no reply>", "-220, Parameter error"},
              });
  EXPECT_EQ(vp->UndegroundColor, background);
  // Each component keeps its low 8 bits: 300 is 256 + 44 and gives 44, and -1 gives 255. The
  // inverse image answers 255 minus each component, so the background 44,0,255 reads as 211,255,0
  // until the image is normal again.
  RunCases(c, {
                  {"DISP:COL:BACK 300,0,-1;BACK?", "44,0,255", ""},
                  {"DISP:COL:GRAT 10,20,30;GRAT?", "10,20,30", ""},
                  {"DISP:IMAG INV;IMAG?", "INV", ""},
                  // Stored unchanged, read back as displayed: inverted.
                  {"DISP:COL:GRAT 0,0,0;GRAT?", "255,255,255", ""},
                  {"DISP:COL:BACK?", "211,255,0", ""},
                  {"DISP:IMAG NORM;IMAG?", "NORM", ""},
                  {"DISP:COL:GRAT?", "0,0,0", ""},
                  {"DISP:ENAB OFF;ENAB?", "0", ""},
              });
  // The stored values are those sent, although the grid colour was written under the inverse
  // image: inversion touches the reading, not the store.
  EXPECT_EQ(vp->GridColor, 0u);
  EXPECT_EQ(vp->UndegroundColor, MakeColor(44, 0, 255));
  // The reset restores every display property.
  RunCases(c, {
                  {"DISP:IMAG INV;:DISP:COL:RES;:DISP:IMAG?", "NORM", ""},
                  {"DISP:ENAB?", "1", ""},
              });
  // The grid was left at 0 above, so equality with the default shows that the reset covers colours
  // as well as the image and enable switches.
  EXPECT_EQ(vp->GridColor, vp->Defaults().Grid);
}

TEST_F(ScpiDisplayProgram, TraceColourSuffixCountsInTheLastAddressedChannel) {
  TClient& c = Connect();
  // The counts differ on purpose: trace 5 exists in channel 2 but not in channel 1, so the same
  // suffix tells which channel it was checked against.
  c.Write("DISP:SPL 2;:CALC1:PAR:COUN 4;:CALC2:PAR:COUN 5\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  // The colour header names no channel. CALC1 in the first row makes channel 1 current, and the
  // second row inherits it, so TRAC5 is refused twice. The WIND2 query then moves the session to
  // channel 2, where TRAC5 is accepted, also in the last row.
  RunCases(c, {
                  {"CALC1:PAR:COUN?;:DISP:COL:TRAC5:DATA 1,2,3", "4", "202, Invalid trace index"},
                  {"DISP:COL:TRAC5:MEM?", "<no reply>", "202, Invalid trace index"},
                  {"DISP:WIND2:SPL?;:DISP:COL:TRAC5:DATA 1,2,3;DATA?", "1,2,3", ""},
                  {"DISP:COL:TRAC5:MEM 7,8,9;MEM?", "7,8,9", ""},
              });
  // TRAC5 is index 4. DATA and MEM write to separate tables, so neither may overwrite the other.
  EXPECT_EQ(ViewProperties->MainColor[4], MakeColor(1, 2, 3));
  EXPECT_EQ(ViewProperties->AuxColor[4], MakeColor(7, 8, 9));
}

TEST_F(ScpiDisplayProgram, TraceAndMemoryDisplayStates) {
  TClient& c = Connect();
  TMeasurement* t = TraceOf(0, 0);
  ASSERT_NE(t, nullptr);
  RunCases(c, {
                  // Without a memory trace the memory cannot be shown: said.
                  {"DISP:WIND1:TRAC1:MEM ON;MEM?", "0", "-200, Execution error: the trace has no memory to show"},
                  {"DISP:WIND1:TRAC1:STAT OFF;STAT?", "0", ""},
                  {"DISP:WIND1:TRAC1:MEM:STAT?;:DISP:WIND1:TRAC1:MEM OFF", "0", ""},
                  {"DISP:WIND1:TRAC1:STAT ON;STAT?", "1", ""},
                  {"DISP:WIND1:TRAC2:STAT?", "<no reply>", "202, Invalid trace index"},
              });
  // The memory is stored after a sweep, so that there is measured data to put in it. The rows
  // below need a memory trace to switch.
  ASSERT_TRUE(SweepsMore(1));
  c.Write("CALC1:MATH:MEM\n");
  ASSERT_EQ(t->TraceDisplay, 2);
  // A row with two queries expects the last reply: after STAT OFF the 1 is the memory's, still
  // shown. The next row hides the memory as well and reads the trace's 0, so the two states switch
  // independently. With both on again TraceDisplay is back at 2.
  RunCases(c, {
                  {"DISP:WIND1:TRAC1:STAT OFF;STAT?;MEM?", "1", ""},
                  {"DISP:WIND1:TRAC1:MEM OFF;MEM?;STAT?", "0", ""},
                  {"DISP:WIND1:TRAC1:MEM ON;MEM?", "1", ""},
                  {"DISP:WIND1:TRAC1:STAT ON;STAT?", "1", ""},
              });
  EXPECT_EQ(t->TraceDisplay, 2);
}

TEST_F(ScpiDisplayProgram, ScalesTitlesAndMarkerReadouts) {
  TClient& c = Connect();
  TMeasurement* t = TraceOf(0, 0);
  // The format is set before each scale because the unit follows it: seconds for group delay,
  // where 2NS reads back as 2E-09, and decibels for MLOG. Out-of-range positions are limited, not
  // refused: RPOS 99 gives 10, marker X 120 gives 100 and Y -5 gives 0.
  RunCases(c, {
                  {"CALC1:FORM GDEL;:DISP:WIND1:TRAC1:Y:PDIV 1E-9;PDIV?", "+1.000000000E-09", ""},
                  {"DISP:WIND1:TRAC1:Y:SCAL:PDIV 2NS;PDIV?", "+2.000000000E-09", ""},
                  {"CALC1:FORM MLOG;:DISP:WIND1:TRAC1:Y:PDIV 5DB;PDIV?", "+5.000000000E+00", ""},
                  {"DISP:WIND1:TRAC1:Y:RLEV -20;RLEV?", "-2.000000000E+01", ""},
                  {"DISP:WIND1:TRAC1:Y:RPOS 3;RPOS?", "3", ""},
                  {"DISP:WIND1:TRAC1:Y:RPOS 99;RPOS?", "10", ""},
                  {"DISP:WIND1:TRAC1:ANN:MARK:POS:X 120;X?", "+1.000000000E+02", ""},
                  {"DISP:WIND1:TRAC1:ANN:MARK:POS:Y -5;Y?", "+0.000000000E+00", ""},
                  {"DISP:WIND1:TRAC1:ANN:MARK:POS:Y 25.5;Y?", "+2.550000000E+01", ""},
                  {"DISP:WIND1:TRAC1:ANN:MARK:MEM OFF;MEM?", "0", ""},
                  // Without a title there is nothing to answer, and the
                  // client hears why.
                  {"DISP:WIND1:TITL:DATA?", "<no reply>", "403, Query ignored: window 1 has no title"},
                  {"DISP:WIND1:TITL:DATA 'It''s \"here\"';DATA?", "It''s \"here\"", ""},
                  {"DISP:WIND1:TITL ON;TITL?", "1", ""},
                  {"DISP:WIND1:TITL:STAT OFF;STAT?", "0", ""},
                  {"DISP:WIND1:ANN:MARK:SING ON;SING?", "1", ""},
                  {"DISP:WIND1:ANN:MARK:ALIG VERT;ALIG?", "VERT", ""},
                  // Horizontal alignment needs coupled markers.
                  {"CALC1:MARK:COUP OFF;:DISP:WIND1:ANN:MARK:ALIG HOR;ALIG?", "VERT",
                   "-200, Execution error: the read-outs line up horizontally only while the markers are coupled"},
                  {"CALC1:MARK:COUP ON;:DISP:WIND1:ANN:MARK:ALIG:TYPE HOR;TYPE?", "HOR", ""},
                  {"DISP:WIND1:ANN:MARK:ALIG NONE;ALIG?", "NONE", ""},
              });
  // The caption is the text between the outer quotes exactly as sent, with the doubled quote still
  // doubled.
  EXPECT_EQ(View(0)->MeasCaption, "It''s \"here\"");
  // One message scales a shown window and then one outside the layout. The single error belongs to
  // WIND2, which shows that the WIND1 half was accepted.
  c.Write("DISP:WIND1:TRAC1:Y:AUTO;:DISP:WIND2:TRAC1:Y:AUTO\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"201, Invalid channel index"});
  EXPECT_DOUBLE_EQ(t->MarkerList->XPosition, 100.0);
  EXPECT_FALSE(t->MarkerList->EnableMemoryValue);
  EXPECT_TRUE(View(0)->OneMeasurementMarkers);
  // A title needs a quoted string.
  c.Write("DISP:WIND1:TITL:DATA plain\n");
  EXPECT_EQ(TakeErrors(c).size(), 1u);
  EXPECT_EQ(View(0)->MeasCaption, "It''s \"here\"");
}

TEST_F(ScpiDisplayProgram, FailSignsReachEveryChannelWindowShownOrNot) {
  TClient& c = Connect();
  // The precondition of the test: with the one-channel layout, channels 2 to 16 are hidden while
  // the command runs.
  ASSERT_EQ(MainFrm->ChannelLayout, 0);
  c.Write("DISP:FSIG ON\n");
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    TMeasurement* t = TraceOf(ch, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->ShowFailSign);
    EXPECT_TRUE(t->ShowRippleFailSign);
  }
  EXPECT_EQ(c.Query("DISP:FSIG?"), "1");
  // Set directly on the trace, past the command, so that one trace is off while the other
  // channels' signs stay on.
  TraceOf(0, 0)->SetShowFailSign(false);
  EXPECT_EQ(c.Query("DISP:FSIG?"), "0") << "the query reads the active trace only";
  c.Write("DISP:FSIG OFF\n");
  EXPECT_FALSE(TraceOf(15, 0)->ShowRippleFailSign);
  EXPECT_TRUE(TakeErrors(c).empty());
}

// While repaints are off sweeping paints nothing; UPDate paints the shown
// channels once. The repaint throttle runs on the test's clock: each step
// lets a sweep come and the throttle's period pass.
TEST_F(ScpiDisplayProgram, UpdateRepaintsWhileRepaintsAreOff) {
  TClient& c = Connect();
  // MAX starts on and would hide one of the two channels, whose paint count would then not grow.
  c.Write("DISP:SPL 2;MAX OFF\n");
  TDrawingPlane* first = View(0)->DrawingPlane();
  TDrawingPlane* second = View(1)->DrawingPlane();
  // The order matters: the sweep asks for a repaint, the clock passes the throttle's period, the
  // due timers fire, and the event rounds let the paint happen. It returns a bool because ASSERT
  // macros need a function returning void; the callers assert the result.
  auto sweepAndSettle = [&] {
    if (!SweepsMore(1)) return false;
    Clock.AdvanceMs(50);
    ovra::platform::FireDueTimers();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
  };
  // Settles the repaints caused by the layout change before the first counts are taken.
  ASSERT_TRUE(sweepAndSettle());
  const uint64_t a0 = first->PaintCount(), b0 = second->PaintCount();
  ASSERT_TRUE(sweepAndSettle());
  ASSERT_TRUE(sweepAndSettle());
  ASSERT_GT(first->PaintCount(), a0) << "sweeping repaints while repaints are on";
  ASSERT_GT(second->PaintCount(), b0);

  c.Write("DISP:ENAB OFF\n");
  // A repaint already under way when the switch went off may still arrive, so one sweep passes
  // before the reference counts are read.
  ASSERT_TRUE(sweepAndSettle());
  const uint64_t a = first->PaintCount(), b = second->PaintCount();
  // The third channel is outside the two-channel layout; its count must survive the update below
  // unchanged.
  const uint64_t hidden = View(2)->DrawingPlane()->PaintCount();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sweepAndSettle());
  EXPECT_EQ(first->PaintCount(), a) << "no repaint while repaints are off";
  EXPECT_EQ(second->PaintCount(), b);
  c.Write("DISP:UPD\n");
  // Exactly one more paint in each shown window. The sweep after it proves that the update did not
  // turn repainting back on.
  EXPECT_TRUE(Until([&] { return first->PaintCount() == a + 1 && second->PaintCount() == b + 1; }));
  ASSERT_TRUE(sweepAndSettle());
  EXPECT_EQ(first->PaintCount(), a + 1) << "once";
  EXPECT_EQ(View(2)->DrawingPlane()->PaintCount(), hidden) << "a hidden channel is not painted";
  c.Write("DISP:ENAB ON;:DISP:UPD:IMM\n");
  EXPECT_TRUE(TakeErrors(c).empty());
}
