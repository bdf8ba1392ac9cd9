/*
 * Holds the English value tables of the trigger settings and turns a setting's number into a
 * caption by its place in a table, so the order of the entries is part of their meaning. The
 * scanner and the model index are passed on from stimulus_texts.
 */
#include "dialogs/setup/EngineTexts.h"

#include "core/LanguageDM.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/setup/StimulusTexts.h"

namespace engine_texts {

const std::vector<std::string> kTriggerModes{"Hold", "Single", "Continuous"};
const std::vector<std::string> kTriggerSources{"Internal", "External", "Bus"};
const std::vector<std::string> kSyncSources{"Free Run", "USB Bus", "Trigger Bus"};
const std::vector<std::string> kOutPositions{"Before Setup",      "Before Sampling", "After Sampling",
                                             "Ready for Trigger", "Sweep End",       "Measurement"};
const std::vector<std::string> kAdjustPeriods{"OFF", "3 sec", "10 sec", "30 sec", "100 sec", "300 sec"};

std::optional<std::string> ValueText(const std::vector<std::string>& table, int value, int first) {
  // With first = -1, as the adjust periods need, code 2 gives row 3, "30 sec"; code 5 gives row 6,
  // past the six entries, so nullopt.
  const long row = static_cast<long>(value) - first;
  if (row < 0 || row >= static_cast<long>(table.size())) return std::nullopt;
  return LabelText(table[static_cast<size_t>(row)]);
}

bool HasExternalTrigger(int modelIndex) { return modelIndex == 1 || modelIndex == 3 || HasTriggerConnectors(modelIndex); }

bool HasTriggerConnectors(int modelIndex) { return modelIndex >= 5 && modelIndex <= 9; }

TScanner* Scanner() { return stimulus_texts::Scanner(); }

int ModelIndex() { return stimulus_texts::ModelIndex(); }

}  // namespace engine_texts
