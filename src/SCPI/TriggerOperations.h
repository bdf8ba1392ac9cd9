#pragma once
// Trigger steps shared by the text commands and the automation objects.
#include <functional>

class TScanner;

// "ABORt": stops the sweep; continuous mode starts it again at the first
// channel, single mode falls to hold.
void AbortSweep(TScanner& scanner);

// Pumps the event loop while the scanner measures (a single sweep after
// its trigger); ends when the sweep leaves the measuring state, the
// scanner goes, the program's end was asked (platform/Clock.h) or
// keepWaiting (asked after each pass) says no.
void WaitWhileMeasuring(const std::function<bool()>& keepWaiting);
