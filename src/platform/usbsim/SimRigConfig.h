#pragma once
// The rig of simulated analyzers described in a small INI-like text:
//
//   [Rig]
//   Speed=Fast                 ; Fast or Realistic
//   Noise=0.0002               ; relative receiver noise, 0 = none
//   Seed=1
//   TemperatureReports=1
//   Watch=0                    ; 1: the file is read again when it changes (below)
//   [Analyzer 0]               ; device index 0..16 ("Ezusb-0")
//   Model=1                    ; model row 0..9
//   Serial=1001
//   Boot=0                     ; 1: in boot state, waits for its firmware
//   Standby=0
//   PowerCaps=1
//   PowerSource=1
//   Temperature=36.5
//   Dut=Open                   ; Open, Short, Load, RLC, File
//   R=50  L=0  C=0  Topology=Series   ; for Dut=RLC (ohm, henry, farad)
//   File=dut.s1p               ; for Dut=File, relative to the rig file
//   ErrorVariant=0             ; picks one of the built-in error boxes
//   DirectivityDb=-32  SourceMatchDb=-20  TrackingDb=-1.5   ; overrides
//   LevelVariant=0             ; picks one of the built-in level laws (SimLevel.h)
//   ReferenceErrorPpm=1.5      ; true reference frequency error, ppm
//   FactoryImage=1             ; 0: the memory holds no factory calibration
//   [Link 0]                   ; a two-port between two analyzers
//   A=0  B=1                   ; port 1 at A
//   Kind=Thru                  ; Thru or File
//   Delay=1e-10  LossDb=0.5    ; for Thru
//   File=fixture.s2p           ; for File
//   [ECal 2]                   ; an automatic calibration module (SimECal.h)
//   Type=4  Serial=EC000001    ; module type, 8-character serial
//   Points=201  StartHz=300000  StopHz=8.5e9  CharTemperature=25
//   Temperature=27.5           ; the module's temperature now
//   A=0  B=1  C=-1  D=-1       ; analyzer cabled to each module port
//
// ';' and '#' start comments; names and values are compared without regard
// to case; numbers use '.'. Unknown keys are refused so that a typing error
// does not go unnoticed.
//
// A watched rig (Watch=1, installed from its file) looks at the file before
// it takes the next commands of an analyzer; when the file was replaced or
// changed, the devices under test and the links it now describes go onto
// the analyzers the rig has, as a technician swaps standards and cables
// between sweeps: each listed analyzer gets its Dut, links no longer listed
// leave their ports open, listed links join their analyzers. Nothing else
// of the new text is applied (models, serials, errors and modules stay), and
// a text that cannot be used changes nothing. A test outside the program
// rewrites the file (best by writing a new file and renaming it over the
// old one) before it asks for the next measurement.
#include <memory>
#include <string>
#include <vector>

#include "platform/usbsim/SimECal.h"
#include "platform/usbsim/SimRig.h"

namespace ovra::usbsim {

struct TSimRigConfig {
  TSimSpeed Speed = TSimSpeed::Fast;
  double Noise = 0.0;
  uint64_t Seed = 1;
  bool TemperatureReports = true;
  bool Watch = false;
  struct Analyzer {
    int DeviceIndex = 0;
    TSimAnalyzerSetup Setup;
  };
  struct TwoPort {
    int A = 0;
    int B = 1;
    std::shared_ptr<const ISimTwoPort> Net;
  };
  struct ECal {
    int DeviceIndex = 0;
    TSimECalSpec Spec;
    double TemperatureC = 25.0;
    std::array<int, 4> Cables = {-1, -1, -1, -1};
  };
  std::vector<Analyzer> Analyzers;
  std::vector<TwoPort> Links;
  std::vector<ECal> Modules;
};

// Parses a rig description; files named in it are read relative to
// baseFolder. False with the line and the reason when it cannot be used.
bool ParseSimRigConfig(const std::string& text, const std::string& baseFolder, TSimRigConfig& out, std::string& why);
bool LoadSimRigConfig(const std::string& fileName, TSimRigConfig& out, std::string& why);
// Builds the rig a description asks for (analyzers not yet announced).
void ApplySimRigConfig(TSimRig& rig, const TSimRigConfig& config);
std::shared_ptr<TSimRig> MakeSimRig(const TSimRigConfig& config);
// Reads a rig file, builds the rig and installs it as the USB driver and
// the presence source; nullptr (nothing installed) with the reason when
// the file cannot be used. A description with Watch=1 is watched.
std::shared_ptr<TSimRig> InstallSimulatorFromFile(const std::string& fileName, std::string& why);
// Watches a rig file for the rig built from it (config: what was applied
// from it). The rig keeps the watch until it goes.
void WatchSimRigFile(TSimRig& rig, const std::string& fileName, const TSimRigConfig& config);

}  // namespace ovra::usbsim
