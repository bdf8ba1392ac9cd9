#pragma once
// The value texts the stimulus dialogs share: frequencies and powers in
// the unit that suits them, plain numbers in general format, the active
// channel and the configured model.
#include <string>

class TMultyRange;
class TMeasurement;
class TScanner;

namespace stimulus_texts {

// A frequency in Hz with the frequency table ("1.785 GHz", "10 kHz").
std::string FrequencyText(double hz);
// A power in dBm with the dBm table ("-5 dBm").
std::string PowerText(double dbm);
// At most six significant digits, general format ("0.005", "1.5", "320").
std::string GeneralText(double value);

// Looked up at every use, so that a form left open acts on the channel and
// trace that are active when it acts (null before the program runs).
TMultyRange* ActiveRange();
TMeasurement* ActiveMeasurement();
TScanner* Scanner();
// The configured analyzer model index (0 without a device module).
int ModelIndex();

}  // namespace stimulus_texts
