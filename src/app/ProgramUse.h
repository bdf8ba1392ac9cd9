#pragma once
// Uses of the program: a remote client's command or leaving, a person's
// input at one of its windows. A program that an automation client started
// ends once nobody has used it for a while (TLB/AutomationServer), which
// looks at the count now and then and times the pauses on its own clock.
// GUI thread only.
#include <cstdint>
#include <memory>

// Notes a use.
void NoteProgramUse();
// The uses noted since the program started.
uint64_t ProgramUses();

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
