#include "trace/MemoryList.h"

#include "channel/MemoRange.h"

TMemoryTrace::TMemoryTrace(TMemoryList* owner, TMeasurement* source) : TFObject(owner), Trace(source) {}

TMemoryTrace::~TMemoryTrace() { delete Range; }

bool TMemoryTrace::IsValid() const {
  return Range != nullptr && Range->Count() > 0 && static_cast<size_t>(Range->Count()) == AcquiredData.size();
}

void TMemoryTrace::Recalculate() {}

TMemoryList::TMemoryList(TMeasurement* owner) : TFContainer(owner), Trace(owner) {}
