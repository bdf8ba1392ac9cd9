#pragma once
// Shared steps of the run-time library modules (TVisa, TRsnrpz): a library
// loaded by file name on first use, all of whose procedures must be found
// for it to count as bound.
#include <cstddef>
#include <string>
#include <utility>

#include "core/ProcessHelpers.h"

namespace ovra::hardware {

// Releases a library handle returned by LoadLibraryProcs and empties it.
void FreeLibraryHandle(void*& handle);

// After a failed LoadLibraryProcs: names what was missing (the library
// itself, or the first procedure not found) for the status text, and
// releases the library when it was opened, so that the next attempt loads
// it afresh instead of stacking another reference on a half-bound copy.
std::string DescribeBindFailure(void*& handle, const std::string& caption, const std::string& libraryName,
                                const char* const names[], void* const slots[], int count);

// A library module binding N procedures, in the order of its name table.
// The derived module holds the typed procedure entries and fills them in
// AssignProcs; everything else (the handle, the loaded flag, the library
// name, the reason of the last failure) lives here.
template <int N>
class TLibraryModule {
 public:
  static constexpr int ProcCount = N;

  TLibraryModule(const TLibraryModule&) = delete;
  TLibraryModule& operator=(const TLibraryModule&) = delete;

  void DataModuleCreate() {}
  // Frees the library when it was loaded; every entry becomes null.
  void DataModuleDestroy() {
    if (FHandle) FreeLibraryHandle(FHandle);
    FLoaded = false;
    ClearProcs();
  }

  // Binds the library and all of its procedures; true once every one is
  // bound. After a success nothing is loaded again; after a failure the
  // next call starts over.
  bool Load() {
    if (FLoaded) return true;
    void* slots[N] = {};
    if (!LoadAll(slots, std::make_index_sequence<N>())) {
      FLoadError = DescribeBindFailure(FHandle, FCaption, FLibraryName, FNames, slots, N);
      ClearProcs();
      return false;
    }
    AssignProcs(slots);
    FLoadError.clear();
    FLoaded = true;
    return FLoaded;
  }
  bool Loaded() const { return FLoaded; }

  // File name (or path) used by the next Load that has anything to do.
  const std::string& LibraryName() const { return FLibraryName; }
  void SetLibraryName(const std::string& name) { FLibraryName = name; }
  // Why the last Load failed ("" after a success or before any attempt).
  const std::string& LoadError() const { return FLoadError; }

 protected:
  // caption names the library in failure texts ("VISA library ... not found").
  TLibraryModule(const char* caption, const char* libraryName, const char* const (&names)[N])
      : FCaption(caption), FLibraryName(libraryName), FNames(names) {}
  // The derived module's destructor calls DataModuleDestroy; this only makes
  // sure the handle is never leaked.
  ~TLibraryModule() { FreeLibraryHandle(FHandle); }

  // Stores the procedure addresses, in binding order, in the typed entries.
  virtual void AssignProcs(void* const (&addresses)[N]) = 0;

  // Casts a bound address to the entry's procedure type.
  template <class F>
  static void Assign(F& proc, void* address) {
    proc = reinterpret_cast<F>(address);
  }

 private:
  template <std::size_t... I>
  bool LoadAll(void* (&slots)[N], std::index_sequence<I...>) {
    return LoadLibraryProcs(FHandle, FLibraryName, {{&slots[I], FNames[I]}...});
  }

  void ClearProcs() {
    void* const none[N] = {};
    AssignProcs(none);
  }

  void* FHandle = nullptr;
  bool FLoaded = false;
  std::string FCaption;
  std::string FLibraryName;
  const char* const* FNames;
  std::string FLoadError;
};

}  // namespace ovra::hardware
