// The marker list: counting and numbering, the cap of fifteen, deletion of
// ordinary, active and reference markers, the marker functions and their
// validity rules, the read-out box, persistence and the end of sweep.
#include <cmath>
#include <string>
#include <vector>

#include "trace/MarkerTestSupport.h"

using marker_test::MarkerTest;

namespace {

using TagList = std::vector<int32_t>;

// Adds nothing to MarkerTest but gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each test, so no list state passes from one test to the next. Two helper
// rules matter below: AddMarkers(n) fills the list up to a total of n ordinary markers instead of
// adding n more, and the values given to SetValues lie 10 stimulus units apart from 100 upward, so
// stimulus 150 is point 5.
class MarkerListTest : public MarkerTest {};

TEST_F(MarkerListTest, NewListHasItsDefaults) {
  const TMarkerList& l = Markers();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_TRUE(l.Children.empty());
  // On an empty list the lookups give null, so a caller has to check before it uses the marker.
  EXPECT_EQ(l.GetActive(), nullptr);
  EXPECT_EQ(l.FindMarker(0), nullptr);
  EXPECT_EQ(l.GetReference(), nullptr);
  // Index 0 comes back although no marker 0 exists; the index alone does not prove that there is
  // an active marker.
  EXPECT_EQ(l.GetActiveIndex(), 0);
  EXPECT_DOUBLE_EQ(l.XPosition, 50.0);
  EXPECT_DOUBLE_EQ(l.YPosition, 0.0);
  EXPECT_TRUE(l.EnableMemoryValue);
  EXPECT_EQ(l.StatStart, 0);
  EXPECT_EQ(l.StatStop, 1);
  EXPECT_EQ(l.FlatnessStart, 0);
  EXPECT_EQ(l.FlatnessStop, 1);
  EXPECT_EQ(l.PassbandStart, 0);
  EXPECT_EQ(l.PassbandStop, 1);
  // The default passband uses markers 0 and 1 and the default stopband 2 and 3, so the passband
  // needs two markers on and the stopband four.
  EXPECT_EQ(l.StopbandStart, 2);
  EXPECT_EQ(l.StopbandStop, 3);
  EXPECT_DOUBLE_EQ(l.BandwidthValue, -3.0);
  EXPECT_EQ(l.GetBandwidthTypeMnemonic(), "BPAS");
  EXPECT_EQ(l.GetBandwidthRefMnemonic(), "MAX");
}

TEST_F(MarkerListTest, AddsFifteenOrdinaryMarkersAndTheReferenceBesides) {
  TMarkerList& l = Markers();
  // A value other than the default, so that the reset by the first AddMarker can be seen.
  l.XPosition = 20.0;
  ASSERT_TRUE(l.AddMarker());
  // The first marker of an empty list puts the box back at 50 % / 0 %.
  EXPECT_DOUBLE_EQ(l.XPosition, 50.0);
  EXPECT_EQ(View.Count("change:markers0"), 1);
  EXPECT_EQ(View.Count("repaint"), 1);
  // One marker is already there, so this adds fourteen, numbers 1 to 14, and the newest becomes
  // active.
  AddMarkers(15);
  EXPECT_EQ(l.ActiveMarker, 14);
  l.SetEnableReference(true);
  EXPECT_EQ(l.ActiveMarker, 15);
  View.Log.clear();
  // The cap counts ordinary markers without the reference. A refused add returns false and leaves
  // the count, the active marker and the event log as they were.
  EXPECT_FALSE(l.AddMarker());
  EXPECT_EQ(l.GetCount(), 15);
  // Children holds the fifteen ordinary markers and the reference, while GetCount leaves the
  // reference out.
  EXPECT_EQ(l.Children.size(), 16u);
  EXPECT_EQ(l.ActiveMarker, 15);
  EXPECT_TRUE(View.Log.empty());
  for (int32_t n = 0; n < 15; ++n) EXPECT_TRUE(l.IsMarkerOn(n)) << n;
  EXPECT_TRUE(l.IsMarkerOn(15));
  EXPECT_FALSE(l.IsMarkerOn(16));
}

TEST_F(MarkerListTest, IsMarkerOnAndLookupsFollowTheChildren) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  EXPECT_TRUE(l.IsMarkerOn(1));
  EXPECT_FALSE(l.IsMarkerOn(2));
  // The reference is off, so number 15 is not on. This is the check to use, since the lookups
  // below return a marker even for a number that is missing.
  EXPECT_FALSE(l.IsMarkerOn(15));
  // A number that names no marker finds the last one.
  EXPECT_EQ(l.FindMarker(7), l.Item(1));
  // GetReference falls back in the same way: with the reference off it returns ordinary marker 1,
  // so a non-null result does not mean that a reference exists.
  EXPECT_EQ(l.GetReference(), l.Item(1));
  l.SetEnableReference(true);
  EXPECT_TRUE(l.IsMarkerOn(15));
  EXPECT_TRUE(l.IsMarkerOn(1));
  EXPECT_FALSE(l.IsMarkerOn(2));
  EXPECT_EQ(l.GetReference()->Tag, 15);
  // The field is written directly, past SetActiveMarker, to get an active number that names no
  // marker. GetActiveIndex then gives 0, not the last marker as FindMarker does.
  l.ActiveMarker = 9;
  EXPECT_EQ(l.GetActiveIndex(), 0);
  l.ActiveMarker = 15;
  EXPECT_EQ(l.GetActiveIndex(), 15);
}

TEST_F(MarkerListTest, DeletingRenumbersAndMovesTheActiveMarker) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);  // created after marker 1
  ASSERT_TRUE(l.AddMarker());
  // Children stand in order of creation, not of number, so the reference can sit between ordinary
  // markers. Code that takes a place in Children for a marker number goes wrong here.
  EXPECT_EQ(Tags(l), (TagList{0, 1, 15, 2}));
  l.SetActiveMarker(1);
  View.Log.clear();
  // Marker 1 goes and leaves 0, 15, 2; the old marker 2 is then renumbered to 1 to close the gap.
  // The reference keeps both its number and its place, and the active marker steps down from 1 to
  // 0.
  l.DeleteActive();
  EXPECT_EQ(Tags(l), (TagList{0, 15, 1}));
  EXPECT_EQ(l.ActiveMarker, 0);
  EXPECT_TRUE(l.EnableReference);
  EXPECT_EQ(View.Count("change:markers0"), 1);
  // Deleting the active reference switches it off; the highest ordinary
  // marker becomes active.
  l.SetActiveMarker(15);
  l.DeleteActive();
  EXPECT_FALSE(l.EnableReference);
  EXPECT_EQ(Tags(l), (TagList{0, 1}));
  EXPECT_EQ(l.ActiveMarker, 1);
  // Two ordinary markers are left, so two deletions empty the list and the active number ends at
  // 0.
  l.DeleteActive();
  l.DeleteActive();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.ActiveMarker, 0);
  // Nothing to delete: nothing happens.
  View.Log.clear();
  l.DeleteActive();
  EXPECT_TRUE(View.Log.empty());
}

// Trimming keeps the lowest-numbered markers where they were and the
// reference marker wherever the list holds it; one change event.
TEST_F(MarkerListTest, TrimmingRemovesTheHighestNumberedMarkers) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);  // created after marker 1
  // Fills up to four ordinary markers, so numbers 2 and 3 come to stand behind the reference.
  AddMarkers(4);
  ASSERT_EQ(Tags(l), (TagList{0, 1, 15, 2, 3}));
  for (int32_t n = 0; n < 4; ++n) Marker(n).SetPosition(0.1 * (n + 1));
  l.SetActiveMarker(0);
  View.Log.clear();
  // The argument counts ordinary markers: 2 and 3 go, and the reference stays in third place.
  // Cutting Children to a length of two would have lost it.
  l.TrimTo(2);
  EXPECT_EQ(Tags(l), (TagList{0, 1, 15}));
  EXPECT_DOUBLE_EQ(Marker(0).RelativeX, 0.1);
  EXPECT_DOUBLE_EQ(Marker(1).RelativeX, 0.2);
  EXPECT_EQ(l.ActiveMarker, 0);
  EXPECT_EQ(View.Count("change:markers0"), 1);
  // The active marker gone: the highest remaining one.
  l.SetActiveMarker(1);
  l.TrimTo(1);
  EXPECT_EQ(Tags(l), (TagList{0, 15}));
  EXPECT_EQ(l.ActiveMarker, 0);
  // Nothing above the count: nothing happens.
  View.Log.clear();
  l.TrimTo(1);
  // A count above the present one does not add markers.
  l.TrimTo(5);
  EXPECT_TRUE(View.Log.empty());
  // A negative count works like zero. The reference is the sole child left, so it becomes the
  // active marker.
  l.TrimTo(-3);
  EXPECT_EQ(Tags(l), (TagList{15}));
  EXPECT_EQ(l.ActiveMarker, 15);
}

TEST_F(MarkerListTest, ReferenceOnAnEmptyListResetsTheBox) {
  TMarkerList& l = Markers();
  l.XPosition = 70.0;
  l.YPosition = 30.0;
  l.SetEnableReference(true);
  EXPECT_DOUBLE_EQ(l.XPosition, 50.0);
  EXPECT_DOUBLE_EQ(l.YPosition, 0.0);
  // Still zero with the reference on, so a zero count does not mean that Children is empty.
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.ActiveMarker, 15);
  // Switching the reference off while it is active brings the active number back to 0, even with
  // no marker left.
  l.SetEnableReference(false);
  EXPECT_TRUE(l.Children.empty());
  EXPECT_EQ(l.ActiveMarker, 0);
}

TEST_F(MarkerListTest, RangeSettersKeepTheirValidityRules) {
  TMarkerList& l = Markers();
  AddMarkers(4);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool statRange, flatness, rf;
  };
  // The cases run in order on one list, each starting from the state the last one left, so they
  // cannot be reordered. With markers 0 to 3 on, a range end that breaks a rule switches its
  // function off, and repairing the end does not switch it on again: after stop = 0 and then stop
  // = 3, the statistics range stays off until it is set once more.
  const std::vector<Case> cases = {
      {"stat range on", [&] { l.SetStatRange(true); }, true, false, false},
      {"stat stop = start", [&] { l.SetStatStop(0); }, false, false, false},
      {"stat range refused while start = stop", [&] { l.SetStatRange(true); }, false, false, false},
      {"stat stop 3", [&] { l.SetStatStop(3); }, false, false, false},
      {"stat range on again", [&] { l.SetStatRange(true); }, true, false, false},
      {"stat stop missing", [&] { l.SetStatStop(9); }, false, false, false},
      {"flatness on", [&] { l.SetFlatness(true); }, false, true, false},
      {"flatness start missing", [&] { l.SetFlatnessStart(12); }, false, false, false},
      {"flatness refused", [&] { l.SetFlatness(true); }, false, false, false},
      {"rf on", [&] { l.SetRFFilterStats(true); }, false, false, true},
      {"passband stop missing", [&] { l.SetPassbandStop(5); }, false, false, false},
      {"rf refused", [&] { l.SetRFFilterStats(true); }, false, false, false},
      {"passband stop = start is allowed", [&] {
         // Start and stop are now both marker 0. The statistics range refuses such a pair, but the
         // passband accepts it as long as the marker exists.
         l.SetPassbandStop(0);
         l.SetRFFilterStats(true);
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    // The three flags are checked after each step, so a setter that disturbs another function is
    // noticed too.
    c.act();
    EXPECT_EQ(l.StatRange, c.statRange) << c.what;
    EXPECT_EQ(l.Flatness, c.flatness) << c.what;
    EXPECT_EQ(l.RFFilterStats, c.rf) << c.what;
  }
}

// The statistics range between two markers refuses to switch on without
// them and returns the reason, naming the markers as a client counts them.
TEST_F(MarkerListTest, TheStatisticsRangeWithoutItsMarkersIsRefusedSayingWhy) {
  TMarkerList& l = Markers();
  const std::string head = "the statistics range runs between two markers that are on; ";
  // Markers are numbered from 0 inside the list but from 1 in the message: start 0 and stop 1 are
  // reported as markers 1 and 2.
  l.SetStatStart(0);
  l.SetStatStop(1);
  EXPECT_EQ(l.SetStatRange(true), head + "markers 1 and 2 are not on");
  AddMarkers(1);
  // Marker 0 is on now, so the message names just the missing one, in the singular.
  EXPECT_EQ(l.SetStatRange(true), head + "marker 2 is not on");
  l.SetStatStop(0);
  // Start and stop are the same marker, which is on; the reason given is therefore the shared
  // marker and not a missing one.
  EXPECT_EQ(l.SetStatRange(true), head + "its start and stop both name marker 1");
  EXPECT_FALSE(l.StatRange);
  AddMarkers(2);
  l.SetStatStop(1);
  EXPECT_EQ(l.SetStatRange(true), "");
  EXPECT_TRUE(l.StatRange);
  EXPECT_EQ(l.SetStatRange(false), "");
}

TEST_F(MarkerListTest, RefusedFilterStatisticsStillFireTheChangeEvent) {
  TMarkerList& l = Markers();
  AddMarkers(1);
  View.Log.clear();
  // The passband runs from marker 0 to marker 1, and marker 1 does not exist yet, so the request
  // is refused.
  l.SetRFFilterStats(true);
  EXPECT_FALSE(l.RFFilterStats);
  EXPECT_EQ(View.Count("change:markers0"), 1);
  AddMarkers(2);
  l.SetRFFilterStats(true);
  ASSERT_TRUE(l.RFFilterStats);
  // The stopband markers 2 and 3 are missing, yet the figures are on: the passband markers alone
  // decide whether they may be switched on, and StopbandValid reports the stopband separately.
  EXPECT_FALSE(l.StopbandValid());
  AddMarkers(4);
  EXPECT_TRUE(l.StopbandValid());
  // Deleting a passband marker switches the figures off.
  l.SetActiveMarker(1);
  // Renumbering closes the gap after each deletion, so four markers become 0 to 2, then 0 and 1,
  // then 0 alone. After the third deletion the passband stop, number 1, names no marker, and the
  // flag is checked at that point.
  l.DeleteActive();
  l.DeleteActive();
  l.DeleteActive();
  EXPECT_FALSE(l.RFFilterStats);
}

TEST_F(MarkerListTest, BandwidthMnemonicsFallBackToNotchAndActiveMarker) {
  TMarkerList& l = Markers();
  struct Case {
    const char* text;
    int32_t type;
  };
  // Upper and lower case are treated alike, and both the short and the longer spelling are taken.
  // Unknown text such as xyz selects type 1, the notch, instead of keeping the previous type.
  for (const Case& c : {Case{"bpass", 0}, Case{"NOTCh", 1}, Case{"xyz", 1}, Case{"BPAS", 0}, Case{"", 1}}) {
    l.SetBandwidthTypeMnemonic(c.text);
    EXPECT_EQ(l.BandwidthType, c.type) << c.text;
  }
  // Here 0 is the maximum, 1 the active marker and 2 the minimum; unknown text selects 1. The last
  // case leaves 1 behind, which the MARK check after the loop relies on.
  for (const Case& c : {Case{"MARKer", 1}, Case{"maximum", 0}, Case{"MINimum", 2}, Case{"foo", 1}}) {
    l.SetBandwidthRefMnemonic(c.text);
    EXPECT_EQ(l.BandwidthRef, c.type) << c.text;
  }
  EXPECT_EQ(l.GetBandwidthRefMnemonic(), "MARK");
  // Written directly to the field, as the mnemonic setter yields no such number. The getter has to
  // cope with it and answers as for a notch.
  l.BandwidthType = 7;
  EXPECT_EQ(l.GetBandwidthTypeMnemonic(), "NOTC");
}

TEST_F(MarkerListTest, ReadoutBoxPercentagesFromTheDraggedBox) {
  TMarkerList& l = Markers();
  View.SubViewRect = TTraceRect{100, 50, 500, 350};  // 400 x 300
  struct Case {
    TTraceRect box;
    double x, y;
  };
  // A percentage is the box's offset divided by the free travel, the area's size less the box's
  // size. For the centred box that is (250 - 100) / (400 - 100) = 50 % across and (175 - 50) /
  // (300 - 50) = 50 % down. A box as wide or as tall as the area has no travel, and the result is
  // 0 instead of a division by zero.
  const std::vector<Case> cases = {
      {{100, 50, 200, 100}, 0.0, 0.0},     // top left
      {{400, 300, 500, 350}, 100.0, 100.0},  // bottom right
      {{250, 175, 350, 225}, 50.0, 50.0},
      {{0, 0, 100, 50}, 0.0, 0.0},         // dragged outside: clamped
      {{100, 50, 500, 100}, 0.0, 0.0},     // as wide as the area: 0 %
      {{150, 50, 250, 350}, 50.0 / 3.0, 0.0},  // as tall as the area
  };
  for (const Case& c : cases) {
    l.ReadoutBoxRect = c.box;
    EXPECT_NEAR(l.GetDragXPosition(), c.x, 1e-12);
    EXPECT_NEAR(l.GetDragYPosition(), c.y, 1e-12);
  }
  l.ReadoutBoxRect = {250, 175, 350, 225};
  View.Log.clear();
  l.StoreReadoutPosition();
  EXPECT_DOUBLE_EQ(l.XPosition, 50.0);
  EXPECT_DOUBLE_EQ(l.YPosition, 50.0);
  // The change event alone, no repaint request.
  EXPECT_EQ(View.Log, (std::vector<std::string>{"change:markers0"}));
  View.Log.clear();
  // The box has not moved since the last store, so no second change event is fired.
  l.StoreReadoutPosition();
  EXPECT_TRUE(View.Log.empty());
  l.SetXPosition(140.0);
  // A NaN compares false with both limits, so a plain clamp would let it through. Y stood at 50
  // before, so the 0 shows that the setter replaced the value and did not just ignore the call.
  l.SetYPosition(std::nan(""));
  EXPECT_DOUBLE_EQ(l.XPosition, 100.0);
  EXPECT_DOUBLE_EQ(l.YPosition, 0.0);
}

TEST_F(MarkerListTest, SavesAndLoadsEveryKeyAndMarkerSection) {
  TMarkerList& l = Markers();
  AddMarkers(3);
  l.SetEnableReference(true);
  Marker(0).SetStimulus(120.0);
  Marker(1).SetStimulus(250.0);
  Marker(2).SetTracking(true);
  Marker(15).SetStimulus(160.0);
  // Enabling the reference had made it active, so marker 2 has to be chosen again before saving.
  l.SetActiveMarker(2);
  l.SetStatistics(true);
  l.SetStatStop(2);
  l.SetStatRange(true);
  l.SetBandwidthValue(-6.0);
  l.SetEnableMemoryValue(false);
  l.XPosition = 12.5;

  TFastIni ini("");
  l.SaveToIni(ini, "Ch1Measurement0");
  // CountMarker leaves the reference out; EnableReference records it, and its section carries the
  // number 15.
  EXPECT_EQ(ini.ReadInteger("Ch1Measurement0", "CountMarker", -1), 3);
  for (const char* s : {"Ch1Measurement0Marker0", "Ch1Measurement0Marker1", "Ch1Measurement0Marker2",
                        "Ch1Measurement0Marker15"}) {
    EXPECT_TRUE(ini.SectionExists(s)) << s;
  }
  EXPECT_FALSE(ini.SectionExists("Ch1Measurement0Marker3"));
  std::vector<std::string> keys;
  ini.ReadSection("Ch1Measurement0Marker1", keys);
  // The comparison covers the order of the keys as well as their names, so adding, renaming or
  // moving a key in the saved section fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"RelativeX", "Argument", "Tag", "SearchRangeOn", "Tracking", "SearchStart",
                                            "SearchStop", "MarkerSearch", "PeakPolarity", "PeakExcursion",
                                            "TargetValue", "TargetTrans", "SearchFrequencyStart",
                                            "SearchFrequencyStop"}));
  ini.ReadSection("Ch1Measurement0", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"ActiveMarker", "CountMarker", "EnableMemoryValue", "EnableReference",
                                            "XPosition", "YPosition", "Statistics", "StatRange", "StatStart",
                                            "StatStop", "Flatness", "FlatnessStart", "FlatnessStop",
                                            "BandwidthSearch", "BandwidthType", "BandwidthRef", "BandwidthValue",
                                            "RFFilterStats", "PassbandStart", "PassbandStop", "StopbandStart",
                                            "StopbandStop"}));

  TMarkerList& other = Markers();
  // Loaded into a list that holds other markers: they go first.
  other.LoadFromIni(ini, "Ch1Measurement0");
  EXPECT_EQ(Tags(other), (TagList{0, 1, 2, 15}));
  EXPECT_EQ(other.ActiveMarker, 2);
  EXPECT_TRUE(other.EnableReference);
  EXPECT_FALSE(other.EnableMemoryValue);
  EXPECT_TRUE(other.StatRange);
  EXPECT_EQ(other.StatStop, 2);
  EXPECT_DOUBLE_EQ(other.BandwidthValue, -6.0);
  EXPECT_DOUBLE_EQ(other.XPosition, 12.5);
  EXPECT_DOUBLE_EQ(other.FindMarker(1)->Argument, 250.0);
  EXPECT_DOUBLE_EQ(other.FindMarker(15)->Argument, 160.0);
  EXPECT_TRUE(other.FindMarker(2)->Tracking);
}

TEST_F(MarkerListTest, LoadClampsTheCountAndBringsTheActiveMarkerToOneThatExists) {
  struct Case {
    int32_t count;
    bool reference;
    int32_t active;
    int32_t children, activeAfter;
  };
  // A count of 20 is cut to 15 and -4 is raised to 0. An active number below zero becomes 0; one
  // that names no marker becomes the highest ordinary marker, so 9 with three markers gives 2, and
  // so does 15 without a reference. With the reference as the sole child, the active marker
  // becomes 15.
  const std::vector<Case> cases = {
      {20, false, 3, 15, 3}, {-4, false, 0, 0, 0}, {3, false, -2, 3, 0}, {3, false, 9, 3, 2},
      {3, false, 15, 3, 2},  {3, true, 15, 4, 15}, {0, false, 5, 0, 0},  {0, true, 4, 1, 15},
  };
  for (const Case& c : cases) {
    TFastIni ini("");
    ini.WriteInteger("S", "CountMarker", c.count);
    ini.WriteBool("S", "EnableReference", c.reference);
    ini.WriteInteger("S", "ActiveMarker", c.active);
    // The same list is loaded again and again, so the child counts also show that a load replaces
    // the earlier markers.
    Markers().LoadFromIni(ini, "S");
    EXPECT_EQ(Markers().Children.size(), static_cast<size_t>(c.children)) << c.count;
    EXPECT_EQ(Markers().ActiveMarker, c.activeAfter) << c.count << " " << c.active;
  }
  // Keys missing from the trace's section: memory values hidden (a new
  // list shows them), -3 dB.
  TFastIni other("");
  // This key serves to make section S exist, which sets this case apart from the one after it,
  // where the section is absent.
  other.WriteInteger("S", "TraceFormat", 0);
  Markers().LoadFromIni(other, "S");
  EXPECT_FALSE(Markers().EnableMemoryValue);
  EXPECT_DOUBLE_EQ(Markers().BandwidthValue, -3.0);
  // No section at all (the defaults a preset loads): as a new list.
  TFastIni empty("");
  Markers().LoadFromIni(empty, "S");
  EXPECT_TRUE(Markers().EnableMemoryValue);
  EXPECT_DOUBLE_EQ(Markers().BandwidthValue, -3.0);
}

TEST_F(MarkerListTest, DeletingTheActiveMarkerAfterALoadNeverTakesTheReference) {
  // A stored active number beyond the markers once selected the last child
  // -- here the reference -- and deleting "the active marker" removed it.
  TFastIni ini("");
  ini.WriteInteger("S", "CountMarker", 2);
  ini.WriteBool("S", "EnableReference", true);
  ini.WriteInteger("S", "ActiveMarker", 7);
  Markers().LoadFromIni(ini, "S");
  Markers().DeleteActive();
  EXPECT_TRUE(Markers().EnableReference);
  // Either ordinary marker would leave number 0 after renumbering; what counts is that 15 is still
  // there.
  EXPECT_EQ(Tags(Markers()), (TagList{0, 15}));
}

TEST_F(MarkerListTest, LoadedNumbersFollowThePlaceInTheList) {
  TFastIni ini("");
  ini.WriteInteger("S", "CountMarker", 3);
  ini.WriteFloat("SMarker1", "Argument", 150.0);  // no "Tag": 0 as stored
  ini.WriteInteger("SMarker2", "Tag", 15);
  Markers().LoadFromIni(ini, "S");
  // The stored numbers are not used. Taken as stored, two markers would have the number 0 and the
  // third would pass for the reference although that is off.
  EXPECT_EQ(Tags(Markers()), (TagList{0, 1, 2}));
  EXPECT_DOUBLE_EQ(Markers().FindMarker(1)->Argument, 150.0);
}

TEST_F(MarkerListTest, LoadedFunctionFlagsWithoutMarkersRunOverTheWholeTrace) {
  // A state with statistics over a marker range and flatness on, but no
  // markers: the next sweep crashed on the missing markers.
  TFastIni ini("");
  // The flags are written to the file because the setters would refuse the two ranges without
  // markers. Loading keeps them, so the calculation itself has to cope with missing markers.
  ini.WriteBool("S", "Statistics", true);
  ini.WriteBool("S", "StatRange", true);
  ini.WriteBool("S", "Flatness", true);
  ini.WriteBool("S", "RFFilterStats", true);
  Markers().LoadFromIni(ini, "S");
  // A mark to recognise later: flatness has no whole-trace fallback, so the sweep must leave this
  // result untouched.
  Markers().FlatnessSlope = 42.0;
  Trace().SweepDone();
  // Stored as they were.
  EXPECT_TRUE(Markers().StatRange);
  EXPECT_TRUE(Markers().Flatness);
  TMeasurement::TStatistics whole;
  Trace().GetStatistics(true, whole);
  EXPECT_DOUBLE_EQ(Markers().StatMean, whole.Mean);
  EXPECT_DOUBLE_EQ(Markers().StatPeakToPeak, whole.Maximum - whole.Minimum);
  EXPECT_DOUBLE_EQ(Markers().StatDeviation, whole.Deviation);
  EXPECT_DOUBLE_EQ(Markers().FlatnessSlope, 42.0);
}

TEST_F(MarkerListTest, StatisticsRunBetweenTheMarkersInEitherOrder) {
  SetValues(0, [](int i) { return std::sin(0.4 * i) * 5.0; });
  TMarkerList& l = Markers();
  AddMarkers(4);
  Marker(3).SetStimulus(200.0);
  Marker(1).SetStimulus(100.0);
  l.SetStatistics(true);
  // Start is marker 3 at stimulus 200 and stop is marker 1 at 100, so the range runs backwards and
  // has to be put in order before the points are read.
  l.SetStatStart(3);
  l.SetStatStop(1);
  l.SetStatRange(true);
  ASSERT_TRUE(l.StatRange);
  l.Update();
  TMeasurement::TStatistics s;
  Trace().GetRangeStatistics(100.0, 200.0, true, s);
  EXPECT_DOUBLE_EQ(l.StatMean, s.Mean);
  EXPECT_DOUBLE_EQ(l.StatDeviation, s.Deviation);
  EXPECT_DOUBLE_EQ(l.StatPeakToPeak, s.Maximum - s.Minimum);
  // Statistics off: the results stay.
  l.SetStatistics(false);
  // The new constant values would give a mean of 1 if the list still calculated.
  SetValues(0, [](int) { return 1.0; });
  EXPECT_DOUBLE_EQ(l.StatMean, s.Mean);
}

TEST_F(MarkerListTest, FlatnessBetweenTwoMarkers) {
  // A straight line with one point raised at stimulus 170 and one lowered at 220, both between the
  // markers, so there are deviations on both sides.
  SetValues(0, [](int i) { return 0.3 * i + (i == 7 ? 2.0 : 0.0) - (i == 12 ? 1.0 : 0.0); });
  TMarkerList& l = Markers();
  AddMarkers(2);
  Marker(0).SetStimulus(280.0);
  Marker(1).SetStimulus(120.0);
  l.SetFlatness(true);
  ASSERT_TRUE(l.Flatness);
  l.Update();
  TMeasurement::TFlatness f;
  Trace().GetFlatness(120.0, 280.0, f);
  EXPECT_DOUBLE_EQ(l.FlatnessSlope, f.Rise);
  EXPECT_DOUBLE_EQ(l.FlatnessDevPlus, f.DeviationAbove);
  EXPECT_DOUBLE_EQ(l.FlatnessDevMinus, f.DeviationBelow);
  EXPECT_DOUBLE_EQ(l.FlatnessGain, Trace().InterpolateValue(120.0));
  // The gain is read at the lower stimulus, whichever marker stands there: 120 is point 2, and 0.3
  // * 2 = 0.6.
  EXPECT_NEAR(l.FlatnessGain, 0.6, 1e-12);
}

TEST_F(MarkerListTest, UpdateReadsTheReferenceFirstAndFiresNoEvent) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);
  Marker(15).SetStimulus(150.0);
  Marker(1).SetStimulus(170.0);
  View.Log.clear();
  // New values make the list read its markers again without an explicit Update. Stimulus 150 is
  // point 5 and gives 10; 170 is point 7 and gives 14.
  SetValues(0, [](int i) { return 2.0 * i; });
  EXPECT_TRUE(View.Count("change:markers0") == 0);
  EXPECT_DOUBLE_EQ(Marker(15).Value, 10.0);
  EXPECT_DOUBLE_EQ(Marker(1).Value, 14.0);
  // With the reference on, the text shows the difference from it, 14 - 10 = 4, while Value keeps
  // the absolute reading.
  EXPECT_EQ(Marker(1).GetValueText(), " 4.0000 dB");
}

TEST_F(MarkerListTest, SavedPositionsComeBackOnTheTimeAxis) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);
  Marker(0).SetPosition(0.25);
  Marker(1).SetPosition(0.9);
  Marker(15).SetPosition(0.6);
  // Changing the axis keeps the relative positions and works out each Argument anew from them.
  // Keeping the old stimulus would leave frequencies on a time axis.
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  for (auto [n, p] : {std::pair{0, 0.25}, std::pair{1, 0.9}, std::pair{15, 0.6}}) {
    EXPECT_NEAR(Marker(n).RelativeX, p, 1e-12) << n;
    EXPECT_NEAR(Marker(n).Argument, Trace().StimulusAtPosition(p), 1e-9) << n;
  }
  Trace().SetEnableTransform(false);
  EXPECT_NEAR(Marker(1).Argument, 100.0 + 0.9 * 200.0, 1e-9);
}

TEST_F(MarkerListTest, ChangingTheDistanceUnitReplacesEveryMarkerTheReferenceIncluded) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  Trace().SetMetricSystem(0);  // ns
  Marker(0).SetPosition(0.2);
  Marker(1).SetPosition(0.7);
  Marker(15).SetPosition(0.4);
  // Kept from before the change of unit, so the check further down can show that the number really
  // changed and did not merely agree with an unchanged axis.
  const double metres0 = Marker(0).Argument;
  Trace().SetMetricSystem(1);  // metres
  for (auto [n, p] : {std::pair{0, 0.2}, std::pair{1, 0.7}, std::pair{15, 0.4}}) {
    EXPECT_NEAR(Marker(n).RelativeX, p, 1e-12) << n;
    EXPECT_NEAR(Marker(n).Argument, Trace().StimulusAtPosition(p), 1e-12) << n;
  }
  EXPECT_GT(std::fabs(Marker(0).Argument - metres0), 1e-6);
  Trace().SetMetricSystem(2);  // feet
  EXPECT_NEAR(Marker(15).Argument, Trace().StimulusAtPosition(0.4), 1e-12);
}

TEST_F(MarkerListTest, ATraceWithoutPointsLeavesTheMarkersWhereTheyAre) {
  TMarkerList& l = Markers();
  AddMarkers(2);
  l.SetEnableReference(true);
  Marker(1).SetStimulus(230.0);
  // Both functions are switched on so that the Update below also runs through their calculations
  // with no points to read.
  l.SetStatistics(true);
  l.SetFlatness(true);
  Trace().DisplayData.clear();
  Trace().HoldData.clear();
  l.Update();
  Marker(1).SetStimulus(150.0);
  Marker(1).SetPosition(0.1);
  EXPECT_FALSE(Marker(1).ExecuteSearch());
  // Neither SetStimulus nor SetPosition moved the marker; it still has the 230 set while the trace
  // had points.
  EXPECT_DOUBLE_EQ(Marker(1).Argument, 230.0);
  EXPECT_TRUE(IsNoData(Marker(1).Value)) << "a trace without points reads no data";
  // Adding and deleting do not depend on data: the new marker 2 becomes active and is the one
  // deleted, which leaves two.
  EXPECT_TRUE(l.AddMarker());
  l.DeleteActive();
  EXPECT_EQ(l.GetCount(), 2);
}

}  // namespace
