#pragma once
// The analyzer's side of the 32-byte command packets: what the firmware of
// a simulated analyzer reads out of each command. The layout is the
// device's protocol, so the simulator decodes it on its own and does not
// share the program's packet builders.
//
// Command codes: 0x0000..0x3EFF point (index modulo 16128, the quotient in
// bytes 30-31), 0xFFFF end marker, 0xFFFE init, 0xFFFD register block,
// 0xFFFC timing, 0xFFFB resynchronisation, 0xFFFA auxiliary block,
// 0xFFF7 trigger output, 0xFFF5 reference, 0xFFF3 trigger setup,
// 0xFFF2 bus synchronisation request.
#include <cstddef>
#include <cstdint>

namespace ovra::usbsim {

inline constexpr uint16_t kSimCmdEnd = 0xFFFF;
inline constexpr uint16_t kSimCmdInit = 0xFFFE;
inline constexpr uint16_t kSimCmdRegisters = 0xFFFD;
inline constexpr uint16_t kSimCmdTiming = 0xFFFC;
inline constexpr uint16_t kSimCmdResync = 0xFFFB;
inline constexpr uint16_t kSimCmdAux = 0xFFFA;
inline constexpr uint16_t kSimCmdTriggerOut = 0xFFF7;
inline constexpr uint16_t kSimCmdReference = 0xFFF5;
inline constexpr uint16_t kSimCmdTriggerSetup = 0xFFF3;
inline constexpr uint16_t kSimCmdBusSync = 0xFFF2;
inline constexpr uint16_t kSimMaxPointCode = 0x3EFF;
inline constexpr uint32_t kSimPointModulus = 0x3F00;

inline constexpr uint16_t kSimReplyTemperature = 0xFFF4;
inline constexpr uint16_t kSimReplyBusSync = 0xFFF2;

uint16_t SimGet16(const uint8_t* p);
uint32_t SimGet32(const uint8_t* p);
void SimPut16(uint8_t* p, uint16_t v);
void SimPutFloat(uint8_t* p, float v);
float SimGetFloat(const uint8_t* p);

// One RFFC507x-type synthesizer group (10 bytes) as the firmware reads it.
struct TSimRffcGroup {
  int RefDivider = 0;
  int N = 0;
  int DividerExp = 0;
  int Prescaler = 0;  // 2 or 4; 0 when the code names neither
  int FracHigh = 0;
  int FracLow = 0;
};
TSimRffcGroup DecodeRffcGroup(const uint8_t* group);
// Prescaler x (N + fraction / 2^24) x reference / RefDivider / 2^DividerExp
// in MHz; 0 for a group that cannot produce a frequency.
double RffcGroupFrequency(const TSimRffcGroup& g, double referenceMHz);

// One STW81200-type synthesizer's ST0..ST2 as the firmware reads them.
struct TSimStwGroup {
  uint32_t N = 0;
  uint32_t Frac = 0;
  uint32_t Mod = 0;
  int DividerExp = 0;
  bool LowBand = false;  // bit 24 of ST2 (model kinds 5-9)
};
TSimStwGroup DecodeStwGroup(const uint8_t* st0);
// reference x (N + Frac / Mod) / 2^DividerExp in MHz; 0 when Mod is 0.
double StwGroupFrequency(const TSimStwGroup& g, double referenceMHz);

// The reference of a model kind's synthesizers on a reference path (MHz).
double SimReferenceMHz(int modelKind, int refPath);

// What the firmware keeps between commands that a point needs.
struct TSimTuneState {
  int RefPath = 0;            // kinds 7-9: from the auxiliary block
  double TransferMHz = 0.0;   // kind 2: the transfer synthesizer
};

// The stimulus frequency (MHz) a point command programs on a model kind;
// 0 when the packet does not produce one.
double DecodePointFrequency(int modelKind, const uint8_t* packet, const TSimTuneState& state);
// The point index of a point command: code + 16128 x bytes 30-31.
uint32_t DecodePointIndex(const uint8_t* packet);
// Applies an auxiliary block 0xFFFA to the tune state.
void ApplyAuxBlock(int modelKind, const uint8_t* packet, TSimTuneState& state);
// The IF bandwidth (Hz) of a timing command's code: low byte m, high byte
// e (two's complement): m x 10^e. 0 for code 0.
double DecodeIFBandwidth(uint16_t code);

}  // namespace ovra::usbsim
