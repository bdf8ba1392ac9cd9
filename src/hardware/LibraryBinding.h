#pragma once
// Shared steps of the run-time library modules (TVisa, TRsnrpz).
#include <string>

namespace ovra::hardware {

// Releases a library handle returned by LoadLibraryProcs and empties it.
void FreeLibraryHandle(void*& handle);

// After a failed LoadLibraryProcs: names what was missing (the library
// itself, or the first procedure not found) for the status text, and
// releases the library when it was opened, so that the next attempt loads
// it afresh instead of stacking another reference on a half-bound copy.
std::string DescribeBindFailure(void*& handle, const std::string& caption, const std::string& libraryName,
                                const char* const names[], void* const slots[], int count);

}  // namespace ovra::hardware
