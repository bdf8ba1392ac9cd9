#pragma once
// The factory calibration image a simulated analyzer carries in its
// memory, written the way the factory writes it: the identity record, the
// block directory, the calibration data blocks of the analyzer's own raw
// error terms at normal and at low output power, and the power table of
// its level law. Tests use the same generator to build broken images.
//
// Layouts by model row (start address, directory length, blocks, end limit):
//   0-3     4096  44  normal, low power                  0x40000
//   4, 8, 9    0  52  normal, low power, power table     0xF7FFF
//   5          0  44  normal, low power                  0xF7FFF
//   6, 7       0  44  normal, power table                0xF7FFF
// Calibration blocks: an 82-byte header, items of 136 bytes (frequency,
// then four groups of two complex numbers; terms 1, 2, 3 = tracking,
// directivity, source match are the first number of groups 0, 1, 2) and a
// CRC-32 over both. Power table blocks: a 36-byte header (version 1,
// temperature, date text, item count), fixed items, a CRC-32. The image
// ends with the CRC-32 of every byte from start to end - 1.
#include <cstdint>
#include <vector>

#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimLevel.h"

namespace ovra::usbsim {

enum class TSimBlockKind { Normal, LowPower, PowerTable };

struct TSimImageLayout {
  uint32_t Start = 0;
  uint32_t DirectorySize = 44;
  uint32_t EndLimit = 0;
  std::vector<TSimBlockKind> Blocks;
};
TSimImageLayout SimImageLayout(int modelRow);  // row clamped to 0..9

// The frequency band (MHz) the factory calibrates a model row over.
double SimBandStartMHz(int modelRow);
double SimBandStopMHz(int modelRow);
// The factory's calibration grid: points (0: the row's usual count) spread
// linearly over the band.
std::vector<double> SimFactoryGrid(int modelRow, int points = 0);

// The highest frequency at which an analyzer of a row runs at low output
// power when asked to (rows 1 and 3 only below their doubler band); the
// factory's low-power calibration holds the normal terms above it.
double SimLowPowerTopMHz(int modelRow);
// A calibration data block (item layout 0) of the terms at the grid; with
// lowPower the low-power terms up to lowPowerTopMHz.
std::vector<uint8_t> SimCalibrationBlock(const TSimErrorModel& errors, bool lowPower, const std::vector<double>& gridMHz,
                                         double lowPowerTopMHz = 1e12);
// The power table block of a row's level law, one item per row frequency
// (rows every stepMHz over the band; 0: the usual step). Empty for rows
// without a table (0-3, 5).
std::vector<uint8_t> SimPowerTableBlock(int modelRow, const TSimLevelLaw& law, double stepMHz = 0.0);
// The frequencies of the rows SimPowerTableBlock writes.
std::vector<double> SimPowerTableRows(int modelRow, double stepMHz = 0.0);
// Seals a block (calibration or power table): writes the CRC-32 of every
// byte but the last four into the last four.
void SimSealBlock(std::vector<uint8_t>& block);

// An image from its start address up to and including its CRC.
struct TSimFactoryImage {
  uint32_t Start = 0;
  uint32_t DirectorySize = 44;
  std::vector<uint8_t> Bytes;

  // The address just past the last block (where the CRC lies).
  uint32_t End() const { return Start + static_cast<uint32_t>(Bytes.size()) - 4; }
  uint32_t BlockAddress(int block) const;  // block 0, 1, 2 in directory order
  uint32_t BlockSize(int block) const;
  void SetBlockAddress(int block, uint32_t address);
  void SetBlockSize(int block, uint32_t size);
  // Recomputes the image CRC over Bytes from Start to End() - 1 and writes
  // it at End().
  void Seal();
};

struct TSimFactoryImageSpec {
  int Model = 0;
  uint32_t Serial = 0;
  int32_t HardwareVersion = 0;  // 0: the usual version of the row
  TSimErrorModel Errors;
  TSimLevelLaw Level;
  int Points = 0;               // calibration grid; 0: the row's usual count
  // 0: blocks back to back; else the last block is placed so that the
  // image ends at this address (the gap between blocks holds 0xFF).
  uint32_t EndAddress = 0;
};

// The image the factory writes for an analyzer.
TSimFactoryImage MakeSimFactoryImage(const TSimFactoryImageSpec& spec);
// An image of a row from its own identity record (9 bytes) and blocks,
// placed back to back (or the last ending at endAddress), directory filled
// in and sealed.
TSimFactoryImage AssembleSimFactoryImage(int modelRow, const std::vector<uint8_t>& identity,
                                         const std::vector<std::vector<uint8_t>>& blocks, uint32_t endAddress = 0);
// The identity record: 'U', the hardware version, the serial number.
std::vector<uint8_t> SimIdentityRecord(int32_t hardwareVersion, uint32_t serial);
// The hardware version an analyzer of a row reports by default.
int32_t SimDefaultHardwareVersion(int modelRow);

}  // namespace ovra::usbsim
