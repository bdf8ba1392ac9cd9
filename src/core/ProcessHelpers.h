#pragma once
// Process-level helpers: the self-restart protocol, run-time library
// loading, the program version, waits that keep the user interface alive,
// a stopwatch, and the process's private memory.
//
// Self-restart: the instance that restarts takes the restart lock
// "OvraRestartMutex", starts the program again with its own arguments and
// ends; the new instance waits for that lock before it creates any module,
// so it continues only once the old process has ended (the kernel frees the
// lock then, whatever way the process ends).
//
// All of this runs on the GUI thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

// Name of the restart lock.
inline constexpr const char* RestartMutexName = "OvraRestartMutex";
// How long RestartInstance waits for a restart already in progress.
inline constexpr int RestartWaitMs = 10000;

// Starts a new instance of the program with this instance's arguments and
// keeps the restart lock until this process ends. True once the new
// instance was started. False when another restart is in progress (after
// waiting up to RestartWaitMs for it; nothing is started then) or when the
// program could not be started.
bool RestartInstance();

// Called last at shutdown. A lock taken by RestartInstance stays held
// until the process ends. True only when the stored lock was not ours; an
// instance that never restarted gets false and nothing changes.
bool ReleaseRestartMutex();

// Called at start, before the first module is created: waits without limit
// while another instance holds the restart lock. Always true.
bool WaitForRestartMutex();

// Loads a library and looks up its procedures in order, storing each
// address in its slot. module receives the library (nullptr when it cannot
// be loaded: false). At the first missing procedure its slot is set to
// nullptr, later slots stay untouched, the library stays loaded, and the
// result is false. True when every procedure was found.
bool LoadLibraryProcs(void*& module, const std::string& libraryName,
                      std::initializer_list<std::pair<void**, const char*>> procs);

// The file version of the program itself ("1.0.0.0") and the language of
// its version texts. fileName must name the program's executable (any other
// file has no version: false). Callers show the version without its last
// dot-separated component.
bool ReadFileVersion(const std::string& fileName, std::string& version, std::string& language);

// Waits up to ms milliseconds for input while processing events. True when
// the time ran out, false when input arrived (and was processed).
bool WaitForMessage(uint32_t ms);

// Waits ms milliseconds while the user interface keeps running.
void DelayWithMessages(uint32_t ms);

// A stopwatch: StartStopwatch stores the start, ReadStopwatch gives the
// seconds since then (never negative).
void StartStopwatch(int64_t& sw);
void ReadStopwatch(int64_t sw, double& seconds);

// Switches on data-execution prevention. Linux programs run with
// non-executable data already, so there is nothing to do.
void EnableDEP();

// Private memory of the process in bytes (0 when unknown).
uint64_t GetMemoryUsage();
