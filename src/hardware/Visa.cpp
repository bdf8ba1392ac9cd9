/*
 * Binds the VISA procedures to typed pointers at run time: the constructor gives the base class
 * the file name and the procedure names, and AssignProcs stores the addresses in the members.
 */
#include "hardware/Visa.h"

TVisa* Visa = nullptr;

namespace {

// Binding order of the procedures.
const char* const kVisaProcNames[15] = {
    "viOpenDefaultRM", "viOpen",         "viWrite",        "viRead",           "viClose",
    "viQueryf",        "viFindRsrc",     "viFindNext",     "viSetAttribute",   "viStatusDesc",
    "viGpibControlREN", "viFlush",       "viClear",        "viPrintf",         "viScanf"};

}  // namespace

TVisa::TVisa() : TLibraryModule("VISA", DefaultLibraryName, kVisaProcNames) { DataModuleCreate(); }

TVisa::~TVisa() { DataModuleDestroy(); }

// Each index must match the name's place in kVisaProcNames: the addresses are untyped, so a
// swapped pair would still compile.
void TVisa::AssignProcs(void* const (&a)[ProcCount]) {
  Assign(viOpenDefaultRM, a[0]);
  Assign(viOpen, a[1]);
  Assign(viWrite, a[2]);
  Assign(viRead, a[3]);
  Assign(viClose, a[4]);
  Assign(viQueryf, a[5]);
  Assign(viFindRsrc, a[6]);
  Assign(viFindNext, a[7]);
  Assign(viSetAttribute, a[8]);
  Assign(viStatusDesc, a[9]);
  Assign(viGpibControlREN, a[10]);
  Assign(viFlush, a[11]);
  Assign(viClear, a[12]);
  Assign(viPrintf, a[13]);
  Assign(viScanf, a[14]);
}
