// INI store throughput on a file shaped like a 16-channel state file:
// 16 channel sections of a few hundred keys each, with long hexadecimal
// blocks (calibration and memory data), about 10 MB in all; and on a
// key-dense file of many short keys (settings and segment-like tables), whose
// figures are keys per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "core/MemoryStream.h"
#include "platform/SafeFile.h"

namespace {

// Builds two INI files once per process and times TFastIni opening, reading, writing and saving
// them, beside a raw read and a raw atomic write of the same bytes for comparison. TheFile and
// TheDenseFile each make their file on first call; the benchmarks call them ahead of their timed
// loops, so building is not measured. Benchmarks that save go to outPath, which leaves the file at
// path as the same input for the next one. SetRate and SetKeyRate turn the iteration count into
// rates after each loop, and main's Cleanup removes the shared folder at the end.
struct StateFile {
  std::string folder;
  std::string path;
  std::string outPath;
  size_t bytes = 0;
};

const StateFile& TheFile() {
  static StateFile file = [] {
    StateFile f;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    f.folder = (std::filesystem::temp_directory_path() / ("ovra-bench-ini-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(f.folder);
    f.path = f.folder + "/State.cfg";
    f.outPath = f.folder + "/State-out.cfg";
    TFastIni ini(f.path);
    uint32_t x = 1;
    // A linear congruential generator on unsigned 32-bit arithmetic, where overflow wraps by
    // definition. The fixed seed gives the same draws in every run: the first is 1664525 +
    // 1013904223 = 1015568748, so Key0 of Channel0 is 68748.
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    ini.WriteInteger("Main", "Channels", 16);
    ini.WriteString("Main", "Layout", "4x4");
    for (int ch = 0; ch < 16; ++ch) {
      const std::string sec = "Channel" + std::to_string(ch);
      for (int k = 0; k < 300; ++k) {
        const std::string key = "Key" + std::to_string(k);
        switch (k % 4) {
          case 0: ini.WriteInteger(sec, key, static_cast<int32_t>(next() % 100000)); break;
          case 1: ini.WriteFloat(sec, key, static_cast<double>(next()) * 1.2345e-7); break;
          case 2: ini.WriteBool(sec, key, next() & 1); break;
          default: ini.WriteString(sec, key, "Trace " + std::to_string(k) + " S11 LogMag"); break;
        }
      }
      // Four data blocks of 16001 points x 5 bytes: about 160 kB of hex each.
      for (int b = 0; b < 4; ++b) {
        TMemoryStream block;
        block.SetSize(16001 * 5);
        // The top byte is used because the low bits of such a generator repeat in short cycles;
        // the lowest one just alternates from call to call.
        for (auto& byte : block.Bytes()) byte = static_cast<uint8_t>(next() >> 24);
        // ReadEverything picks out the blocks by the "Data" prefix, so no ordinary key may start
        // with it. The 64 blocks of 80005 bytes, at two hex digits a byte, make up about 10.2 MB,
        // nearly the whole file.
        ini.WriteBinaryStream(sec, "Data" + std::to_string(b), block);
      }
    }
    ini.UpdateFile();
    // Taken after UpdateFile, since the size on disk is what the MB/s figures count.
    f.bytes = std::filesystem::file_size(f.path);
    return f;
  }();
  return file;
}

// 64 sections of 2000 short keys each (128000 keys, about 2 MB): integers,
// floats, booleans and short texts, as settings and table sections hold them.
constexpr int kDenseSections = 64;
// BM_IniReadKeyDense and BM_IniWriteKeyDense rebuild the key and section names from these two
// counts, and SetKeyRate multiplies by them, so the naming in TheDenseFile must stay in step with
// both benchmarks.
constexpr int kDenseKeys = 2000;

const StateFile& TheDenseFile() {
  static StateFile file = [] {
    StateFile f;
    // Borrowing the folder lets one Cleanup remove both files; it also means the large file is
    // built even when only key-dense benchmarks are selected.
    f.folder = TheFile().folder;
    f.path = f.folder + "/Dense.cfg";
    f.outPath = f.folder + "/Dense-out.cfg";
    TFastIni ini(f.path);
    uint32_t x = 7;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int s = 0; s < kDenseSections; ++s) {
      const std::string sec = "Section" + std::to_string(s);
      for (int k = 0; k < kDenseKeys; ++k) {
        const std::string key = "K" + std::to_string(k);
        switch (k % 4) {
          case 0: ini.WriteInteger(sec, key, static_cast<int32_t>(next() % 100000)); break;
          case 1: ini.WriteFloat(sec, key, static_cast<double>(next()) * 1.2345e-7); break;
          case 2: ini.WriteBool(sec, key, next() & 1); break;
          default: ini.WriteString(sec, key, "S" + std::to_string(next() % 1000)); break;
        }
      }
    }
    ini.UpdateFile();
    f.bytes = std::filesystem::file_size(f.path);
    return f;
  }();
  return file;
}

// Call it after the timed loop, when the iteration count is final. Ten iterations give 10 x 64 x
// 2000 = 1280000 keys, which kIsRate divides by the measured time.
void SetKeyRate(benchmark::State& state, size_t bytes) {
  const double keys = static_cast<double>(state.iterations()) * kDenseSections * kDenseKeys;
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  state.counters["keys/s"] = benchmark::Counter(keys, benchmark::Counter::kIsRate);
  state.counters["FileMB"] = static_cast<double>(bytes) / 1e6;
}

// Megabytes here are 10^6 bytes: 100 passes over a 10 MB file in 2 s show as 500 MB/s. FileMB is a
// plain counter and is not divided by time.
void SetRate(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["FileMB"] = static_cast<double>(bytes) / 1e6;
}

// Reading the file alone, for comparison with the store.
void BM_RawFileRead(benchmark::State& state) {
  const StateFile& f = TheFile();
  for (auto _ : state) {
    // Declared inside the loop, so each pass pays for a fresh buffer, as each opening of the store
    // does.
    std::string data;
    ovra::platform::ReadWholeFile(f.path, data);
    benchmark::DoNotOptimize(data.data());
  }
  SetRate(state, f.bytes);
}

void BM_IniOpen(benchmark::State& state) {
  const StateFile& f = TheFile();
  for (auto _ : state) {
    TFastIni ini(f.path);
    benchmark::DoNotOptimize(&ini);
  }
  SetRate(state, f.bytes);
}

// Reads every key of every section, the blocks as binary streams.
size_t ReadEverything(TFastIni& ini) {
  // The sum is returned so that the callers can hand it to DoNotOptimize and the reads keep a
  // visible result.
  size_t got = 0;
  std::vector<std::string> sections, names;
  ini.ReadSections(sections);
  for (const std::string& sec : sections) {
    ini.ReadSection(sec, names);
    for (const std::string& name : names) {
      // With start position 0, rfind can match only at the beginning: "Data3" is read as a block,
      // "Key7" as text.
      if (name.rfind("Data", 0) == 0) {
        TMemoryStream block;
        got += static_cast<size_t>(ini.ReadBinaryStream(sec, name, block));
      } else {
        got += ini.ReadString(sec, name, "").size();
      }
    }
  }
  return got;
}

void BM_IniReadEveryKey(benchmark::State& state) {
  const StateFile& f = TheFile();
  // Opened once outside the loop, so only the lookups and the decoding of the blocks are timed.
  TFastIni ini(f.path);
  for (auto _ : state) benchmark::DoNotOptimize(ReadEverything(ini));
  SetRate(state, f.bytes);
}

void BM_IniUpdateFile(benchmark::State& state) {
  const StateFile& f = TheFile();
  TFastIni ini(f.path);
  // Must precede UpdateFile, which would otherwise write over the input the other benchmarks read.
  ini.Rename(f.outPath, false);
  for (auto _ : state) ini.UpdateFile();
  SetRate(state, f.bytes);
}

// Writing the same bytes alone (temporary file, fsync, rename).
void BM_RawFileWriteAtomic(benchmark::State& state) {
  const StateFile& f = TheFile();
  std::string data;
  ovra::platform::ReadWholeFile(f.path, data);
  for (auto _ : state) ovra::platform::WriteFileAtomic(f.outPath, data);
  SetRate(state, f.bytes);
}

// The whole round: open, read every key, write back.
void BM_IniOpenReadWrite(benchmark::State& state) {
  const StateFile& f = TheFile();
  for (auto _ : state) {
    TFastIni ini(f.path);
    benchmark::DoNotOptimize(ReadEverything(ini));
    // Repeated in every pass because each pass opens a new store under the input's path.
    ini.Rename(f.outPath, false);
    ini.UpdateFile();
  }
  SetRate(state, f.bytes);
}

// Key-dense file: opening (parsing every line into its section).
void BM_IniOpenKeyDense(benchmark::State& state) {
  const StateFile& f = TheDenseFile();
  for (auto _ : state) {
    TFastIni ini(f.path);
    benchmark::DoNotOptimize(&ini);
  }
  SetKeyRate(state, f.bytes);
}

// Key-dense file: every key looked up by section and name, in file order.
void BM_IniReadKeyDense(benchmark::State& state) {
  const StateFile& f = TheDenseFile();
  TFastIni ini(f.path);
  // The names are put together before the loop, so that building strings does not count as lookup
  // time.
  std::vector<std::string> sections, keys;
  for (int k = 0; k < kDenseKeys; ++k) keys.push_back("K" + std::to_string(k));
  for (int s = 0; s < kDenseSections; ++s) sections.push_back("Section" + std::to_string(s));
  for (auto _ : state) {
    size_t got = 0;
    for (const std::string& sec : sections)
      for (const std::string& key : keys) got += ini.ReadString(sec, key, "").size();
    benchmark::DoNotOptimize(got);
  }
  SetKeyRate(state, f.bytes);
}

// Key-dense file: every key written into an empty store, then the file
// rendered.
void BM_IniWriteKeyDense(benchmark::State& state) {
  const StateFile& f = TheDenseFile();
  TFastIni source(f.path);
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> content;
  for (int s = 0; s < kDenseSections; ++s) {
    const std::string sec = "Section" + std::to_string(s);
    // This reference holds only until the next emplace_back on content, which may move the
    // elements; it is not used beyond its own section.
    auto& keys = content.emplace_back(sec, std::vector<std::pair<std::string, std::string>>()).second;
    for (int k = 0; k < kDenseKeys; ++k) {
      const std::string key = "K" + std::to_string(k);
      // Every value is held as text, numbers included, so the timed loop measures storing keys and
      // not the formatting of numbers.
      keys.emplace_back(key, source.ReadString(sec, key, ""));
    }
  }
  for (auto _ : state) {
    TFastIni ini("");
    for (const auto& [sec, keys] : content)
      for (const auto& [key, value] : keys) ini.WriteString(sec, key, value);
    benchmark::DoNotOptimize(ini.RenderFile().size());
  }
  SetKeyRate(state, f.bytes);
}

// Wall-clock time is used throughout, because waiting for the disk, as in an fsync, hardly shows
// in CPU time.
BENCHMARK(BM_RawFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniReadEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFileWriteAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniUpdateFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniOpenReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniOpenKeyDense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniReadKeyDense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniWriteKeyDense)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    // The overload taking an error code reports a failed removal without throwing, which in a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(TheFile().folder, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Created after the argument check, so a mistyped option returns without touching the folder.
  // Its destructor runs as main returns, while the function-local statics that hold the path are
  // still alive.
  Cleanup cleanup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
