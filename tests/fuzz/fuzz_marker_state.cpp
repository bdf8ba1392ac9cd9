// The marker keys of a trace section in a state file.
//
// Input: the bytes of a state file; its section "S" (with "SMarker0" ..
// "SMarker15") is loaded into the marker list of a 41-point trace.
// Properties:
// - the list holds at most fifteen ordinary markers numbered 0..count-1 in
//   list order, and the reference numbered 15 exactly while it is on; the
//   active number names a marker that exists (0 while there is no
//   ordinary marker);
// - the end of sweep (searches of any stored kind, statistics and flatness
//   with any stored flags) leaves every marker on the trace's axis, and the
//   read-out texts of every format can be made;
// - the keys written and loaded again give the same keys from then on;
// - deleting the active marker again and again empties the list in as many
//   steps as it had markers, and takes the reference only while it is the
//   marker the active number finds.
#include <string>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "core/FastIni.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

// A trace of 41 points from 100 to 500 MHz with a fixed wavy curve.
struct TFuzzTrace {
  ovra::fuzz::TFuzzChannels Channels{1, 401};
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
  TFuzzTrace() {
    View.Range = &Channels.NewRange(41, 100.0, 500.0);
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
    TComplexBuffer data(Trace->DisplayData.size());
    for (size_t j = 0; j < data.size(); ++j) {
      data[j] = TComplex{static_cast<double>((j * 7) % 11) - 5.0, 0.1 * static_cast<double>(j % 5) - 0.2};
    }
    Trace->SetFormattedData(data);
  }
};

std::string Snapshot(const TMarkerList& l) {
  TFastIni ini("");
  l.SaveToIni(ini, "S");
  return ini.RenderFile();
}

void CheckList(const TMarkerList& l) {
  const int32_t count = l.GetCount();
  FUZZ_CHECK(count >= 0 && count <= TMarkerList::MaxMarkers);
  FUZZ_CHECK(l.Children.size() == static_cast<size_t>(count + (l.EnableReference ? 1 : 0)));
  int32_t next = 0;
  for (size_t i = 0; i < l.Children.size(); ++i) {
    const int32_t tag = l.Item(i)->Tag;
    if (tag == TMarker::ReferenceTag) {
      FUZZ_CHECK(l.EnableReference);
    } else {
      FUZZ_CHECK(tag == next++);
    }
  }
  FUZZ_CHECK(next == count);
  // Without ordinary markers the number stays 0 (the reference is then
  // the marker every lookup finds).
  if (count == 0 && l.ActiveMarker == 0) return;
  FUZZ_CHECK(l.IsMarkerOn(l.ActiveMarker) && l.ActiveMarker >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzTrace& fuzz = *new TFuzzTrace();
  TMeasurement& t = *fuzz.Trace;
  TMarkerList& l = *t.MarkerList;
  t.TraceFormat = 0;
  const std::string in = ovra::fuzz::PutFile("in.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  TFastIni ini(in);
  l.LoadFromIni(ini, "S");
  CheckList(l);

  // The end of sweep with whatever was stored.
  t.SweepDone();
  CheckList(l);
  const double first = t.GetStimulus(0), last = t.GetStimulus(static_cast<int32_t>(t.DisplayData.size()) - 1);
  for (size_t i = 0; i < l.Children.size(); ++i) {
    const TMarker& m = *l.Item(i);
    FUZZ_CHECK(m.Argument >= first && m.Argument <= last);
    FUZZ_CHECK(m.RelativeX >= 0.0 && m.RelativeX <= 1.0);
  }
  for (int32_t format = 0; format < TMeasurement::FormatCount; ++format) {
    t.TraceFormat = format;
    for (size_t i = 0; i < l.Children.size(); ++i) {
      const TMarker& m = *l.Item(i);
      (void)m.GetStimulusText();
      (void)m.GetValueText();
      (void)m.GetMemoryValueText();
    }
  }
  t.TraceFormat = 0;

  // Keys round trip.
  {
    FUZZ_CHECK(l.GetCount() <= TMarkerList::MaxMarkers);
    TFastIni once(ovra::fuzz::PutFile("first.cfg", Snapshot(l)));
    l.LoadFromIni(once, "S");
    CheckList(l);
    const std::string second = Snapshot(l);
    TFastIni twice(ovra::fuzz::PutFile("second.cfg", second));
    l.LoadFromIni(twice, "S");
    FUZZ_CHECK_MSG(Snapshot(l) == second, second);
  }

  // Deleting until the list is empty.
  const size_t markers = l.Children.size();
  for (size_t step = 0; step < markers; ++step) {
    const bool reference = l.EnableReference;
    const bool activeIsReference = l.GetActive()->Tag == TMarker::ReferenceTag;
    l.DeleteActive();
    FUZZ_CHECK(l.Children.size() == markers - step - 1);
    if (reference && !activeIsReference) FUZZ_CHECK(l.EnableReference);
    CheckList(l);
  }
  FUZZ_CHECK(l.Children.empty());
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  TFuzzTrace fuzz;
  TMarkerList& l = *fuzz.Trace->MarkerList;
  ovra::fuzz::WriteSeed(folder, "empty.cfg", Snapshot(l));
  for (int i = 0; i < 4; ++i) l.AddMarker();
  l.SetEnableReference(true);
  l.FindMarker(0)->SetStimulus(150.0);
  l.FindMarker(1)->SetSearchMnemonic("PEAK");
  l.FindMarker(1)->SetTracking(true);
  l.FindMarker(2)->SetSearchMnemonic("RTAR");
  l.FindMarker(2)->SetTracking(true);
  l.FindMarker(3)->SetSearchMnemonic("MIN");
  l.FindMarker(3)->SetSearchRangeOn(true);
  l.FindMarker(3)->SetSearchStart(200.0);
  l.SetStatistics(true);
  l.SetStatRange(true);
  l.SetFlatness(true);
  l.SetRFFilterStats(true);
  ovra::fuzz::WriteSeed(folder, "markers.cfg", Snapshot(l));
  TFastIni flags("");
  flags.WriteInteger("S", "CountMarker", 2);
  flags.WriteBool("S", "EnableReference", true);
  flags.WriteInteger("S", "ActiveMarker", 9);
  flags.WriteBool("S", "Statistics", true);
  flags.WriteBool("S", "StatRange", true);
  flags.WriteInteger("S", "StatStop", 7);
  flags.WriteBool("S", "Flatness", true);
  flags.WriteFloat("SMarker0", "Argument", -1e300);
  flags.WriteInteger("SMarker1", "Tag", 15);
  flags.WriteBool("SMarker1", "Tracking", true);
  flags.WriteInteger("SMarker1", "MarkerSearch", 3);
  flags.WriteFloat("SMarker1", "PeakExcursion", 0.0);
  ovra::fuzz::WriteSeed(folder, "stale.cfg", flags.RenderFile());
}
