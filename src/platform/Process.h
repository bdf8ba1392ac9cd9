#pragma once
// Process services: the own arguments, starting a program, run-time
// library loading, the program version and the private memory in use.
#include <cstdint>
#include <string>
#include <vector>

namespace ovra::platform {

// The arguments this process was started with, without the program name
// (argv[1..]), exactly as they were given, read from /proc/self/cmdline so
// that later changes of argv by a toolkit do not matter.
std::vector<std::string> GetProcessArguments();

// Starts the program at path with the given arguments (argv[1..]; argv[0]
// is path) as an independent process that keeps running when this one
// ends, without waiting for it. The new process inherits the environment
// but no close-on-exec descriptor, and starts with no blocked signals.
// True once the program has been executed; false, with a reason in error
// when given, when it could not be started.
bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                          std::string* error = nullptr);

// Loads a shared library (a name without '/' is searched the usual way).
// nullptr when it cannot be loaded.
void* LoadSharedLibrary(const std::string& name);
// Address of an exported procedure; nullptr when the library lacks it.
void* FindLibraryProc(void* library, const char* name);
// Unloads a library loaded with LoadSharedLibrary (nullptr is ignored).
void FreeSharedLibrary(void* library);

// The program's version text, four dot-separated numbers ("1.0.0.0"),
// taken from the build.
std::string ProgramVersion();

// Private memory of this process in bytes: the private pages in memory and
// in swap; 0 when it cannot be read.
uint64_t PrivateMemoryBytes();

// Called once at start: blocks of up to 32 MB come from the heap, and up to
// 64 MB freed at its end stay there for the next ones. The program makes
// and drops blocks of that size again and again (a state or a data file
// saved, a trace exported, a reply to a remote client); taken fresh from
// the system each time, every page of them would be faulted in anew.
void KeepLargeBlocksForReuse();

}  // namespace ovra::platform
