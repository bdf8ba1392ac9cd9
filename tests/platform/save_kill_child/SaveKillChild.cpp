// Saves four files again and again through the program's save routines,
// each generation stamped into the file's first and last parts, and tells
// on standard output when each save starts and ends:
//
//   S <file> <generation>     before the save
//   D <file> <generation>     after it
//
// save_kill_child <folder> <first generation> <count, 0 = until killed>
//
// The files: settings.ini (an INI file of the store), state.ini (a channel
// state section between two stamp sections), kit.ckd (a kit file, its Open
// standard a data set of a few thousand points so that a save takes a
// while) and sweep.seg (a segment file of a few hundred segments).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "core/FastIni.h"
#include "fuzz/FuzzChannel.h"
#include "platform/Paths.h"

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

  TCalKitsModule module;
  CalKitsModule = &module;
  module.DataModuleCreate();
  TCalKit& kit = module.Kits->Kit(2);
  std::vector<double> f;
  std::vector<TComplex> v;
  for (int k = 0; k < 4000; ++k) {
    f.push_back(1e6 + 1e6 * k);
    v.emplace_back(0.5 - 1e-4 * k, -0.25 + 1e-5 * k);
  }
  kit.StdAt(kSlotOpen).SetOnePortData(f, v, false);

  ovra::fuzz::TFuzzChannels channels;
  TMultyRange& range = channels.NewRange();
  range.Segments.Clear();
  for (int k = 0; k < 300; ++k) range.Segments.Add(TSegment{100.0 + k, 100.5 + k, 2, 1000, 0.0, -1.0});

  for (long g = first; count == 0 || g < first + count; ++g) {
    const std::string stamp = std::to_string(g);
    {
      Say('S', "settings.ini", g);
      TFastIni ini("");
      ini.WriteString("Generation", "G", stamp);
      for (int k = 0; k < 2000; ++k) ini.WriteFloat("Values", "Value" + std::to_string(k), g + k * 1e-3);
      ini.WriteString("End", "G", stamp);
      ini.Rename(folder + "settings.ini", false);
      ini.UpdateFile();
      Say('D', "settings.ini", g);
    }
    {
      Say('S', "state.ini", g);
      TFastIni ini("");
      ini.WriteString("Generation", "G", stamp);
      range.SaveToIni(ini, "ChannelRange");
      ini.WriteString("End", "G", stamp);
      ini.Rename(folder + "state.ini", false);
      ini.UpdateFile();
      Say('D', "state.ini", g);
    }
    {
      Say('S', "kit.ckd", g);
      kit.Description = stamp;
      kit.StdAt(kSlotThru).Name = stamp;
      ExportCalKit(kit, folder + "kit.ckd");
      Say('D', "kit.ckd", g);
    }
    {
      Say('S', "sweep.seg", g);
      range.Segments[0].IFBW = static_cast<int32_t>(g);
      range.Segments[range.Segments.Count() - 1].IFBW = static_cast<int32_t>(g);
      range.SaveSegments(folder + "sweep.seg");
      Say('D', "sweep.seg", g);
    }
  }
  CalKitsModule = nullptr;
  return 0;
}
