#pragma once
// The memory traces of a trace.
//
// A trace creates its memory list, empty, as the last of its owned objects.
// The list stores the trace's current data as a memory (one at most through
// the add operations; a state may hold more), fills one from a data set or
// a Touchstone file, deletes the active memory or all of them, keeps the
// trace's display mode consistent with whether a memory exists, and saves
// and restores the memories in the trace's state section. The chain reads
// the active memory for data math and recalculates every memory after
// itself. Everything runs on the GUI thread.
#include <cstdint>
#include <string>

#include "core/FStorage.h"
#include "timedomain/MemoryTrace.h"
#include "trace/Measurement.h"

class TFixtParam;
class TCustomIniFile;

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

  // Stores the trace's current data as a new, active memory and shows
  // data and memory where the trace showed data only; false (nothing
  // changed) while a memory exists.
  bool AddMemory();
  // As AddMemory, then the memory's values from the data set.
  bool AddMemoryFromParam(const TFixtParam& data);
  // As AddMemory, then the memory's values from a Touchstone file; false,
  // with the new memory deleted again, when the file cannot be read.
  bool AddMemoryFromFile(const std::string& fileName);
  // Deletes the active memory; nothing on an empty list.
  void DeleteActive();
  // Deletes every memory (and repaints and notifies even when empty).
  void Clear();

  // "TraceCount", "ActiveMemory" and one section per memory, named after
  // the given section followed by "MemoryTrace" and the memory's index.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // Rebuilds the memories from the sections; the active index is brought
  // into 0..count-1. No repaint, no event.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);

 private:
  void Renumber();
  // Deletes every memory, the last first.
  void DeleteMemories();
  // A display mode that shows a memory falls back to data only.
  void DisplayWithoutMemory();
  void RepaintAndNotify();
  // Steps 1 to 4 of an addition: the new memory, or null when refused.
  TMemoryTrace* NewMemory();
};
