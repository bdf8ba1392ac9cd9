#pragma once
// When the program was last used: by a remote client's command or a
// person's input at one of its windows. A program that an automation client
// started ends once nobody has used it for a while (TLB/AutomationServer).
// GUI thread only; times on the installed clock (platform/Clock.h).
#include <cstdint>
#include <memory>

// Notes a use now.
void NoteProgramUse();
// The time of the last use noted; -1 before the first.
int64_t ProgramLastUseNs();

// While it exists, a person's input at any window of the program (a key,
// a mouse button, the wheel, a touch) is noted as use. Made after the
// application object, destroyed before it.
class TUserInputWatch {
 public:
  TUserInputWatch();
  ~TUserInputWatch();
  TUserInputWatch(const TUserInputWatch&) = delete;
  TUserInputWatch& operator=(const TUserInputWatch&) = delete;

 private:
  class TFilter;
  std::unique_ptr<TFilter> FFilter;
};
