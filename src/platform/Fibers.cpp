#include "platform/Fibers.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_FIBER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define OVRA_FIBER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OVRA_FIBER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define OVRA_FIBER_TSAN 1
#endif
#ifdef OVRA_FIBER_ASAN
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef OVRA_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace ovra::platform {

namespace {

thread_local TFiber* t_current = nullptr;

// The slots registered (RegisterFiberSlot).
constexpr int kMaxSlots = 4;
TFiberSlot g_slots[kMaxSlots];
int g_slotCount = 0;

// The C++ runtime's record of the exceptions being handled and thrown on
// the thread (the Itanium ABI's __cxa_eh_globals): each fiber has its own,
// or a handler left open across a switch would close another's.
struct TEhGlobals {
  void* Caught;
  unsigned int Uncaught;
};
TEhGlobals* EhGlobals() { return reinterpret_cast<TEhGlobals*>(abi::__cxa_get_globals()); }

// The switch between stacks. Under AddressSanitizer the C library's own
// swapcontext is called: the sanitizer's wrapper of it prints a warning on
// its first use (which the sanitized test runs count as a report), and the
// switches here tell the sanitizer of every stack change themselves
// (__sanitizer_start/finish_switch_fiber); a stack given back is cleared
// of its marks (GiveStack), as the wrapper would clear it.
#ifdef OVRA_FIBER_ASAN
using TSwap = int (*)(ucontext_t*, const ucontext_t*);
TSwap LibraryOwnSwap() {
  static const TSwap swap = [] {
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* f = libc ? ::dlsym(libc, "swapcontext") : nullptr;
    return f ? reinterpret_cast<TSwap>(f) : &::swapcontext;
  }();
  return swap;
}
int SwapContext(ucontext_t* from, const ucontext_t* to) { return LibraryOwnSwap()(from, to); }
#else
int SwapContext(ucontext_t* from, const ucontext_t* to) { return ::swapcontext(from, to); }
#endif

// Stacks of finished fibers, kept for the next ones.
std::mutex g_stackLock;
std::vector<void*> g_freeStacks;
constexpr size_t kKeptStacks = 4;

size_t PageBytes() {
  const long p = ::sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<size_t>(p) : 4096;
}

size_t MappedBytes() { return TFiber::kStackBytes + PageBytes(); }

void* TakeStack() {
  {
    std::lock_guard<std::mutex> lock(g_stackLock);
    if (!g_freeStacks.empty()) {
      void* s = g_freeStacks.back();
      g_freeStacks.pop_back();
      return s;
    }
  }
  // Taken as it is used; the lowest page stays unmapped, so an overflow
  // faults instead of writing over other memory.
  void* m = ::mmap(nullptr, MappedBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  if (::mprotect(m, PageBytes(), PROT_NONE) != 0) {
    ::munmap(m, MappedBytes());
    throw std::bad_alloc();
  }
  return m;
}

void GiveStack(void* s) {
  if (!s) return;
#ifdef OVRA_FIBER_ASAN
  // Frames of the fiber may have left their guards marked.
  ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(s) + PageBytes(), TFiber::kStackBytes);
#endif
  {
    std::lock_guard<std::mutex> lock(g_stackLock);
    if (g_freeStacks.size() < kKeptStacks) {
      g_freeStacks.push_back(s);
      return;
    }
  }
  ::munmap(s, MappedBytes());
}

}  // namespace

struct TFiber::TContext {
  ucontext_t Fiber;
  ucontext_t Caller;
  void* Slots[kMaxSlots] = {};
  TEhGlobals Eh{nullptr, 0};
#ifdef OVRA_FIBER_ASAN
  void* FakeStack = nullptr;
  const void* CallerBottom = nullptr;
  size_t CallerSize = 0;
#endif
#ifdef OVRA_FIBER_TSAN
  void* Tsan = nullptr;
  void* TsanCaller = nullptr;
#endif
};

TFiber::TFiber(std::function<void()> body) : FBody(std::move(body)), FContext(new TContext) {
#ifdef OVRA_FIBER_TSAN
  FContext->Tsan = __tsan_create_fiber(0);
#endif
}

TFiber::~TFiber() {
  GiveStack(FStack);
#ifdef OVRA_FIBER_TSAN
  if (FContext->Tsan) __tsan_destroy_fiber(FContext->Tsan);
#endif
  delete FContext;
}

TFiber* TFiber::Current() { return t_current; }

void TFiber::SwapSlots() {
  for (int i = 0; i < g_slotCount; ++i) {
    void* now = g_slots[i].Get();
    g_slots[i].Set(FContext->Slots[i]);
    FContext->Slots[i] = now;
  }
  TEhGlobals* eh = EhGlobals();
  const TEhGlobals now = *eh;
  *eh = FContext->Eh;
  FContext->Eh = now;
}

bool TFiber::Resume() {
  if (FFinished || FRunning) return false;
  if (!FStarted) {
    FStack = TakeStack();
    if (::getcontext(&FContext->Fiber) != 0) throw std::bad_alloc();
    FContext->Fiber.uc_stack.ss_sp = static_cast<char*>(FStack) + PageBytes();
    FContext->Fiber.uc_stack.ss_size = kStackBytes;
    FContext->Fiber.uc_link = nullptr;
    ::makecontext(&FContext->Fiber, &TFiber::Entry, 0);
    FStarted = true;
  }
  FRunning = true;
  TFiber* outer = t_current;
  t_current = this;
  SwapSlots();
#ifdef OVRA_FIBER_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(FStack) + PageBytes(), kStackBytes);
#endif
#ifdef OVRA_FIBER_TSAN
  FContext->TsanCaller = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(FContext->Tsan, 0);
#endif
  SwapContext(&FContext->Caller, &FContext->Fiber);
#ifdef OVRA_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  SwapSlots();
  t_current = outer;
  FRunning = false;
  if (FFinished) {
    // Nothing runs on it any more.
    GiveStack(FStack);
    FStack = nullptr;
  }
  return true;
}

void TFiber::Yield() {
  TFiber* self = t_current;
  if (!self) return;
  TContext& c = *self->FContext;
#ifdef OVRA_FIBER_ASAN
  __sanitizer_start_switch_fiber(&c.FakeStack, c.CallerBottom, c.CallerSize);
#endif
#ifdef OVRA_FIBER_TSAN
  __tsan_switch_to_fiber(c.TsanCaller, 0);
#endif
  SwapContext(&c.Fiber, &c.Caller);
#ifdef OVRA_FIBER_ASAN
  __sanitizer_finish_switch_fiber(c.FakeStack, &c.CallerBottom, &c.CallerSize);
#endif
}

void TFiber::Entry() {
  TFiber* self = t_current;
  TContext& c = *self->FContext;
#ifdef OVRA_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &c.CallerBottom, &c.CallerSize);
#endif
  try {
    self->FBody();
  } catch (...) {
    self->FFailure = std::current_exception();
  }
  // What the body held goes while its stack is still there.
  self->FBody = nullptr;
  self->FFinished = true;
#ifdef OVRA_FIBER_ASAN
  __sanitizer_start_switch_fiber(nullptr, c.CallerBottom, c.CallerSize);
#endif
#ifdef OVRA_FIBER_TSAN
  __tsan_switch_to_fiber(c.TsanCaller, 0);
#endif
  ::setcontext(&c.Caller);
  // setcontext returns only when it failed: nothing can go on.
  std::abort();
}

void RegisterFiberSlot(TFiberSlot slot) {
  if (!slot.Get || !slot.Set || g_slotCount >= kMaxSlots) return;
  for (int i = 0; i < g_slotCount; ++i)
    if (g_slots[i].Get == slot.Get) return;
  g_slots[g_slotCount++] = slot;
}

TFiberSlotsCleared::TFiberSlotsCleared() {
  static_assert(kSlots == kMaxSlots);
  for (int i = 0; i < g_slotCount; ++i) {
    if (g_slots[i].KeptInPasses) continue;
    FSaved[i] = g_slots[i].Get();
    g_slots[i].Set(nullptr);
  }
}

TFiberSlotsCleared::~TFiberSlotsCleared() {
  for (int i = 0; i < g_slotCount; ++i)
    if (!g_slots[i].KeptInPasses) g_slots[i].Set(FSaved[i]);
}

}  // namespace ovra::platform
