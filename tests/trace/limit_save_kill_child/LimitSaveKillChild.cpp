// Saves a limit table file, a ripple table file and a cable list file again
// and again through the trace's and the cable list's save operations, each
// generation stamped into the file's first and last keys, and tells on
// standard output when each save starts and ends:
//
//   S <file> <generation>     before the save
//   D <file> <generation>     after it
//
// limit_save_kill_child <program folder> <first generation> <count, 0 = until killed>
//
// The files go by their bare names into the program folder's "Limit" and
// "Cable" folders: table.lim and table.rlm (2000 rows each) and list.cbl
// (2000 cables), large enough that a save takes a while.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzChannel.h"
#include "platform/Paths.h"
#include "timedomain/CablesDM.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

void Say(char what, const char* file, long generation) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%c %s %ld\n", what, file, generation);
  // One write per line: a kill never leaves half a line in the pipe.
  if (::write(1, line, static_cast<size_t>(n)) != n) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string folder = ovra::platform::NormalizePath(argv[1]) + "/";
  const long first = std::atol(argv[2]);
  const long count = std::atol(argv[3]);
  ovra::platform::SetProgramFolder(folder);

  ovra::fuzz::TFuzzChannels channels;
  TPlainTraceView view;
  view.Range = &channels.NewRange(11, 100.0, 200.0);
  auto list = std::make_unique<TMeasureList>(&view);
  list->AddMeasurement(0, 0, 0, 0);
  TMeasurement& trace = *list->GetItem(0);
  TLimitLine& limit = *trace.LimitLine;
  TRippleLine& ripple = *trace.RippleLine;
  TCables cables;
  cables.DataModuleCreate();
  for (int k = 0; k < 2000; ++k) {
    limit.Segments.push_back(LimitSegment{100.0 + k, 101.0 + k, -1.5, 2.25, 1 + k % 2});
    RippleSegment r;
    r.BegArgument = 100.0 + k;
    r.EndArgument = 100.5 + k;
    r.RippleLimit = 0.5;
    r.RippleType = 1;
    ripple.Segments.push_back(r);
    cables.AddCable(cables.Count());
  }

  for (long g = first; count == 0 || g < first + count; ++g) {
    const double stamp = static_cast<double>(g);
    {
      Say('S', "table.lim", g);
      limit.RelativeArgument = stamp;
      limit.Segments.back().LimitType = static_cast<int32_t>(g);
      trace.SaveLimitFile("table");
      Say('D', "table.lim", g);
    }
    {
      Say('S', "table.rlm", g);
      ripple.Segments.front().RippleLimit = stamp;
      ripple.Segments.back().RippleType = static_cast<int32_t>(g);
      trace.SaveRippleFile("table");
      Say('D', "table.rlm", g);
    }
    {
      Say('S', "list.cbl", g);
      cables.CableList.front().Loss = stamp;
      cables.CableList.back().Loss = stamp;
      cables.SaveToFile("list");
      Say('D', "list.cbl", g);
    }
  }
  return 0;
}
