#pragma once
// Run-time binding of the VISA I/O library.
//
// The library is not linked when the program is built: it is loaded by
// file name on first use, so the program runs without it and only the
// connection of a VISA power meter fails. The types and procedure
// signatures follow the published VISA interface for a 64-bit Unix
// process (ViUInt32 is 32 bits wide, ViAttrState 64 bits).
#include <cstdint>
#include <string>

#include "hardware/LibraryBinding.h"

using ViStatus = int32_t;
using ViUInt32 = uint32_t;
using ViInt32 = int32_t;
using ViUInt16 = uint16_t;
using ViInt16 = int16_t;
using ViBoolean = uint16_t;
using ViReal64 = double;
using ViChar = char;
using ViObject = ViUInt32;
using ViSession = ViUInt32;
using ViFindList = ViUInt32;
using ViAccessMode = ViUInt32;
using ViAttr = ViUInt32;
using ViAttrState = uint64_t;

constexpr ViStatus VI_SUCCESS = 0;
constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001Au;
constexpr ViUInt16 VI_GPIB_REN_ADDRESS_GTL = 6;
constexpr ViUInt16 VI_READ_BUF_DISCARD = 4;
constexpr int VI_FIND_BUFLEN = 256;

// Procedure types, as the VISA standard declares them.
using TviOpenDefaultRM = ViStatus (*)(ViSession* vi);
using TviOpen = ViStatus (*)(ViSession sesn, const char* name, ViAccessMode mode, ViUInt32 timeout,
                             ViSession* vi);
using TviWrite = ViStatus (*)(ViSession vi, const unsigned char* buf, ViUInt32 cnt, ViUInt32* retCnt);
using TviRead = ViStatus (*)(ViSession vi, unsigned char* buf, ViUInt32 cnt, ViUInt32* retCnt);
using TviClose = ViStatus (*)(ViObject vi);
using TviQueryf = ViStatus (*)(ViSession vi, const char* writeFmt, const char* readFmt, ...);
using TviFindRsrc = ViStatus (*)(ViSession sesn, const char* expr, ViFindList* vi, ViUInt32* retCnt,
                                 ViChar desc[]);
using TviFindNext = ViStatus (*)(ViFindList vi, ViChar desc[]);
using TviSetAttribute = ViStatus (*)(ViObject vi, ViAttr attrName, ViAttrState attrValue);
using TviStatusDesc = ViStatus (*)(ViObject vi, ViStatus status, ViChar desc[]);
using TviGpibControlREN = ViStatus (*)(ViSession vi, ViUInt16 mode);
using TviFlush = ViStatus (*)(ViSession vi, ViUInt16 mask);
using TviClear = ViStatus (*)(ViSession vi);
using TviPrintf = ViStatus (*)(ViSession vi, const char* writeFmt, ...);
using TviScanf = ViStatus (*)(ViSession vi, const char* readFmt, ...);

class TVisa final : public ovra::hardware::TLibraryModule<15> {
 public:
  // The library's usual file name on this system.
  static constexpr const char* DefaultLibraryName = "libvisa.so";

  TVisa();
  ~TVisa();

  // The bound procedures, in binding order (null until bound).
  TviOpenDefaultRM viOpenDefaultRM = nullptr;
  TviOpen viOpen = nullptr;
  TviWrite viWrite = nullptr;
  TviRead viRead = nullptr;
  TviClose viClose = nullptr;
  TviQueryf viQueryf = nullptr;
  TviFindRsrc viFindRsrc = nullptr;
  TviFindNext viFindNext = nullptr;
  TviSetAttribute viSetAttribute = nullptr;
  TviStatusDesc viStatusDesc = nullptr;
  TviGpibControlREN viGpibControlREN = nullptr;
  TviFlush viFlush = nullptr;
  TviClear viClear = nullptr;
  TviPrintf viPrintf = nullptr;
  TviScanf viScanf = nullptr;

 protected:
  void AssignProcs(void* const (&addresses)[ProcCount]) override;
};

// The single instance, created before the power meter module.
extern TVisa* Visa;
