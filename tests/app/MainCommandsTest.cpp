// The main window's commands: every soft key through the recording dialog
// factory, the questions of the state and data saves, the trace, marker,
// memory and scale keys, the bars' sizes, the message map, the refresh of
// open dialogs by message 1724, the remote lock-out and the window modes.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <fstream>
#include <map>

#include "app/AppTestSupport.h"
#include "app/FakeDialogs.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "display/SoftKeyBars.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerUnit.h"
#include "hardware/PowerMeter.h"
#include "platform/DevicePresence.h"
#include "platform/SafeFile.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Panels.h"
#include "support/TempDir.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MemoryList.h"

namespace {

using app_test::AppTest;
using app_test::FakeDialogs;
using app_test::ScopedDialogs;
using ovra::platform::IMessageBoxes;

// Presses the main window's soft keys from code and checks what the window, scanner, traces, files
// and open dialogs do in answer. Click puts the key into HoverIndex and then calls the bar's
// handler, which is given only the bar, so the index has to be set first. Dialogs end in a fake
// factory and questions in recording boxes: a test sets the wanted answer before the click and
// reads the records after it. Except for the first test, each calls Start before using the window,
// and those that need measured data wait for sweeps.
void Click(TSoftKeyBar* bar, int key) {
  bar->HoverIndex = key;
  ASSERT_TRUE(bar->OnButtonClick);
  bar->OnButtonClick(bar);
}

class Commands : public AppTest {
 protected:
  FakeDialogs Dialogs;
  // Declared after Dialogs because it holds its address: it is built later and destroyed earlier,
  // so the installed factory is valid for as long as it is in use.
  ScopedDialogs Installed{&Dialogs};
};

TEST_F(Commands, KeysDoNothingBeforeTheChannelWindowsExist) {
  // The modules and the main window exist after this, but without Start there are no channel
  // windows, which is the state the keys must survive.
  Modules->CreateAll();
  ASSERT_FALSE(MainFrm->FStarted);
  // A file is already chosen, so a save key that wrongly went ahead would leave x.cfg behind for
  // the last check to find.
  Dialogs.Choice = dir_.Path() + "State/x.cfg";
  for (int k = 0; k < TLeftPanel::KeyCount; ++k) Click(MainFrm->LeftBar, k);
  for (int k = 0; k < TRightPanel::KeyCount; ++k) Click(MainFrm->RightBar, k);
  for (int k = 0; k < TTopPanel::KeyCount; ++k) Click(MainFrm->TopBar, k);
  EXPECT_TRUE(Dialogs.Shown.empty());
  EXPECT_TRUE(Dialogs.Chooser.empty());
  EXPECT_FALSE(ovra::platform::FileExists(dir_.Path() + "State/x.cfg"));
}

TEST_F(Commands, DialogKeysOpenTheirFormsThroughTheFactory) {
  Start();
  struct Case {
    TSoftKeyBar* Bar;
    int Key;
    const char* Form;
  };
  const Case cases[] = {
      {MainFrm->LeftBar, 0, "TCalibrationFrm"},  {MainFrm->LeftBar, 1, "TAveragingFrm"},
      {MainFrm->LeftBar, 2, "TMarkerListFrm"},   {MainFrm->LeftBar, 3, "TAnalysisFrm"},
      {MainFrm->LeftBar, 4, "TSaveFilesFrm"},    {MainFrm->LeftBar, 5, "TPrintFrm"},
      {MainFrm->LeftBar, 6, "TDisplayFrm"},      {MainFrm->RightBar, 0, "TStimulusFrm"},
      {MainFrm->RightBar, 1, "TTriggerFrm"},     {MainFrm->RightBar, 2, "TMeasViewFrm"},
      {MainFrm->RightBar, 3, "TChannelListFrm"}, {MainFrm->RightBar, 4, "TTraceListFrm"},
      {MainFrm->RightBar, 5, "TSystemFrm"},      {MainFrm->RightBar, 6, "TDeviceListFrm"},
      {MainFrm->TopBar, 9, "TDataMathListFrm"},
  };
  for (const auto& c : cases) {
    // The record is emptied for each key, so the comparison also catches a key that opens a second
    // dialog.
    Dialogs.Shown.clear();
    Click(c.Bar, c.Key);
    EXPECT_EQ(Dialogs.Shown, std::vector<std::string>{c.Form}) << c.Key;
    EXPECT_TRUE(Dialogs.Modal.back()) << c.Key;
  }
  // The system dialog was among those opened; with the factory's default result it must not end
  // the program.
  EXPECT_FALSE(MainFrm->FShuttingDown);
}

TEST_F(Commands, SystemDialogAbortClosesTheProgram) {
  Start();
  // Shown first, so that the hidden window at the end is the work of the shutdown and not its
  // starting state.
  MainFrm->show();
  // Result 2 leaves the program running; 3 is the one that shuts it down and hides the window.
  Dialogs.Results["TSystemFrm"] = 2;
  Click(MainFrm->RightBar, 5);
  EXPECT_FALSE(MainFrm->FShuttingDown);
  Dialogs.Results["TSystemFrm"] = 3;
  Click(MainFrm->RightBar, 5);
  EXPECT_TRUE(MainFrm->FShuttingDown);
  EXPECT_FALSE(MainFrm->isVisible());
}

TEST_F(Commands, SaveStateAsksAboutTheReservedNameAndAnExistingFile) {
  Start();
  const std::string folder = dir_.Path() + "State/";
  ovra::platform::ForceDirectories(folder);
  ovra::test::WriteFileBytes(folder + "OLD.cfg", "old");
  const std::string reserved =
      "Name \"Autosave.cfg\" is reserved. It is needed for \"AutoSave\" programm feature.\n\rSave anyway?";
  struct Case {
    std::string Typed, Written;
    IMessageBoxes::TAnswer Answer;
    std::string Question;
    bool Saved;
  };
  // The extension is added only where it is missing: "autosave" is written as autosave.cfg, and
  // "AutoSave.CFG" keeps its spelling. The reserved name is recognised in either case, and the
  // question about replacing shows the name in capitals. "bench" raises no question, so the answer
  // No has no effect on it.
  const Case cases[] = {
      {"autosave", "autosave.cfg", IMessageBoxes::No, reserved, false},
      {"AutoSave.CFG", "AutoSave.CFG", IMessageBoxes::Yes, reserved, true},
      {"OLD.cfg", "OLD.cfg", IMessageBoxes::No, "OLD.CFG already exist.\n\rDo you want to replace it?", false},
      {"OLD.cfg", "OLD.cfg", IMessageBoxes::Yes, "OLD.CFG already exist.\n\rDo you want to replace it?", true},
      {"bench", "bench.cfg", IMessageBoxes::No, "", true},
  };
  for (const auto& c : cases) {
    Boxes.Questions.clear();
    Boxes.Answer = c.Answer;
    Dialogs.Chooser.clear();
    Dialogs.Choice = folder + c.Typed;
    // The target is cleared so that an earlier round cannot raise the question about replacing;
    // only OLD.cfg is put back, because its cases need that question.
    std::remove((folder + c.Written).c_str());
    if (c.Written == "OLD.cfg") ovra::test::WriteFileBytes(folder + "OLD.cfg", "old");
    Click(MainFrm->TopBar, 1);
    EXPECT_EQ(Dialogs.Chooser, std::vector<std::string>{"Save State|2"});
    EXPECT_EQ(Boxes.Questions, c.Question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Question})
        << c.Typed;
    std::string bytes;
    const bool exists = ovra::platform::ReadWholeFile(folder + c.Written, bytes);
    // OLD.cfg exists whether or not it was replaced, so the content decides: a file that still
    // reads "old" was not saved.
    EXPECT_EQ(exists && bytes != "old", c.Saved) << c.Typed;
  }
  // Critical memory refuses before the chooser opens.
  MainFrm->MemoryUsage = [] { return uint64_t(900) << 20; };
  // The reported use is 900 << 20 = 943718400 bytes, that is 900 MiB. The chooser record must stay
  // empty, as the refusal comes first.
  Dialogs.Chooser.clear();
  Click(MainFrm->TopBar, 1);
  EXPECT_TRUE(Dialogs.Chooser.empty());
  // A cancelled chooser recalls nothing; an existing file is recalled.
  MainFrm->MemoryUsage = [] { return uint64_t(10) << 20; };
  // Layout 4 is saved and layout 0 set afterwards, so that a recall shows as a change from 0 back
  // to 4.
  MainFrm->SetChannelLayout(4);
  MainFrm->SaveState(folder + "four.cfg");
  MainFrm->SetChannelLayout(0);
  // An empty choice is how the fake chooser reports a cancel.
  Dialogs.Choice.clear();
  Click(MainFrm->TopBar, 0);
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  // A chosen file that does not exist must leave the layout alone as well.
  Dialogs.Choice = folder + "missing.cfg";
  Click(MainFrm->TopBar, 0);
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  Dialogs.Choice = folder + "four.cfg";
  Click(MainFrm->TopBar, 0);
  EXPECT_EQ(MainFrm->ChannelLayout, 4);
  EXPECT_EQ(Dialogs.Chooser.back(), "Recall State|2");
}

// A name of another kind of file (an existing calibration, say) is refused
// with the reason in an error box, before the question about replacing it;
// the file stays as it was.
TEST_F(Commands, SaveStateRefusesAnotherKindsNameBeforeAnyQuestion) {
  Start();
  const std::string folder = dir_.Path() + "State/";
  ovra::platform::ForceDirectories(folder);
  ovra::test::WriteFileBytes(folder + "cal1.cal", "calibration");
  // Yes is the dangerous answer here: if a question did come up, the save would go on and the
  // calibration bytes checked at the end would be lost.
  Boxes.Answer = IMessageBoxes::Yes;
  Dialogs.Choice = folder + "cal1.cal";
  Click(MainFrm->TopBar, 1);
  EXPECT_TRUE(Boxes.Questions.empty());
  // Asserted rather than expected, because the next check reads the first element.
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "Unable to save the state file \"" + folder +
                                 "cal1.cal\": .cal is the extension of calibration files; a state is saved as .cfg");
  std::string bytes;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(folder + "cal1.cal", bytes));
  EXPECT_EQ(bytes, "calibration");
}

TEST_F(Commands, SaveDataWritesTheActiveTraceAsCsv) {
  Start();
  // One finished sweep gives the trace data to write.
  ASSERT_TRUE(SweepsMore(1));
  const std::string folder = dir_.Path() + "CSV/";
  ovra::platform::ForceDirectories(folder);
  // The name has no extension, and the file is looked for as trace.csv, so the save has to add it.
  Dialogs.Choice = folder + "trace";
  Click(MainFrm->TopBar, 2);
  EXPECT_EQ(Dialogs.Chooser, std::vector<std::string>{"Save Data|1"});
  std::string first;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(folder + "trace.csv", first));
  EXPECT_FALSE(first.empty());
  // A known content makes the two answers tell apart: it survives No and is gone after Yes.
  ovra::test::WriteFileBytes(folder + "trace.csv", "keep");
  Boxes.Answer = IMessageBoxes::No;
  Click(MainFrm->TopBar, 2);
  // The list holds this question alone, which also shows that the first save, with no file there
  // yet, asked nothing. Unlike the state save, the name appears as it is spelled.
  EXPECT_EQ(Boxes.Questions, std::vector<std::string>{"trace.csv already exist.\n\rDo you want to replace it?"});
  std::string kept;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(folder + "trace.csv", kept));
  EXPECT_EQ(kept, "keep");
  Boxes.Answer = IMessageBoxes::Yes;
  Click(MainFrm->TopBar, 2);
  ASSERT_TRUE(ovra::platform::ReadWholeFile(folder + "trace.csv", kept));
  EXPECT_NE(kept, "keep");
}

TEST_F(Commands, MarkerMemoryScaleAndInverseKeysActOnTheActiveTrace) {
  Start();
  TMeasureList* list = MainFrm->GetActiveMeasureList();
  list->AddMeasurement(0, 0, 0, 1);
  // Two traces exist from here on, and the first is active, so the keys must act on that one until
  // Auto Scale All.
  list->SetActive(0);
  ASSERT_TRUE(SweepsMore(2));
  // Sweeping is stopped once there is data. The checks below compare a key's result with a direct
  // call made later, and both have to work on the same measured values.
  GetScanner()->SetTriggerMode(0);
  TMarkerList* markers = MainFrm->GetActiveMarkerList();
  ASSERT_NE(markers, nullptr);
  Click(MainFrm->TopBar, 3);
  Click(MainFrm->TopBar, 3);
  EXPECT_EQ(markers->GetCount(), 2);
  Click(MainFrm->TopBar, 4);
  EXPECT_EQ(markers->GetCount(), 1);
  Click(MainFrm->TopBar, 5);
  EXPECT_TRUE(markers->EnableReference);
  // The same key switches the reference marker on and off.
  Click(MainFrm->TopBar, 5);
  EXPECT_FALSE(markers->EnableReference);

  TMeasurement* trace = MainFrm->GetActiveMeasurement();
  Click(MainFrm->TopBar, 8);
  ASSERT_EQ(trace->MemoryList->Count(), 1);
  // A mark on the first memory: the key replaces it by a fresh copy of the
  // trace.
  trace->MemoryList->GetItem(0)->PhaseOffset = 12345.0;
  // With a memory already there the count must stay at 1. The mark 12345 vanishes because the
  // stored trace is copied anew, together with its phase offset.
  Click(MainFrm->TopBar, 8);
  EXPECT_EQ(trace->MemoryList->Count(), 1);
  EXPECT_EQ(trace->MemoryList->GetItem(0)->PhaseOffset, trace->PhaseOffset);

  // The scale keys do what the trace's own operations do.
  trace->SetRefValue(123.0);
  Click(MainFrm->TopBar, 11);
  const double ref = trace->GetRefValue();
  // The direct call starts from the same 123 as the key did, so the two results can be compared
  // exactly.
  trace->SetRefValue(123.0);
  trace->AutoRefValue();
  EXPECT_EQ(trace->GetRefValue(), ref);
  // Rules out that both paths agree only because neither changed anything.
  EXPECT_NE(ref, 123.0);
  Click(MainFrm->TopBar, 10);
  const double div = trace->GetScaleDiv();
  trace->SetRefValue(123.0);
  trace->AutoScale();
  EXPECT_EQ(trace->GetScaleDiv(), div);

  // Auto Scale All: every trace of the active channel.
  ASSERT_EQ(list->Count(), 2);
  std::vector<double> divs;
  for (int i = 0; i < 2; ++i) {
    // Each trace is scaled on its own first, to learn the division it should get; 77 is then set
    // again so that the key's work on the reference value can be seen.
    list->GetItem(i)->SetRefValue(77.0);
    list->GetItem(i)->AutoScale();
    divs.push_back(list->GetItem(i)->GetScaleDiv());
    list->GetItem(i)->SetRefValue(77.0);
  }
  // Only the first trace is active, so a change in the second proves that the key reaches beyond
  // the active one.
  list->SetActive(0);
  Click(MainFrm->TopBar, 12);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(list->GetItem(i)->GetRefValue(), 77.0) << i;
    EXPECT_EQ(list->GetItem(i)->GetScaleDiv(), divs[size_t(i)]) << i;
  }

  const bool inverse = ViewProperties->InverseColor;
  Click(MainFrm->TopBar, 13);
  EXPECT_EQ(ViewProperties->InverseColor, !inverse);
  Click(MainFrm->TopBar, 13);
  EXPECT_EQ(ViewProperties->InverseColor, inverse);
}

TEST_F(Commands, AddTraceStepsThroughThePortPairsOfTheConnectedAnalyzers) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  // Written before Start, so that the count of two analyzers is in place when the program comes
  // up.
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat", "[Common]\r\nAnalyzerCount=2\r\n");
  Start();
  // The second analyzer has index 1 and connects some time after Start. The key steps through the
  // ports of connected analyzers, so pressing it too early would give other pairs.
  ASSERT_TRUE(Until([] { return GetScanner()->IsDeviceConnected(1); }));
  TMeasureList* list = MainFrm->GetActiveMeasureList();
  ASSERT_EQ(list->Count(), 1);
  // RPort runs fastest. Counting a pair as RPort + 2 * SPort, the four presses give 1, 2, 3 and
  // then 0, where the round begins again.
  const std::pair<int, int> expected[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
  for (const auto& e : expected) {
    Click(MainFrm->TopBar, 6);
    TMeasurement* added = list->GetItem(list->Count() - 1);
    EXPECT_EQ(added->RPort, e.first) << list->Count();
    EXPECT_EQ(added->SPort, e.second) << list->Count();
    // The new trace becomes the active one, and the next press goes on from there.
    EXPECT_EQ(list->GetActive(), added);
  }
  // One trace from the start and four added make five; key 7 then takes one away.
  EXPECT_EQ(list->Count(), 5);
  Click(MainFrm->TopBar, 7);
  EXPECT_EQ(list->Count(), 4);
}

TEST_F(Commands, MenuSizeTriggerEventAndTheBarPlaces) {
  Start();
  // Menu Size: either expanded collapses both, both collapsed expands both.
  MainFrm->LeftBar->Expanded = false;
  // The bars begin unequal, the left one collapsed. The key must bring them to the same state and
  // not flip each by itself, which would expand the left one.
  Click(MainFrm->RightBar, 7);
  EXPECT_FALSE(MainFrm->LeftBar->Expanded);
  EXPECT_FALSE(MainFrm->RightBar->Expanded);
  // The place around a bar limits its width, so it has to follow the bar's new panel width, or the
  // layout would keep the old space.
  EXPECT_EQ(MainFrm->RightBar->parentWidget()->maximumWidth(), MainFrm->RightBar->GetPanelWidth());
  Click(MainFrm->RightBar, 7);
  EXPECT_TRUE(MainFrm->LeftBar->Expanded);
  EXPECT_TRUE(MainFrm->RightBar->Expanded);
  EXPECT_EQ(MainFrm->LeftBar->parentWidget()->maximumWidth(), MainFrm->LeftBar->GetPanelWidth());

  // Trigger Event in hold takes one sweep.
  TScanner* s = GetScanner();
  // The trigger is tried only when all devices are connected, so that the sweep awaited below can
  // take place.
  ASSERT_TRUE(Until([&] { return s->AllDevicesConnected(); }));
  s->SetTriggerMode(0);
  Click(MainFrm->RightBar, 8);
  EXPECT_EQ(s->FTriggerMode, 1);
  ASSERT_TRUE(SweepsMore(1));
  // After its one sweep the scanner must come to rest again in state 0.
  ASSERT_TRUE(Until([&] { return s->GetSweepState() == 0; }));
  // Otherwise the sweep starts again from the first channel.
  s->SetTriggerMode(2);
  ASSERT_TRUE(SweepsMore(1));
  Click(MainFrm->RightBar, 8);
  // In mode 2 the key restarts the sweep but must not change the mode; a state other than 0 shows
  // that the scanner is still at work.
  EXPECT_EQ(s->FTriggerMode, 2);
  EXPECT_NE(s->GetSweepState(), 0);
  ASSERT_TRUE(SweepsMore(1));

  // The top bar follows the display's top-bar flag.
  ViewProperties->SetTopPanelVisible(false);
  // The bar is put away by limiting its place to height 0, and brought back by restoring the full
  // height.
  EXPECT_EQ(MainFrm->TopBar->parentWidget()->maximumHeight(), 0);
  ViewProperties->SetTopPanelVisible(true);
  EXPECT_EQ(MainFrm->TopBar->parentWidget()->maximumHeight(), GetTopPanelHeight());
}

// --- Message 1724 by occasion -------------------------------------------------------------

TEST_F(Commands, EachOccasionRefreshesItsDialogsInOrder) {
  Start();
  std::vector<std::string> received;
  // Declared after received, so the forms are destroyed first; their handlers write into that list
  // by reference.
  std::vector<std::unique_ptr<ovra::platform::TForm>> forms;
  auto open = [&](std::initializer_list<const char*> classes) {
    for (const char* c : classes) {
      // Many classes belong to several occasions. One form of each class is enough, and a second
      // would record its message twice.
      if (ovra::platform::FindForm(c)) continue;
      auto f = std::make_unique<ovra::platform::TForm>(c);
      f->OnMessage = [&received, c](uint32_t m, uintptr_t w, intptr_t l) {
        // Only a message with both parameters zero counts as the refresh.
        if (m == 1724 && w == 0 && l == 0) received.push_back(c);
        return 0;
      };
      forms.push_back(std::move(f));
    }
  };
  struct Case {
    const char* Occasion;
    std::function<void()> Fire;
    std::vector<std::string> Classes;
  };
  // Each entry pairs a way to cause an occasion with the classes it must reach, in order. The
  // value digits switch between 5 and 6, and the print time flag is inverted, so that these
  // setters get a value that differs from the present one.
  const std::vector<Case> cases = {
      {"calibrator", [] { MainFrm->UpdateCorrectionPanels(); },
       {"TSystemCalFrm", "TCalibrationFrm", "TPowerCalFrm", "TAutoCalFrm", "TSystemFrm"}},
      {"system cal", [] { MainFrm->RefreshSystemCalDialogs(); },
       {"TSystemCalFrm", "TCalibrationFrm", "TPowerCalFrm", "TAutoCalFrm"}},
      {"scanner", [] { MainFrm->UpdateStatusBar(); },
       {"TTriggerFrm", "TSystemFrm", "TNetworkFrm", "TLANConnectionFrm", "TCycleFrm", "TExternalTriggerInFrm",
        "TExternalTriggerOutFrm", "TPowerModeListFrm", "TDeviceListFrm"}},
      {"remote", [] { MainFrm->RefreshRemoteDialogs(); }, {"TTriggerFrm", "TSystemFrm", "TNetworkFrm"}},
      {"power meter", [] { MainFrm->UpdatePowerMeterPanel(); }, {"TPowerMeterFrm", "TPowerAdapterFrm"}},
      {"display", [] { ViewProperties->SetValueDigits(ViewProperties->ValueDigits == 5 ? 6 : 5); },
       {"TDisplayFrm", "TMarkerPropertiesFrm"}},
      {"kits", [] { MainFrm->RefreshCalKitDialog(); }, {"TCalKitFrm"}},
      {"channel store", [] { MainFrm->RefreshChannelDialogs(); }, {"TRecallChannelFrm", "TSaveChannelFrm"}},
      {"active channel",
       [] {
         // Several views are needed before another one can be made active; choosing 2 when 1 is
         // active, and 1 otherwise, makes it a real change.
         MainFrm->SetChannelLayout(4);
         MainFrm->SetActiveView(MainFrm->ActiveViewIndex == 1 ? 2 : 1);
       },
       {"TCalibrationFrm", "TAutoCalFrm", "TFixtureSimFrm"}},
      {"calibration", [] { MainFrm->RefreshCalibrationDialogs(); }, {"TCalibrationFrm", "TAutoCalFrm"}},
      {"stimulus", [] { MainFrm->GetActiveRange()->SetStartFrequency(MainFrm->GetActiveRange()->MinFrequency + 1); },
       {"TStimulusFrm", "TAveragingFrm", "TSegmentListFrm", "TSweepTypeListFrm", "TPortExtensionFrm",
        "TFixtureSimFrm", "TPowerModeListFrm"}},
      {"trace", [] { MainFrm->RefreshTraceDialogs(); },
       {"TMeasViewFrm", "TAveragingFrm", "TTraceListFrm", "TTimeDomainFrm", "TMarkerSearchFrm",
        "TAutoExtensionFrm", "TSearchPeakFrm", "TMarkerListFrm", "TBandwidthSearchFrm", "TRippleEditFrm",
        "TRippleTestFrm", "TLimitEditFrm", "TLimitTestFrm", "TGatingFrm", "TCableLossFrm", "TConversionFrm",
        "TMarkerFlatnessFrm", "TMarkerPropertiesFrm", "TMarkerStatisticsFrm", "TTraceAllocationFrm",
        "TFixtureSimFrm"}},
      {"print time", [] { MainFrm->SetPrintTime(!MainFrm->PrintTime); }, {"TPrintFrm"}},
  };
  // All the forms are opened before the first occasion is fired, so each occasion meets the full
  // set of dialogs and not just its own.
  for (const auto& c : cases) {
    std::vector<const char*> names;
    for (const auto& n : c.Classes) names.push_back(n.c_str());
    for (const char* n : names) open({n});
  }
  GetScanner()->SetTriggerMode(0);
  for (const auto& c : cases) {
    received.clear();
    // The messages are read straight after this call, with no event loop run by the test in
    // between, so they must have arrived by the time it returns.
    c.Fire();
    // The occasion's classes in the order of its list, one after the
    // other (an occasion may refresh other dialogs by the way).
    EXPECT_NE(std::search(received.begin(), received.end(), c.Classes.begin(), c.Classes.end()), received.end())
        << c.Occasion;
  }
}

// --- Message map, lock-out, window modes --------------------------------------------------

TEST_F(Commands, DeviceNodeChangesUpdateTheRevisionsPanelAndEndSessionShutsDown) {
  Start();
  auto* revisions = MainFrm->Panel("pnRevisions");
  struct Case {
    uintptr_t WParam;
    bool Updated;
  };
  // Arrival and removal are answered with 1 like the node change, but only the node change
  // rewrites the caption. The text "stale" stands until someone does so.
  const Case cases[] = {{TMainFrm::DBT_DEVICEARRIVAL, false},
                        {TMainFrm::DBT_DEVICEREMOVECOMPLETE, false},
                        {TMainFrm::DBT_DEVNODES_CHANGED, true}};
  for (const auto& c : cases) {
    revisions->SetCaption("stale");
    EXPECT_EQ(MainFrm->FormMessage(TMainFrm::WM_DEVICECHANGE, c.WParam, 0), 1);
    EXPECT_EQ(revisions->Caption() != "stale", c.Updated) << c.WParam;
  }
  // The platform's device events arrive as those messages.
  revisions->SetCaption("stale");
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Arrival, "Ezusb-9");
  // The event is first queued by the notification, then handed on here, and processEvents lets
  // anything posted to the window arrive before the caption is read.
  ovra::platform::ProcessDeviceEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(revisions->Caption(), "stale");
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::NodesChanged, "Ezusb-9");
  ovra::platform::ProcessDeviceEvents();
  QCoreApplication::processEvents();
  EXPECT_NE(revisions->Caption(), "stale");

  // The end of the session is answered with 1 and sets the shutdown flag at once.
  EXPECT_EQ(MainFrm->FormMessage(TMainFrm::WM_ENDSESSION, 0, 0), 1);
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

TEST_F(Commands, RemoteStateLocksTheGraphsAndSideBarsButNotTheTopBar) {
  Start();
  QWidget* graphs = MainFrm->GraphArea();
  QWidget* left = MainFrm->LeftBar->parentWidget();
  QWidget* right = MainFrm->RightBar->parentWidget();
  QWidget* top = MainFrm->TopBar->parentWidget();
  struct Case {
    int State;
    bool Enabled;
  };
  // Each state other than 0 locks, 7 included, and 0 unlocks. The order also covers going from one
  // locked state to another and locking again after a release.
  const Case cases[] = {{2, false}, {1, false}, {0, true}, {1, false}, {7, false}, {0, true}};
  for (const auto& c : cases) {
    MainFrm->SetRemoteState(c.State);
    EXPECT_EQ(MainFrm->FRemoteState, c.State);
    // The lock is set on the places around the bars; in Qt a disabled parent disables its
    // children, so the keys inside are locked with it.
    for (QWidget* w : {graphs, left, right}) EXPECT_EQ(w->isEnabled(), c.Enabled) << c.State;
    EXPECT_TRUE(top->isEnabled());
  }
}

TEST_F(Commands, WindowModesAndTheAutomationRegistration) {
  Start();
  MainFrm->ShowMainWindow();
  EXPECT_TRUE(MainFrm->isVisible());
  MainFrm->HideMainWindow();
  EXPECT_FALSE(MainFrm->isVisible());
  MainFrm->ShowMainWindow();

  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ViewProperties->SetFullScreen(true);
  EXPECT_TRUE(MainFrm->windowFlags() & Qt::FramelessWindowHint);
  // Full screen covers the whole screen, while the normal window below has to fit the available
  // part, which leaves out areas such as a task bar.
  EXPECT_EQ(MainFrm->geometry().size(), screen->geometry().size());
  // Qt hides a window when its flags change, so the switch has to show it again, in both
  // directions.
  EXPECT_TRUE(MainFrm->isVisible());
  ViewProperties->SetFullScreen(false);
  EXPECT_FALSE(MainFrm->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_LE(MainFrm->height(), screen->availableGeometry().height());
  EXPECT_LE(MainFrm->width(), screen->availableGeometry().width());
  EXPECT_TRUE(MainFrm->isVisible());
  // A window smaller than seven rows of keys and the status bar grows.
  MainFrm->resize(300, 100);
  MainFrm->SetFullScreen(false);
  // Seven rows of 44 make 308, more than the 100 just set. On a screen with less room than that,
  // the available height is the limit.
  EXPECT_GE(MainFrm->height(), std::min(7 * 44, screen->availableGeometry().height()));

  // The form and the bar places take the graph background.
  ViewProperties->SetInverseColor(!ViewProperties->InverseColor);
  // Read after the inversion, so the form and the bar place must have followed the change and not
  // kept the earlier colour.
  const QColor back = ovra::platform::ToQColor(ViewProperties->GetBackgroundColor());
  EXPECT_EQ(MainFrm->palette().color(QPalette::Window), back);
  EXPECT_EQ(MainFrm->LeftBar->parentWidget()->palette().color(QPalette::Window), back);

  EXPECT_FALSE(MainFrm->IsAutomationServerRegistered());
  // AppServices outlives this test, so the callback is saved here and put back at the end;
  // otherwise later tests would see a registered server.
  auto saved = AppServices.IsAutomationServerRegistered;
  AppServices.IsAutomationServerRegistered = [] { return true; };
  EXPECT_TRUE(MainFrm->IsAutomationServerRegistered());
  AppServices.IsAutomationServerRegistered = saved;
}

}  // namespace
