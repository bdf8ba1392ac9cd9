#pragma once
// Reading one analyzer's factory calibration image from wherever its
// memory comes from: the engine's device-memory reads when a slot
// connects (TCalibrator::ReadFactoryCal), or a test that serves the bytes
// itself.
#include <cstddef>
#include <cstdint>
#include <functional>

class TCalibrator;

struct TFactoryImageSource {
  // Reads length bytes (at most 4096) at an absolute device-memory
  // address into buffer; returns how many arrived.
  std::function<size_t(uint32_t address, uint8_t* buffer, size_t length)> Read;
  // Receives the image's hardware version (model indexes 0-3 only, and
  // only once the image has passed its CRC).
  std::function<void(int32_t version)> SetHardwareVersion;
};

// Reads, checks and files the image of the current model index for a
// slot (0..15): the slot's factory pairs are cleared, then filled from the
// image with its power table, when the image passes every check. False
// when nothing was filed (no layout for the model, a check failed, a read
// came back short).
bool ReadFactoryImage(TCalibrator& module, int32_t slot, const TFactoryImageSource& source);
