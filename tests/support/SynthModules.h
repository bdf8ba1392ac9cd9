#pragma once
// The six synthesizer modules of a test: created fresh, made the globals
// the channel adapters and command builders read, and the previous globals
// restored when the scope ends. Header-only, so suites that do not link the
// hardware library can still include the rest of tests/support.
#include <memory>

#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace ovra::test {

class SynthModulesScope {
 public:
  SynthModulesScope()
      : savedJasso_(SynthJasso),
        savedKelmo_(SynthKelmo),
        savedFenno_(SynthFenno),
        savedHollin_(SynthHollin),
        savedGorsa_(SynthGorsa),
        savedIvrel_(SynthIvrel) {
    SynthJasso = Jasso.get();
    SynthKelmo = Kelmo.get();
    SynthFenno = Fenno.get();
    SynthHollin = Hollin.get();
    SynthGorsa = Gorsa.get();
    SynthIvrel = Ivrel.get();
  }
  ~SynthModulesScope() {
    SynthJasso = savedJasso_;
    SynthKelmo = savedKelmo_;
    SynthFenno = savedFenno_;
    SynthHollin = savedHollin_;
    SynthGorsa = savedGorsa_;
    SynthIvrel = savedIvrel_;
  }
  SynthModulesScope(const SynthModulesScope&) = delete;
  SynthModulesScope& operator=(const SynthModulesScope&) = delete;

  const std::unique_ptr<TSynthJasso> Jasso = std::make_unique<TSynthJasso>();
  const std::unique_ptr<TSynthKelmo> Kelmo = std::make_unique<TSynthKelmo>();
  const std::unique_ptr<TSynthFenno> Fenno = std::make_unique<TSynthFenno>();
  const std::unique_ptr<TSynthHollin> Hollin = std::make_unique<TSynthHollin>();
  const std::unique_ptr<TSynthGorsa> Gorsa = std::make_unique<TSynthGorsa>();
  const std::unique_ptr<TSynthIvrel> Ivrel = std::make_unique<TSynthIvrel>();

 private:
  TSynthJasso* savedJasso_;
  TSynthKelmo* savedKelmo_;
  TSynthFenno* savedFenno_;
  TSynthHollin* savedHollin_;
  TSynthGorsa* savedGorsa_;
  TSynthIvrel* savedIvrel_;
};

}  // namespace ovra::test
