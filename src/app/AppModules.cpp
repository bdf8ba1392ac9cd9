/*
 * Builds the table of modules that makes up the running application and walks it forwards to
 * create and backwards to destroy. Each row pairs a creation closure with a destruction closure,
 * and both work on a global pointer through which the rest of the program reaches the module. The
 * list of created names records how far creation got, so a failed start can be undone or resumed.
 * The order of the rows carries the dependencies: the simulator reads the device settings, and the
 * power meter takes the two modules made just before it. Leftover temporary files are removed
 * before the first row runs.
 */
#include "app/AppModules.h"

#include <stdexcept>

#include "app/ChannelStoreDM.h"
#include "app/MainForm.h"
#include "app/HintUnit.h"
#include "app/PluginsDM.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKitsDM.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerMeter.h"
#include "hardware/Rsnrpz.h"
#include "hardware/ScannerDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "hardware/Visa.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/UsbDriver.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimRigConfig.h"
#include "timedomain/CablesDM.h"

// These globals are null until their row has run and again once it is destroyed. GPIB also stays
// null when no factory is installed, so callers must test it.
IAppRemoteControl* GPIB = nullptr;
IAppModule* Plugins = nullptr;
IAppModule* HintFrm = nullptr;
IAppModule* WaitFrm = nullptr;
IAppModule* Intro = nullptr;

namespace {

// A row of a plain module: new, then its creation handler; delete.
template <class T>
TApplicationModules::TRow PlainRow(const char* name, T*& global, std::function<void(T&)> onCreate = nullptr) {
  // The global is captured by reference because the closure runs long after this call; onCreate is
  // copied for the same reason.
  return {name,
          [&global, onCreate] {
            // The object stays in the unique_ptr until its handler has returned. If the handler
            // throws, the object is freed and the global was never set; the handler itself
            // therefore cannot reach its module through the global.
            auto owned = std::make_unique<T>();
            if (onCreate) onCreate(*owned);
            global = owned.release();
          },
          [&global] {
            // The global is cleared before the delete, so code that runs during the destructor
            // sees null instead of a half-destroyed module.
            T* p = global;
            global = nullptr;
            delete p;
          }};
}

// A row of a module of a later subsystem, made by its factory when one is
// installed.
template <class I>
TApplicationModules::TRow FactoryRow(const char* name, I*& global, std::function<std::unique_ptr<I>()>& factory) {
  // The factory is captured by reference and read when the row runs, so one installed after the
  // table was built but before CreateAll still counts.
  return {name,
          [&global, &factory] {
            // Without a factory the global stays null, yet CreateAll still counts the row as
            // created; destroying it later deletes null, which does nothing.
            if (factory) global = factory().release();
          },
          [&global] {
            I* p = global;
            global = nullptr;
            delete p;
          }};
}

}  // namespace

std::string SimulatorRigFile() { return GetExeFolder() + "System/SimRig.ini"; }

size_t RemoveStaleWrites() {
  static constexpr const char* kFolders[] = {
      "",       "System",     "State",      "CalKit",     "CSV",     "Touchstone", "Image",
      "Limit",  "Segment",    "Cable",      "FixtureSim", "Plugins", "PerformanceTest",
      "Record", "Record/CSV", "Record/S1P", "Record/S2P"};
  size_t removed = 0;
  for (const char* folder : kFolders) removed += ovra::platform::RemoveStaleTemporariesIn(GetExeFolder() + folder);
  return removed;
}

// Only fills the table; no module is made until CreateAll. The order of the push_back calls is the
// creation order, so moving one changes what its module finds already in place.
TApplicationModules::TApplicationModules() {
  FRows.push_back(PlainRow<TLangModule>("LangModule", LangModule, [](TLangModule& m) { m.DataModuleCreate(); }));
  FRows.push_back({"Device",
                   [] {
                     // Unlike a plain row, the global is set before DataModuleCreate, so code
                     // called from there can already use Device. On an exception the global is
                     // cleared again and the unique_ptr frees the object.
                     auto d = std::make_unique<TDevice>();
                     Device = d.get();
                     try {
                       d->DataModuleCreate();
                     } catch (...) {
                       Device = nullptr;
                       throw;
                     }
                     d.release();
                     InstallChannelAdapters();
                   },
                   [] {
                     // The adapters go first, while the device still exists.
                     RemoveChannelAdapters();
                     TDevice* p = Device;
                     Device = nullptr;
                     delete p;
                   }});
  FRows.push_back(PlainRow<TCables>("Cables", Cables, [](TCables& c) { c.DataModuleCreate(); }));
  FRows.push_back(PlainRow<TUnits>("Units", Units));
  FRows.push_back(
      PlainRow<TViewProperties>("ViewProperties", ViewProperties, [](TViewProperties& v) { v.DataModuleCreate(); }));
  FRows.push_back({"ScannerModule",
                   [this] {
                     // Must come after the Device row, whose analyzer count and model the default
                     // rig reads, and before the scanner module is made.
                     InstallSimulatorIfNeeded();
                     InstallScannerEngine();
                     auto m = std::make_unique<TScannerModule>();
                     ScannerModule = m.get();
                     try {
                       m->DataModuleCreate();
                     } catch (...) {
                       ScannerModule = nullptr;
                       throw;
                     }
                     m.release();
                   },
                   [this] {
                     TScannerModule* p = ScannerModule;
                     // DataModuleDestroy runs while the global is still set; only then is the
                     // global cleared and the object deleted.
                     if (p) p->DataModuleDestroy();
                     ScannerModule = nullptr;
                     delete p;
                     // The simulator is taken out after the scanner module is gone. FRig is set
                     // only when this table made a rig, so a driver that was already present stays
                     // installed.
                     if (FRig) {
                       ovra::usbsim::InstallSimulator(nullptr);
                       FRig.reset();
                     }
                   }});
  FRows.push_back(PlainRow<TRsnrpz>("Rsnrpz", Rsnrpz));
  FRows.push_back(PlainRow<TVisa>("Visa", Visa));
  FRows.push_back({"PowerMeter",
                   [] {
                     // Takes the values of Rsnrpz and Visa as they are now, so their rows must
                     // stand before this one. Destroying in reverse order then removes the meter
                     // before them.
                     auto p = std::make_unique<TPowerMeter>(Rsnrpz, Visa);
                     p->DataModuleCreate();
                     PowerMeter = p.release();
                   },
                   [] {
                     TPowerMeter* p = PowerMeter;
                     PowerMeter = nullptr;
                     delete p;
                   }});
  FRows.push_back(
      PlainRow<TCalKitsModule>("CalKitsModule", CalKitsModule, [](TCalKitsModule& m) { m.DataModuleCreate(); }));
  FRows.push_back({"Calibrator", [] { new TCalibrator(); },
                   [] {
                     // Here the global stays set until the delete is over, unlike in the other
                     // rows, so it can still be read while the destructor runs.
                     TCalibrator* p = Calibrator;
                     delete p;
                     Calibrator = nullptr;
                   }});
  FRows.push_back({"MainFrm",
                   [] {
                     // The same pattern as the Device row: MainFrm is visible during FormCreate
                     // and cleared again if that throws.
                     auto f = std::make_unique<TMainFrm>();
                     MainFrm = f.get();
                     try {
                       f->FormCreate();
                     } catch (...) {
                       MainFrm = nullptr;
                       throw;
                     }
                     f.release();
                   },
                   [] {
                     TMainFrm* p = MainFrm;
                     MainFrm = nullptr;
                     delete p;
                   }});
  FRows.push_back(FactoryRow<IAppRemoteControl>("GPIB", GPIB, AppServices.MakeGPIB));
  // The plugins are the shell's own: made unless a factory replaces them.
  FRows.push_back({"Plugins",
                   [] { Plugins = (AppServices.MakePlugins ? AppServices.MakePlugins() : MakePluginsModule()).release(); },
                   [] {
                     IAppModule* p = Plugins;
                     Plugins = nullptr;
                     delete p;
                   }});
  FRows.push_back(PlainRow<TSynthJasso>("SynthJasso", SynthJasso));
  FRows.push_back(PlainRow<TSynthKelmo>("SynthKelmo", SynthKelmo));
  FRows.push_back(PlainRow<TSynthFenno>("SynthFenno", SynthFenno));
  FRows.push_back(PlainRow<TSynthGorsa>("SynthGorsa", SynthGorsa));
  FRows.push_back(PlainRow<TSynthHollin>("SynthHollin", SynthHollin));
  FRows.push_back(PlainRow<TSynthIvrel>("SynthIvrel", SynthIvrel));
  FRows.push_back(PlainRow<TChannelStore>("ChannelStore", ChannelStore));
  // The hint balloon, the wait form and the splash are the shell's own:
  // each is made unless a factory replaces it.
  FRows.push_back({"HintFrm",
                   [] { HintFrm = (AppServices.MakeHintFrm ? AppServices.MakeHintFrm() : MakeHintForm()).release(); },
                   [] {
                     IAppModule* p = HintFrm;
                     HintFrm = nullptr;
                     delete p;
                   }});
  FRows.push_back({"WaitFrm",
                   [] { WaitFrm = (AppServices.MakeWaitFrm ? AppServices.MakeWaitFrm() : MakeWaitForm()).release(); },
                   [] {
                     IAppModule* p = WaitFrm;
                     WaitFrm = nullptr;
                     delete p;
                   }});
  FRows.push_back({"Intro",
                   [] { Intro = (AppServices.MakeIntro ? AppServices.MakeIntro() : MakeIntro()).release(); },
                   [] {
                     IAppModule* p = Intro;
                     Intro = nullptr;
                     delete p;
                   }});
}

TApplicationModules::~TApplicationModules() { DestroyAll(); }

void TApplicationModules::CreateAll() {
  // Before any module reads its files: what an earlier run left half
  // written goes (the files it was to replace stand whole).
  if (FCreated.empty()) RemoveStaleWrites();
  // FCreated grows by one name per row, so its size is the index of the next row. If the sixth row
  // throws, five names are recorded, and another call starts at index 5 with that same row.
  for (size_t i = FCreated.size(); i < FRows.size(); ++i) {
    FRows[i].Create();
    // The name is recorded only after Create has returned. A row that throws is never passed to
    // Destroy and has to clean up after itself.
    FCreated.push_back(FRows[i].Name);
    if (OnRow) OnRow(FRows[i].Name, true);
  }
}

void TApplicationModules::DestroyAll() {
  while (!FCreated.empty()) {
    // Copied, because pop_back destroys the string. Taking the name off before Destroy runs means
    // that a failing row is not tried twice.
    const std::string name = FCreated.back();
    FCreated.pop_back();
    // Rows are looked up by name and the first match is used, so names in the table must be
    // unique.
    for (auto& row : FRows)
      if (row.Name == name) {
        ovra::platform::RunGuarded([&] { row.Destroy(); });
        break;
      }
    if (OnRow) OnRow(name, false);
  }
}

// Leaves FRig empty when a USB driver is already installed.
void TApplicationModules::InstallSimulatorIfNeeded() {
  if (ovra::platform::GetUsbDriver()) return;
  const std::string file = SimulatorRigFile();
  if (ovra::platform::FileExists(file)) {
    std::string why;
    // A rig file that cannot be used gives null and puts the reason in why; after the message the
    // code goes on to the default rig.
    FRig = ovra::usbsim::InstallSimulatorFromFile(file, why);
    if (FRig) return;
    ovra::platform::ShowApplicationException(
        std::runtime_error("The simulator rig \"" + file + "\" cannot be used: " + why + "\nThe default rig is used."));
  }
  // The default rig: the configured count of analyzers of the configured
  // model, each measuring a resistor with a little series inductance.
  FRig = std::make_shared<ovra::usbsim::TSimRig>();
  // The configured count is held to 1 to 16: 0 gives one analyzer and 20 gives sixteen. Without a
  // Device there is one, with model index 0.
  const int count = Device ? std::clamp(Device->AnalyzerCount, 1, 16) : 1;
  for (int i = 0; i < count; ++i) {
    ovra::usbsim::TSimAnalyzerSetup setup;
    setup.Model = Device ? Device->ModelIndex : 0;
    // Serial numbers follow the index, so three analyzers get 1001, 1002 and 1003.
    setup.Serial = static_cast<uint32_t>(1001 + i);
    // Made inside the loop, so each analyzer has its own load object and shares none.
    setup.Dut = std::make_shared<ovra::usbsim::TSimRlc>(75.0, 5e-9, 0.0, false);
    FRig->AddAnalyzer(i, setup);
  }
  // Installed only now, when the rig already holds its analyzers.
  ovra::usbsim::InstallSimulator(FRig);
}
