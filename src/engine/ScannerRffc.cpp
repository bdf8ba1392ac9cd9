// Command builders of the models with RFFC507x synthesizers (model kinds 0
// Arvel, 1 Corvat, 2 Fenno, 3 Dalmir). Each call appends one point command
// (or the end marker), preceded at the first point in sweep order by the
// register block (and, for the Fenno model, the transfer synthesizer's
// block) and by a timing command whenever the timing changes.
//
// The register maps are copied from the synthesizer class at every call, so
// the words of the service form in force at build time are sent.
#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

// Band byte of a Corvat or Dalmir point under low output power, below the
// doubler band.
constexpr uint8_t kLowPowerBandByte = 45;

void JassoMaps(int32_t hardwareVersion, TRffcRegMap& signal, TRffcRegMap& heter) {
  signal = {};
  heter = {};
  if (!SynthJasso) return;
  SynthJasso->GetSignalRegMap(signal);
  SynthJasso->GetHeterRegMap(hardwareVersion, heter);
}

void KelmoMaps(TRffcRegMap& signal, TRffcRegMap& heter) {
  signal = {};
  heter = {};
  if (!SynthKelmo) return;
  SynthKelmo->GetSignalRegMap(signal);
  SynthKelmo->GetHeterRegMap(heter);
}

void FennoMaps(TRffcRegMap& signal, TRffcRegMap& heter) {
  signal = {};
  heter = {};
  if (!SynthFenno) return;
  SynthFenno->GetSignalRegMap(signal);
  SynthFenno->GetHeterRegMap(heter);
}

uint8_t KelmoBandByte(bool lowPower, const TRffcFields& signal) {
  if (lowPower && SynthKelmo && SynthKelmo->RegsToFrequency(signal) <= SynthKelmo->Multiplier2x)
    return kLowPowerBandByte;
  return static_cast<uint8_t>(signal.BandCode & 0xFF);
}

}  // namespace

void TScanner::PackJassoPoint(int32_t hardwareVersion, const TPointSettings& s, TCmdRequest& c) {
  TRffcRegMap signal, heter;
  JassoMaps(hardwareVersion, signal, heter);
  CmdPackets::PackRffcPoint(c, signal, s.Signal, heter, s.Heterodyne, 0);
}

void TScanner::PackKelmoPoint(int32_t slot, const TPointSettings& s, TCmdRequest& c) const {
  (void)slot;
  TRffcRegMap signal, heter;
  KelmoMaps(signal, heter);
  CmdPackets::PackRffcPoint(c, signal, s.Signal, heter, s.Heterodyne, KelmoBandByte(FLowPower, s.Signal));
}

void TScanner::PackFennoPoint(int32_t slot, const TPointSettings& s, TCmdRequest& c) const {
  (void)slot;
  TRffcRegMap signal, heter;
  FennoMaps(signal, heter);
  CmdPackets::PackRffcPoint(c, signal, s.Signal, heter, s.Heterodyne, 0);
}

void TScanner::PackFennoTransfer(const TPointSettings& s, TCmdRequest& block) const {
  TRffcRegMap transfer{};
  if (SynthFenno) SynthFenno->GetTransferRegMap(transfer);
  CmdPackets::PackRffcGroup(block, 16, transfer, s.Transfer);
}

void TScanner::BuildJassoCommands(int32_t item, int32_t slot, bool last, int32_t point) {
  if (!PointInRange(item, slot, point)) return;
  TPointSettings s;
  TPointFrame f = BeginPoint(item, slot, last, point, s);
  TRffcRegMap signal, heter;
  JassoMaps(GetHardwareVersion(slot), signal, heter);
  CmdPackets::PackRffcPoint(f.Packet, signal, s.Signal, heter, s.Heterodyne, 0);
  TOutBlock& block = FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)];
  if (f.First)
    block.push_back(CmdPackets::MakeRffcRegisterBlock(signal, heter, GetSignalPowerDown(slot),
                                                      GetHeterodynePowerDown(slot)));
  FinishPoint(f, item, slot, 0, FLowPower ? 1 : 0);
}

void TScanner::BuildKelmoCommands(int32_t item, int32_t slot, bool last, int32_t point) {
  if (!PointInRange(item, slot, point)) return;
  TPointSettings s;
  TPointFrame f = BeginPoint(item, slot, last, point, s);
  TRffcRegMap signal, heter;
  KelmoMaps(signal, heter);
  CmdPackets::PackRffcPoint(f.Packet, signal, s.Signal, heter, s.Heterodyne, KelmoBandByte(FLowPower, s.Signal));
  TOutBlock& block = FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)];
  if (f.First)
    block.push_back(CmdPackets::MakeRffcRegisterBlock(signal, heter, GetSignalPowerDown(slot),
                                                      GetHeterodynePowerDown(slot)));
  const bool doubled =
      SynthKelmo && f.Frequency > SynthKelmo->Multiplier2x && f.Frequency <= SynthKelmo->Multiplier3x;
  FinishPoint(f, item, slot, doubled ? 1 : 0, 0);
}

void TScanner::BuildFennoCommands(int32_t item, int32_t slot, bool last, int32_t point) {
  if (!PointInRange(item, slot, point)) return;
  TPointSettings s;
  TPointFrame f = BeginPoint(item, slot, last, point, s);
  TRffcRegMap signal, heter;
  FennoMaps(signal, heter);
  CmdPackets::PackRffcPoint(f.Packet, signal, s.Signal, heter, s.Heterodyne, 0);
  TOutBlock& block = FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)];
  if (f.First) {
    block.push_back(CmdPackets::MakeRffcRegisterBlock(signal, heter, GetSignalPowerDown(slot),
                                                      GetHeterodynePowerDown(slot)));
    TRffcRegMap transfer{};
    if (SynthFenno) SynthFenno->GetTransferRegMap(transfer);
    block.push_back(CmdPackets::MakeFennoTransferBlock(transfer, s.Transfer));
  }
  FinishPoint(f, item, slot, 0, 0);
}
