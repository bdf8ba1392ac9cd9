#include "hardware/Visa.h"

#include "core/ProcessHelpers.h"
#include "hardware/LibraryBinding.h"

TVisa* Visa = nullptr;

namespace {

// Binding order of the procedures.
const char* const kVisaProcNames[TVisa::ProcCount] = {
    "viOpenDefaultRM", "viOpen",         "viWrite",        "viRead",           "viClose",
    "viQueryf",        "viFindRsrc",     "viFindNext",     "viSetAttribute",   "viStatusDesc",
    "viGpibControlREN", "viFlush",       "viClear",        "viPrintf",         "viScanf"};

template <class F>
void Assign(F& proc, void* address) {
  proc = reinterpret_cast<F>(address);
}

}  // namespace

TVisa::TVisa() { DataModuleCreate(); }

TVisa::~TVisa() { DataModuleDestroy(); }

void TVisa::DataModuleCreate() {}

void TVisa::DataModuleDestroy() {
  if (FHandle) ovra::hardware::FreeLibraryHandle(FHandle);
  FLoaded = false;
  ClearProcs();
}

void TVisa::ClearProcs() {
  viOpenDefaultRM = nullptr;
  viOpen = nullptr;
  viWrite = nullptr;
  viRead = nullptr;
  viClose = nullptr;
  viQueryf = nullptr;
  viFindRsrc = nullptr;
  viFindNext = nullptr;
  viSetAttribute = nullptr;
  viStatusDesc = nullptr;
  viGpibControlREN = nullptr;
  viFlush = nullptr;
  viClear = nullptr;
  viPrintf = nullptr;
  viScanf = nullptr;
}

bool TVisa::Load() {
  if (FLoaded) return true;
  void* slots[ProcCount] = {};
  const char* const* n = kVisaProcNames;
  bool ok = LoadLibraryProcs(FHandle, FLibraryName,
                             {{&slots[0], n[0]},
                              {&slots[1], n[1]},
                              {&slots[2], n[2]},
                              {&slots[3], n[3]},
                              {&slots[4], n[4]},
                              {&slots[5], n[5]},
                              {&slots[6], n[6]},
                              {&slots[7], n[7]},
                              {&slots[8], n[8]},
                              {&slots[9], n[9]},
                              {&slots[10], n[10]},
                              {&slots[11], n[11]},
                              {&slots[12], n[12]},
                              {&slots[13], n[13]},
                              {&slots[14], n[14]}});
  if (!ok) {
    FLoadError = ovra::hardware::DescribeBindFailure(FHandle, "VISA", FLibraryName, kVisaProcNames, slots,
                                                     ProcCount);
    ClearProcs();
    return false;
  }
  Assign(viOpenDefaultRM, slots[0]);
  Assign(viOpen, slots[1]);
  Assign(viWrite, slots[2]);
  Assign(viRead, slots[3]);
  Assign(viClose, slots[4]);
  Assign(viQueryf, slots[5]);
  Assign(viFindRsrc, slots[6]);
  Assign(viFindNext, slots[7]);
  Assign(viSetAttribute, slots[8]);
  Assign(viStatusDesc, slots[9]);
  Assign(viGpibControlREN, slots[10]);
  Assign(viFlush, slots[11]);
  Assign(viClear, slots[12]);
  Assign(viPrintf, slots[13]);
  Assign(viScanf, slots[14]);
  FLoadError.clear();
  FLoaded = true;
  return FLoaded;
}
