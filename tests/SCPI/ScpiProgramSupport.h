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
#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
#include "app/AppTestSupport.h"

namespace scpi_test {

class ScpiProgramTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The remote-control module joins the creation table; prints go to a
    // file of the program folder, never to a printer.
    SavedMakeGpib = AppServices.MakeGPIB;
    InstallGpibModule();
    Start();
    if (MainFrm) MainFrm->PrintFileName = dir_.File("Print.pdf");
  }
  void TearDown() override {
    Clients.clear();
    AppTest::TearDown();
    AppServices.MakeGPIB = SavedMakeGpib;
  }
  std::function<std::unique_ptr<IAppRemoteControl>()> SavedMakeGpib;
  // The socket server switched on at a free port: that port (0 when the
  // server did not open), for clients on real sockets.
  uint16_t ListenOnAFreePort() {
    TGPIB* gpib = GetGpib();
    if (!gpib) return 0;
    gpib->SetSocketPort(0);
    gpib->SetSocketEnabled(true);
    return gpib->IsSocketEnabled() ? gpib->Server()->ServerPort() : 0;
  }
  // A new client session on the running program.
  TClient& Connect() {
    Clients.push_back(std::make_unique<TClient>());
    return *Clients.back();
  }
  std::vector<std::unique_ptr<TClient>> Clients;
};

}  // namespace scpi_test
