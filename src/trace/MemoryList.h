#pragma once
// The memory traces of a trace.
//
// A trace creates its memory list, empty, as the last of its owned objects.
// The chain reads the active memory for data math (IsValid, GetRange and
// its AcquiredData) and recalculates every memory after itself; storing,
// recalling, processing and saving memories are the memory-trace module's.
#include <cstdint>

#include "core/FStorage.h"
#include "trace/Measurement.h"

class TMemoRange;
class TMemoryList;

class TMemoryTrace : public TFObject {
 public:
  TMemoryTrace(TMemoryList* owner, TMeasurement* source);
  ~TMemoryTrace() override;

  TMeasurement* Trace;           // the trace the memory belongs to
  TMemoRange* Range = nullptr;   // the stored sweep; owned
  int32_t Tag = 0;
  TComplexBuffer AcquiredData;
  TComplexBuffer ProcessedData;
  TComplexBuffer FormattedData;
  TComplexBuffer DisplayData;

  TMemoRange* GetRange() const { return Range; }
  // Whether the memory can be processed and shown.
  bool IsValid() const;
  // Runs the memory's own chain while it is valid.
  void Recalculate();
};

class TMemoryList : public TFContainer {
 public:
  explicit TMemoryList(TMeasurement* owner);
  TMeasurement* Trace;
  int32_t ActiveMemory = 0;

  int32_t Count() const { return static_cast<int32_t>(Children.size()); }
  // Not range-checked: callers keep the index below the count.
  TMemoryTrace* GetItem(int32_t index) const {
    return static_cast<TMemoryTrace*>(Children[static_cast<size_t>(index)]);
  }
  TMemoryTrace* GetActive() const { return GetItem(ActiveMemory); }
};
