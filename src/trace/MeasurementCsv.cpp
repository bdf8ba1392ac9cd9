#include "trace/MeasurementCsv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "core/TaskThreads.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "core/NoData.h"

namespace {

// The longest number the formatter writes: "-d.ddddddddE-ddd" (16), with
// room to spare.
constexpr size_t kMaxNumber = 24;
// ", " + a blank + the number.
constexpr size_t kMaxField = 3 + kMaxNumber;

// to_chars is independent of the locale and gives the C library's "%.8e"
// (at least two exponent digits); only the letter differs.
char* PutExact(char* p, double value) {
  const auto r = std::to_chars(p, p + kMaxNumber, value, std::chars_format::scientific, 8);
  for (char* q = p; q != r.ptr; ++q)
    if (*q == 'e') *q = 'E';
  return r.ptr;
}

// Powers of ten that a double holds exactly (5^22 < 2^53).
constexpr int kMaxExactPow = 22;
constexpr double kPow10[kMaxExactPow + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nine significant digits of a (> 0) and its decimal exponent, by one
// exactly rounded scaling with an exact power of ten: the scaled value is
// off by at most half a unit in its last place (below 6e-8 under 1e9), so
// the rounding to an integer is certain unless the fraction lies within
// 1e-6 of one half. Then, and outside the exact powers, false: the exact
// conversion decides.
bool FastDigits(double a, uint32_t& digits, int& exponent) {
  // The binary exponent of frexp, read from the bits (a is normal).
  uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const int be = static_cast<int>((bits >> 52) & 0x7FF) - 1022;
  // floor(log10(a)) or one less: floor((be - 1) log10(2)), in integers
  // (exact for |be| below 1650).
  int e = ((be - 1) * 78913) >> 18;
  for (int pass = 0; pass < 3; ++pass) {
    const int k = 8 - e;
    if (k > kMaxExactPow || k < -kMaxExactPow) return false;
    const double m = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
    if (m < 1e8) {
      --e;
      continue;
    }
    if (m >= 1e9) {
      ++e;
      continue;
    }
    uint32_t r = static_cast<uint32_t>(m);
    const double frac = m - static_cast<double>(r);
    if (frac > 0.5 - 1e-6 && frac < 0.5 + 1e-6) return false;
    if (frac > 0.5) ++r;
    if (r == 1000000000u) {
      r = 100000000u;
      ++e;
    }
    digits = r;
    exponent = e;
    return true;
  }
  return false;
}

// Writes the number at p (at most kMaxNumber characters) and returns its
// end.
char* PutNumber(char* p, double value) {
  if (IsNoData(value)) {
    std::memcpy(p, "NAN", 3);
    return p + 3;
  }
  if (IsInfinite(value)) {
    if (value < 0) *p++ = '-';
    std::memcpy(p, "INF", 3);
    return p + 3;
  }
  const double a = std::fabs(value);
  uint32_t d = 0;
  int e = 0;
  if (a == 0.0 || a < 1e-290 || a > 1e290 || !FastDigits(a, d, e)) return PutExact(p, value);
  // "-d.ddddddddE+ee": the nine digits, then the exponent (two digits at
  // least).
  if (std::signbit(value)) *p++ = '-';
  // The digits go straight to their places, two at a time.
  const uint32_t lead = d / 100000000u;
  const uint32_t rest = d - lead * 100000000u;
  const uint32_t high = rest / 10000u;
  const uint32_t low = rest - high * 10000u;
  *p++ = static_cast<char>('0' + lead);
  *p++ = '.';
  std::memcpy(p, kDigitPairs + 2 * (high / 100u), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (high % 100u), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * (low / 100u), 2);
  std::memcpy(p + 6, kDigitPairs + 2 * (low % 100u), 2);
  p += 8;
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  unsigned ue = static_cast<unsigned>(e < 0 ? -e : e);
  if (ue >= 100) {
    *p++ = static_cast<char>('0' + ue / 100);
    ue %= 100;
  }
  std::memcpy(p, kDigitPairs + 2 * ue, 2);
  return p + 2;
}

// ", " + (one blank unless the value is negative) + the number; at most
// kMaxField characters.
char* PutField(char* p, double value) {
  // Not-a-number counts as not negative; a negative zero prints its sign.
  const bool negative = !IsNoData(value) && std::signbit(value);
  *p++ = ',';
  *p++ = ' ';
  if (!negative) *p++ = ' ';
  return PutNumber(p, value);
}

}  // namespace

void AppendCsvNumber(std::string& out, double value) {
  char buf[kMaxNumber];
  out.append(buf, PutNumber(buf, value));
}

void AppendCsvField(std::string& out, double value) {
  char buf[kMaxField];
  out.append(buf, PutField(buf, value));
}

std::string ResolveCsvFileName(const std::string& fileName, bool createFolder) {
  const std::string name = ResolveDataFileName(fileName, "CSV", ".csv", createFolder);
  if (name.empty()) throw EFileError("\"" + fileName + "\" is not a file name");
  return name;
}

namespace {

// The rows of a file: one column of stimuli (remote units) and the
// read-out pairs of the traces, each trace read at the row's point index
// (NAN, NAN past its data). Everything a row needs of the traces that is
// not a plain read of their data (the stimulus axis, the reference
// impedance) is read on the thread that builds it; Put may then run on any
// thread as long as the traces stay as they are.
class TCsvRows {
 public:
  // count rows on the stimulus axis of axis (none without one).
  TCsvRows(const TMeasurement* axis, size_t count, const TMeasurement* const* traces, size_t traceCount) {
    if (!axis) count = 0;
    stimulus_.resize(count);
    for (size_t i = 0; i < count; ++i)
      stimulus_[i] = axis->StimulusToRemote(axis->GetStimulus(static_cast<int32_t>(i)));
    columns_.reserve(traceCount);
    for (size_t k = 0; k < traceCount; ++k) {
      const TMeasurement* t = traces[k];
      const bool impedance = (t->TraceFormat == 11 || t->TraceFormat == 12) && t->MeasMode == 0;
      columns_.push_back({t, impedance ? t->ReadoutZ0() : 0.0});
    }
  }

  size_t Count() const { return stimulus_.size(); }
  // The most characters one row can take.
  size_t MaxRow() const { return kMaxNumber + 2 * kMaxField * columns_.size() + 2; }
  // The room Put needs for the read-outs of a run of rows.
  size_t ScratchSize() const { return kRun * columns_.size(); }

  // Writes rows [first, last) at p (room for MaxRow() each) and returns
  // the end; scratch holds ScratchSize() pairs.
  char* Put(char* p, size_t first, size_t last, TComplex* scratch) const {
    // The read-outs of a run of rows, trace by trace, then the rows.
    for (size_t from = first; from < last; from += kRun) {
      const size_t to = std::min(last, from + kRun);
      TComplex* column = scratch;
      for (const TColumn& c : columns_) {
        const size_t held = std::clamp(c.Trace->DisplayData.size(), from, to);
        c.Trace->GetRemoteReadouts(from, held, c.Z0, column);
        std::fill(column + (held - from), column + (to - from), kComplexNoData);
        column += kRun;
      }
      for (size_t i = from; i < to; ++i) {
        p = PutNumber(p, stimulus_[i]);
        const TComplex* pair = scratch + (i - from);
        for (size_t k = 0; k < columns_.size(); ++k, pair += kRun) {
          p = PutField(p, pair->re);
          p = PutField(p, pair->im);
        }
        *p++ = '\r';
        *p++ = '\n';
      }
    }
    return p;
  }

 private:
  static constexpr size_t kRun = 64;
  struct TColumn {
    const TMeasurement* Trace;
    double Z0;
  };
  std::vector<double> stimulus_;
  std::vector<TColumn> columns_;
};

// About this much text per block: large enough that a block is a few
// hundred rows, small enough that the first is written early and a few
// dozen share the work of a large file.
constexpr size_t kBlockBytes = 256 * 1024;
// Kept task threads that format blocks beside the one taking them.
constexpr unsigned kMaxHelpers = 7;

// The text of the rows in blocks of whole rows, handed out in order by
// Next. The thread taking them and, for a file of several blocks, helper
// threads (Serve) format the blocks ahead into a ring of buffers; a buffer
// is formatted again once the block in it has been handed out and the next
// is asked for. When the block due is not ready, the taking thread formats
// the next one nobody has taken instead of waiting, so it never waits for
// a helper that has not started (on a busy machine it formats most blocks
// itself).
class TCsvBlocks {
 public:
  explicit TCsvBlocks(const TCsvRows& rows) : rows_(rows) {
    const size_t maxRow = rows.MaxRow();
    rowsPerBlock_ = std::max<size_t>(1, kBlockBytes / maxRow);
    blocks_ = (rows.Count() + rowsPerBlock_ - 1) / rowsPerBlock_;
    // Two buffers per thread that may format, so that each can go on with
    // another block while the one it finished waits to be written.
    const bool several = blocks_ > 2;
    slots_.resize(std::min<size_t>(blocks_, several ? 2 * (kMaxHelpers + 1) : 1));
    for (TSlot& s : slots_) {
      s.Text.reset(new char[rowsPerBlock_ * maxRow]);
      s.Scratch.resize(rows.ScratchSize());
    }
  }
  TCsvBlocks(const TCsvBlocks&) = delete;
  TCsvBlocks& operator=(const TCsvBlocks&) = delete;

  // The next block; false after the last one. The text stays valid until
  // the next call.
  bool Next(std::string_view& piece) {
    std::unique_lock lock(mutex_);
    // The block handed out last is done with: its buffer is free.
    if (handedOut_ > 0) wake_.notify_all();
    done_ = handedOut_;
    if (handedOut_ == blocks_) return false;
    const size_t k = handedOut_;
    TSlot& s = slots_[k % slots_.size()];
    while (s.Block != k) {
      if (Claimable()) {
        FormatOne(lock);
      } else {
        ready_.wait(lock);
      }
    }
    ++handedOut_;
    piece = std::string_view(s.Text.get(), s.Size);
    return true;
  }

  // Whether helpers are worth having: more blocks than the first ring.
  bool Several() const { return blocks_ > 2; }

  // Sends the helpers home: no block is taken any more.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
  }

  // A helper's share: blocks as long as there are any to take.
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || next_ >= blocks_ || Claimable(); });
      if (!Claimable()) return;
      FormatOne(lock);
    }
  }

 private:
  struct TSlot {
    std::unique_ptr<char[]> Text;
    std::vector<TComplex> Scratch;
    size_t Size = 0;
    // The block the buffer holds once it is formatted.
    size_t Block = SIZE_MAX;
  };

  // A block whose buffer is free and that nobody has taken.
  bool Claimable() const { return !stop_ && next_ < blocks_ && next_ < done_ + slots_.size(); }

  // Takes the next block, formats it with the lock released, and marks it
  // ready.
  void FormatOne(std::unique_lock<std::mutex>& lock) {
    const size_t j = next_++;
    TSlot& s = slots_[j % slots_.size()];
    lock.unlock();
    const size_t first = j * rowsPerBlock_;
    const size_t last = std::min(rows_.Count(), first + rowsPerBlock_);
    char* text = s.Text.get();
    const size_t size = static_cast<size_t>(rows_.Put(text, first, last, s.Scratch.data()) - text);
    lock.lock();
    s.Size = size;
    s.Block = j;
    ready_.notify_all();
  }

  const TCsvRows& rows_;
  size_t rowsPerBlock_ = 1;
  size_t blocks_ = 0;
  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable wake_, ready_;
  // Blocks taken for formatting, handed out, and done with (written).
  size_t next_ = 0, handedOut_ = 0, done_ = 0;
  bool stop_ = false;
};

// Runs take (which takes the blocks in order) beside helpers formatting
// blocks ahead on the kept task threads; whichever thread runs take, the
// others format until it is done. What take throws comes out here.
template <class F>
void TakeBlocks(TCsvBlocks& blocks, F&& take) {
  if (!blocks.Several()) {
    take();
    return;
  }
  std::exception_ptr failed;
  TTaskThreads::Instance().Run(kMaxHelpers + 1, [&](size_t k) {
    if (k != 0) {
      blocks.Serve();
      return;
    }
    try {
      take();
    } catch (...) {
      failed = std::current_exception();
    }
    blocks.Stop();
  });
  if (failed) std::rethrow_exception(failed);
}

std::string RowsText(const TCsvRows& rows) {
  std::string out;
  out.reserve(rows.Count() * rows.MaxRow());
  TCsvBlocks blocks(rows);
  TakeBlocks(blocks, [&] {
    std::string_view piece;
    while (blocks.Next(piece)) out.append(piece);
  });
  return out;
}

// The file is written block by block as the blocks are ready, so the
// formatting of the later ones overlaps the writing of the earlier ones.
void WriteRows(const std::string& fileName, const TCsvRows& rows) {
  const std::string path = ResolveCsvFileName(fileName, true);
  std::string why;
  TCsvBlocks blocks(rows);
  bool written = false;
  TakeBlocks(blocks, [&] {
    written = ovra::platform::WriteFileAtomicPieces(
        path, [&blocks](std::string_view& piece) { return blocks.Next(piece); }, &why);
  });
  if (!written) throw EFileError("Cannot write \"" + path + "\": " + why);
}

TCsvRows TraceRows(const TMeasurement& trace) {
  const TMeasurement* traces[] = {&trace};
  return TCsvRows(&trace, trace.DisplayData.size(), traces, 1);
}

// Every trace is read at the point indexes of the active trace.
TCsvRows ChannelRows(const TMeasureList& list) {
  const TMeasurement* active = list.GetActive();
  std::vector<const TMeasurement*> traces;
  if (active)
    for (int32_t k = 0; k < list.Count(); ++k) traces.push_back(list.GetItem(k));
  return TCsvRows(active, active ? active->DisplayData.size() : 0, traces.data(), traces.size());
}

}  // namespace

std::string TraceCsvText(const TMeasurement& trace) { return RowsText(TraceRows(trace)); }

std::string ChannelCsvText(const TMeasureList& list) { return RowsText(ChannelRows(list)); }

void TMeasurement::SaveToCsv(const std::string& fileName) const { WriteRows(fileName, TraceRows(*this)); }

void SaveChannelCsv(const TMeasureList& list, const std::string& fileName) { WriteRows(fileName, ChannelRows(list)); }
