#pragma once
// Remote sessions on the running program: the whole program started
// offscreen on simulated analyzers in a temporary program folder (the
// application tests' fixture), and sessions on fake connections that the
// test writes to and reads from. Shared by the remote-control tests that
// need the real main window, channels and traces.
#include <memory>
#include <string>
#include <vector>

#include "ScpiSessionSupport.h"
#include "app/AppTestSupport.h"

namespace scpi_test {

class ScpiProgramTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Start();
  }
  void TearDown() override {
    Clients.clear();
    AppTest::TearDown();
  }
  // A new client session on the running program.
  TClient& Connect() {
    Clients.push_back(std::make_unique<TClient>());
    return *Clients.back();
  }
  std::vector<std::unique_ptr<TClient>> Clients;
};

}  // namespace scpi_test
