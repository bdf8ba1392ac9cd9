#pragma once
// What every fuzz target shares.
//
// A target file fuzz_<name>.cpp defines two functions:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   void OvraFuzzWriteSeeds(const std::string& folder);
//
// The first runs one input and checks its properties with FUZZ_CHECK (a
// failed check aborts, which the fuzzer reports like a crash). The second
// writes the target's starting inputs into the folder, made by the
// program's own writers, so no seed is a blob nobody can regenerate.
//
// FuzzSupport.cpp provides LLVMFuzzerInitialize: it points the program
// folder at a scratch folder (removed at exit), and when the environment
// variable OVRA_FUZZ_WRITE_SEEDS names a folder it writes the seeds there
// and exits. The same target file also builds, without libFuzzer, into a
// replay program (FuzzReplayMain.cpp) that the ordinary test run uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
void OvraFuzzWriteSeeds(const std::string& folder);

namespace ovra::fuzz {

// Prints what failed and aborts.
[[noreturn]] void Fail(const char* what, const char* file, int line, const std::string& detail = {});

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) ::ovra::fuzz::Fail(#cond, __FILE__, __LINE__);            \
  } while (0)
#define FUZZ_CHECK_MSG(cond, detail)                                       \
  do {                                                                     \
    if (!(cond)) ::ovra::fuzz::Fail(#cond, __FILE__, __LINE__, (detail));  \
  } while (0)

// The scratch folder (the program folder while the target runs), with a
// trailing '/'.
const std::string& Scratch();
// Writes bytes to Scratch() + name with a plain write and returns the path.
std::string PutFile(const std::string& name, std::string_view bytes);
// The bytes of a file ("" when it cannot be read).
std::string GetFile(const std::string& path);
// Writes one seed file into the seed folder.
void WriteSeed(const std::string& folder, const std::string& name, std::string_view bytes);

// Long tables while fuzzing. A table of thousands of rows is read, written
// and compared several times per input and slows a target down a
// hundredfold, while every branch of the readers shows with a few hundred
// rows. While fuzzing, a target returns kRejectInput for an input whose
// table count is beyond kLongTable (libFuzzer then keeps it out of the
// corpus); the replay program runs every input in full, so the seeds with
// long tables keep that path covered.
inline constexpr int64_t kLongTable = 256;
inline constexpr int kRejectInput = -1;
// True in the replay program (set by its main before the first input).
bool Replaying();
void SetReplaying(bool replaying);
// Whether an input with a table of count rows is left out of this run.
inline bool SkipLongTable(int64_t count) { return count > kLongTable && !Replaying(); }

// The texts a target has checked already, for properties that depend on
// nothing but one text: a channel's saved keys, a kit's export. Many inputs
// load to the same state (a changed byte in a line nobody reads), and
// their round trips would only repeat work done. Only 64-bit hashes of
// the texts are kept, in a table allocated once: recording a text
// allocates nothing, so the fuzzer's leak check after an input that left
// more allocations than it freed is not set off. The table starts afresh
// when it is three quarters full.
class TSeenTexts {
 public:
  explicit TSeenTexts(size_t slots = size_t{1} << 20);
  // True when text was recorded before (with the same salt, for a result
  // that also depends on a small number); otherwise records it.
  bool Seen(std::string_view text, uint64_t salt = 0);

 private:
  std::vector<uint64_t> slots_;  // 0 = empty
  size_t used_ = 0;
};

// Reads the input from the front: fixed-size values and byte runs, zeros
// once the input is used up.
class TInput {
 public:
  TInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte() { return n_ ? (--n_, *p_++) : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
  // The next count bytes (fewer at the end).
  std::string_view Take(size_t count) {
    count = count < n_ ? count : n_;
    std::string_view s(reinterpret_cast<const char*>(p_), count);
    p_ += count;
    n_ -= count;
    return s;
  }
  std::string_view Rest() { return Take(n_); }
  size_t Left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace ovra::fuzz
