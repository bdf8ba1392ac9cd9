#include "trace/MemoryList.h"

#include <algorithm>

#include "core/FastIni.h"
#include "trace/TraceServices.h"

TMemoryList::TMemoryList(TMeasurement* owner) : TFContainer(owner), Trace(owner) {}

void TMemoryList::Renumber() {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->Tag = i;
}

void TMemoryList::DeleteMemories() {
  while (!Children.empty()) Children.back()->Free();
}

void TMemoryList::DisplayWithoutMemory() {
  if (Trace && (Trace->TraceDisplay == 1 || Trace->TraceDisplay == 2)) Trace->SetTraceDisplay(0);
}

void TMemoryList::RepaintAndNotify() {
  ITraceRangeView* view = Trace ? Trace->RangeView : nullptr;
  TraceViewCalls::RequestRepaint(view);
  TraceViewCalls::OnChange(view, this);
}

TMemoryTrace* TMemoryList::NewMemory() {
  if (Count() > 0) return nullptr;
  TMemoryTrace* m = TFObject::Create<TMemoryTrace>(this, Trace);
  ActiveMemory = Count() - 1;
  if (Trace && Trace->TraceDisplay == 0) Trace->SetTraceDisplay(2);
  Renumber();
  return m;
}

bool TMemoryList::AddMemory() {
  if (!NewMemory()) return false;
  RepaintAndNotify();
  return true;
}

bool TMemoryList::AddMemoryFromParam(const TFixtParam& data) {
  TMemoryTrace* m = NewMemory();
  if (!m) return false;
  m->LoadFromParam(data);
  RepaintAndNotify();
  return true;
}

bool TMemoryList::AddMemoryFromFile(const std::string& fileName) {
  TMemoryTrace* m = NewMemory();
  if (!m) return false;
  if (m->LoadTouchstone(fileName)) {
    RepaintAndNotify();
    return true;
  }
  m->Free();
  ActiveMemory = 0;
  if (Count() == 0) DisplayWithoutMemory();
  return false;
}

void TMemoryList::DeleteActive() {
  if (Count() == 0) return;
  const int32_t active = std::clamp(ActiveMemory, 0, Count() - 1);
  const int32_t a = GetItem(active)->Tag;
  GetItem(active)->Free();
  // The memory before the deleted one becomes active; a tag read from a
  // file may name no memory, so the index is kept inside the list.
  ActiveMemory = std::clamp(a - 1, 0, std::max(Count() - 1, 0));
  if (Count() == 0) DisplayWithoutMemory();
  Renumber();
  RepaintAndNotify();
}

void TMemoryList::Clear() {
  DeleteMemories();
  ActiveMemory = 0;
  DisplayWithoutMemory();
  RepaintAndNotify();
}

void TMemoryList::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "TraceCount", Count());
  ini.WriteInteger(section, "ActiveMemory", ActiveMemory);
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->SaveToIni(ini, section + "MemoryTrace" + std::to_string(i));
}

void TMemoryList::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // A count beyond the trace limit comes from a damaged file.
  const int32_t n = std::clamp(ini.ReadInteger(section, "TraceCount", 0), 0, 16);
  DeleteMemories();
  // Each load replaces the stored points: the channel's are not copied first.
  for (int32_t i = 0; i < n; ++i) TFObject::Create<TMemoryTrace>(this, Trace, TMemoryTrace::TForLoading{});
  for (int32_t i = 0; i < n; ++i) GetItem(i)->LoadFromIni(ini, section + "MemoryTrace" + std::to_string(i));
  ActiveMemory = n > 0 ? std::clamp(ini.ReadInteger(section, "ActiveMemory", 0), 0, n - 1) : 0;
}
