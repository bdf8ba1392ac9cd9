/*
 * Sends level-code look-ups to the installed object, or else to a base instance whose empty
 * methods leave the code as passed.
 */
#include "hardware/PowerCalCodes.h"

void TPowerCalCodes::GetHollinDacCode(int, int32_t&, double, double) {}
void TPowerCalCodes::GetEstrelDacCode(int, int32_t&, double, double) {}
void TPowerCalCodes::GetGorsaAttenuatorCode(int, int32_t&, double, double) {}
void TPowerCalCodes::GetBrennv2AttenuatorCode(int, int32_t&, double, double) {}

namespace {
TPowerCalCodes gUnchanged;
TPowerCalCodes* gInstalled = nullptr;
}  // namespace

// Chosen at each call, so a kept reference misses later installs.
TPowerCalCodes& PowerCalCodes() { return gInstalled ? *gInstalled : gUnchanged; }

void SetPowerCalCodes(TPowerCalCodes* codes) { gInstalled = codes; }
