#pragma once
// The value texts of the measurement engine's dialogs (trigger, external
// trigger, device list, cycle time) and the model tests they share.
#include <optional>
#include <string>
#include <vector>

class TScanner;

namespace engine_texts {

// English texts of a setting's values, value 0 first.
extern const std::vector<std::string> kTriggerModes;    // Hold, Single, Continuous
extern const std::vector<std::string> kTriggerSources;  // Internal, External, Bus
extern const std::vector<std::string> kSyncSources;     // Free Run, USB Bus, Trigger Bus
extern const std::vector<std::string> kOutPositions;    // Before Setup .. Measurement
// The adjust period codes -1..4 ("OFF", "3 sec" .. "300 sec"), code -1 first.
extern const std::vector<std::string> kAdjustPeriods;

// The caption prefix and the translated text of value in table (value 0
// at row first); nullopt for a value outside the table, so that the panel
// keeps its text.
std::optional<std::string> ValueText(const std::vector<std::string>& table, int value, int first = 0);

// The analyzer has a trigger input, so its trigger source may be
// external: model indexes 1, 3 and 5 to 9.
bool HasExternalTrigger(int modelIndex);
// The analyzer has the trigger input and output connectors with their
// dialogs: model indexes 5 to 9.
bool HasTriggerConnectors(int modelIndex);

// The one scanner (null before the program runs).
TScanner* Scanner();
// The configured analyzer model index (0 without a device module).
int ModelIndex();

}  // namespace engine_texts
