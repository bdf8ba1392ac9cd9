// The calibration kit, port extension and cable commands on the running
// program: what each leaves in the selected kit, the channel's sweep model
// or its window, the fixed scales and units, the model's clamps and the
// errors.
#include "ScpiCalibrationSupport.h"
#include "app/MainForm.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitsDM.h"
#include "calkit/CalStd.h"

using namespace scpi_test;

namespace {

using ScpiSettings = ScpiCalibrationTest;

TEST_F(ScpiSettings, KitSelectionLabelResetAndTheSystemImpedance) {
  TClient& c = Connect();
  TCalKits& kits = *CalKitsModule->Kits;
  ASSERT_GE(kits.Count(), 50);
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT?"), std::to_string(kits.ActiveKitIndex + 1));
  // A labelled kit with a LOAD of another impedance: the system impedance
  // follows the selection.
  TCalKit& kit = kits.Kit(4);
  ASSERT_FALSE(kit.Label.empty());
  kit.StdAt(kSlotLoad).OffsetZ0 = 75.0;
  c.Write("SENS1:CORR:COLL:CKIT 5\n");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT?"), "5");
  EXPECT_EQ(c.Query("SENS:CORR:IMP?"), Real(75.0));
  // Kit 0, kit 51 (also written -51: the number is read unsigned) and a
  // kit without a label are ignored without an error.
  kits.Kit(40).Label.clear();
  for (const char* ignored : {"0", "51", "-51", "41"}) {
    SCOPED_TRACE(ignored);
    c.Write(std::string("SENS1:CORR:COLL:CKIT ") + ignored + "\n");
    EXPECT_TRUE(TakeErrors(c).empty());
    EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT?"), "5");
  }
  // The label of the one selected kit, from any channel.
  MainFrm->SetChannelLayout(1);
  c.Write("SENS2:CORR:COLL:CKIT:LAB 'My ''best'' kit'\n");
  EXPECT_EQ(kit.Label, "My 'best' kit");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT:LAB?"), "My 'best' kit");
  // An empty label is no answer, and the client hears why.
  c.Write("SENS1:CORR:COLL:CKIT:LAB '';:SENS1:CORR:COLL:CKIT:LAB?\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored: the selected kit has no label"});
  // Reset restores the kit (its label and standards).
  kit.StdAt(kSlotOpen).C0 = 1e-13;
  c.Write("SENS1:CORR:COLL:CKIT:RES\n");
  EXPECT_EQ(kit.Label, kit.DefLabel);
  EXPECT_EQ(kit.StdAt(kSlotOpen).C0, kit.StdAt(kSlotOpen).DefC0);
  // A user kit gives way to kit 1.
  kits.Kit(35).Label = "User";
  c.Write("SENS1:CORR:COLL:CKIT 36;:SENS1:CORR:COLL:CKIT:RES\n");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT?"), "1");

  // While the module's procedure runs (its own kit selected and in use),
  // neither another selection nor a reset is taken: either would be undone
  // or spoil the module's computation when the procedure ends, so the
  // client is told.
  c.Write("SENS1:CORR:COLL:CKIT 5\n");
  kit.StdAt(kSlotOpen).C0 = 1e-13;
  TECal* module = MainFrm->GetECal();
  ASSERT_NE(module, nullptr);
  module->ProcedureRunning = true;
  for (const char* refused : {"SENS1:CORR:COLL:CKIT 3", "SENS1:CORR:COLL:CKIT:RES"}) {
    SCOPED_TRACE(refused);
    c.Write(std::string(refused) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Execution error"});
    EXPECT_EQ(kits.ActiveKitIndex, 4);
    EXPECT_EQ(kit.StdAt(kSlotOpen).C0, 1e-13);
  }
  module->ProcedureRunning = false;
  c.Write("SENS1:CORR:COLL:CKIT:RES;:SENS1:CORR:COLL:CKIT 3\n");
  EXPECT_EQ(kit.StdAt(kSlotOpen).C0, kit.StdAt(kSlotOpen).DefC0);
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT?"), "3");

  // The system impedance, clamped by the model.
  const struct {
    const char* Set;
    double Ohm;
  } kImpedances[] = {{"75", 75.0}, {"0", 0.001}, {"1E6", 10000.0}, {"1KOHM", 1000.0}, {"50 OHM", 50.0}};
  for (const auto& k : kImpedances) {
    SCOPED_TRACE(k.Set);
    c.Write(std::string("SENS:CORR:IMP ") + k.Set + "\n");
    EXPECT_EQ(c.Query("SENS:CORR:IMP:INP:MAGN?"), Real(k.Ohm));
    EXPECT_DOUBLE_EQ(CalKitsModule->SystemZ0, k.Ohm);
  }
  EXPECT_TRUE(TakeErrors(c).empty());
}

TEST_F(ScpiSettings, StandardValuesWithTheirScalesAndUnits) {
  TClient& c = Connect();
  c.Write("SENS1:CORR:COLL:CKIT 1\n");
  TCalKit& kit = *CalKitsModule->Kits->ActiveKit();
  const struct {
    const char* Command;  // set, then its query reads the reply
    int Slot;
    double TCalStd::*Field;
    double Stored;
    const char* Reply;
  } kCases[] = {
      {"STAN2:C0 10", kSlotOpen, &TCalStd::C0, 1e-14, "+1.000000000E+01"},
      {"STAN2:C1 -2.5", kSlotOpen, &TCalStd::C1, -2.5e-27, "-2.500000000E+00"},
      {"STAN2:C2 3", kSlotOpen, &TCalStd::C2, 3e-36, "+3.000000000E+00"},
      {"STAN2:C3 4", kSlotOpen, &TCalStd::C3, 4e-45, "+4.000000000E+00"},
      {"STAN1:L0 7", kSlotShort, &TCalStd::L0, 7e-12, "+7.000000000E+00"},
      {"STAN1:L1 8", kSlotShort, &TCalStd::L1, 8e-24, "+8.000000000E+00"},
      {"STAN1:L2 9", kSlotShort, &TCalStd::L2, 9e-33, "+9.000000000E+00"},
      {"STAN1:L3 1.5", kSlotShort, &TCalStd::L3, 1.5e-42, "+1.500000000E+00"},
      // A suffix turns the number into farads first; the scale applies all
      // the same.
      {"STAN2:C0 1PF", kSlotOpen, &TCalStd::C0, 1e-27, "+1.000000000E-12"},
      {"STAN1:L0 2 UH", kSlotShort, &TCalStd::L0, 2e-18, "+2.000000000E-06"},
      {"STAN4:DEL 25PS", kSlotThru, &TCalStd::OffsetDelay, 25e-12, "+2.500000000E-11"},
      {"STAN3:LOSS 2.5", kSlotLoad, &TCalStd::OffsetLoss, 2.5, "+2.500000000E+00"},
      {"STAN3:Z0 75", kSlotLoad, &TCalStd::OffsetZ0, 75.0, "+7.500000000E+01"},
      {"STAN3:Z0 0", kSlotLoad, &TCalStd::OffsetZ0, 0.001, "+1.000000000E-03"},
      {"STAN3:Z0 1E9", kSlotLoad, &TCalStd::OffsetZ0, 10000.0, "+1.000000000E+04"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Command);
    const std::string set = std::string("SENS1:CORR:COLL:CKIT:") + k.Command;
    c.Write(set + "\n");
    EXPECT_TRUE(TakeErrors(c).empty());
    EXPECT_NEAR(kit.StdAt(k.Slot).*k.Field, k.Stored, std::fabs(k.Stored) * 1e-12);
    EXPECT_EQ(c.Query(set.substr(0, set.find(' ')) + "?"), k.Reply);
  }
  // Labels (no change notice), fixed types, order and arbitrary impedance.
  int changes = 0;
  auto chained = CalKitsModule->OnChange;
  CalKitsModule->OnChange = [&](void* sender) {
    ++changes;
    if (chained) chained(sender);
  };
  c.Write("SENS1:CORR:COLL:CKIT:STAN3:LAB 'Sliding'\n");
  EXPECT_EQ(kit.StdAt(kSlotLoad).Name, "Sliding");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:CKIT:STAN3:LAB?"), "Sliding");
  c.Write("SENS1:CORR:COLL:CKIT:STAN3:LAB '';:SENS1:CORR:COLL:CKIT:STAN3:LAB?\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"403, Query ignored: standard 3 of the selected kit has no label"});
  const struct {
    const char* Query;
    const char* Reply;
  } kFixed[] = {
      {"SENS1:CORR:COLL:CKIT:STAN1:TYPE?", "SHORt"},  {"SENS1:CORR:COLL:CKIT:STAN2:TYPE?", "OPEN"},
      {"SENS1:CORR:COLL:CKIT:STAN3:TYPE?", "LOAD"},   {"SENS1:CORR:COLL:CKIT:STAN4:TYPE?", "THRU"},
      {"SENS1:CORR:COLL:CKIT:STAN1:TYPE OPEN;TYPE?", "SHORt"},
      {"SENS1:CORR:COLL:CKIT:STAN2:ARB 50;ARB?", "+0.000000000E+00"},
      {"SENS1:CORR:COLL:CKIT:ORD:SHOR? 1", "1"},      {"SENS1:CORR:COLL:CKIT:ORD:OPEN? 2", "2"},
      {"SENS1:CORR:COLL:CKIT:ORD:LOAD? 1", "3"},      {"SENS1:CORR:COLL:CKIT:ORD:THRU? 1,2", "4"},
      {"SENS1:CORR:COLL:CKIT:ORD:LOAD 1,5;:SENS1:CORR:COLL:CKIT:ORD:LOAD? 1", "3"},
  };
  for (const auto& k : kFixed) {
    SCOPED_TRACE(k.Query);
    EXPECT_EQ(c.Query(k.Query), k.Reply);
  }
  EXPECT_TRUE(TakeErrors(c).empty());
  // Errors: the channel is checked before the standard; nothing changes.
  const double c0 = kit.StdAt(kSlotOpen).C0;
  const struct {
    const char* Command;
    const char* Error;
  } kBad[] = {
      {"SENS1:CORR:COLL:CKIT:STAN5:C0?", "-114, Header suffix out of range"},
      {"SENS1:CORR:COLL:CKIT:STAN5:C0 1", "-114, Header suffix out of range"},
      {"SENS2:CORR:COLL:CKIT:STAN5:C0 1", "201, Invalid channel index"},
      {"SENS1:CORR:COLL:CKIT:STAN2:C0 X", "-104, Data type error"},
      {"SENS1:CORR:COLL:CKIT:STAN2:C0 1HZ", "107, Wrong units in numeric data"},
      {"SENS1:CORR:COLL:CKIT:STAN2:TYPE WIDE", "-104, Data type error"},
  };
  for (const auto& k : kBad) {
    SCOPED_TRACE(k.Command);
    c.Write(std::string(k.Command) + "\n");
    const auto errors = TakeErrors(c);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].substr(0, errors[0].find(',')), std::string(k.Error).substr(0, std::string(k.Error).find(',')))
        << errors[0];
    EXPECT_EQ(kit.StdAt(kSlotOpen).C0, c0);
  }
}

TEST_F(ScpiSettings, PortExtensionPerPortWithItsLossPoints) {
  TClient& c = Connect();
  const struct {
    const char* Command;
    const char* Query;
    const char* Reply;
  } kCases[] = {
      {"SENS1:CORR:EXT ON", "SENS1:CORR:EXT?", "1"},
      {"SENS1:CORR:EXT:PORT1:TIME 1NS", "SENS1:CORR:EXT:PORT1:TIME?", "+1.000000000E-09"},
      // Every port of the program has its values.
      {"SENS1:CORR:EXT:PORT2:TIME 2e-9", "SENS1:CORR:EXT:PORT2:TIME?", "+2.000000000E-09"},
      {"SENS1:CORR:EXT:PORT2:LDC 0.3", "SENS1:CORR:EXT:PORT2:LDC?", "+3.000000000E-01"},
      // A missing loss-point suffix is the first point.
      {"SENS1:CORR:EXT:PORT1:LOSS 2", "SENS1:CORR:EXT:PORT1:LOSS1?", "+2.000000000E+00"},
      {"SENS1:CORR:EXT:PORT1:LOSS2 4", "SENS1:CORR:EXT:PORT1:LOSS2?", "+4.000000000E+00"},
      {"SENS1:CORR:EXT:PORT1:FREQ2 1.5GHZ", "SENS1:CORR:EXT:PORT1:FREQ2?", "+1.500000000E+09"},
      {"SENS1:CORR:EXT:PORT1:FREQ 2E8", "SENS1:CORR:EXT:PORT1:FREQ1?", "+2.000000000E+08"},
      {"SENS1:CORR:EXT:PORT2:INCL2 ON", "SENS1:CORR:EXT:PORT2:INCL2:STAT?", "1"},
      {"SENS1:CORR:EXT:PORT2:INCL1:STAT OFF", "SENS1:CORR:EXT:PORT2:INCL?", "0"},
      {"SENS1:CORR:EXT OFF", "SENS1:CORR:EXT:STAT?", "0"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Command);
    c.Write(std::string(k.Command) + "\n");
    EXPECT_EQ(c.Query(k.Query), k.Reply);
    EXPECT_TRUE(TakeErrors(c).empty());
  }
  EXPECT_DOUBLE_EQ(R->GetExtensionTime(1), 2e-9);
  EXPECT_DOUBLE_EQ(R->GetLoss2Frequency(0), 1500.0);
  EXPECT_DOUBLE_EQ(R->GetLoss1(0), 2.0);
  EXPECT_TRUE(R->GetLoss2Enabled(1));
  // A loss point other than 1 or 2: 222, nothing changes.
  for (const char* bad : {"SENS1:CORR:EXT:PORT1:LOSS3 1", "SENS1:CORR:EXT:PORT1:FREQ3?", "SENS1:CORR:EXT:PORT1:INCL3 ON"}) {
    SCOPED_TRACE(bad);
    c.Write(std::string(bad) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-222, Data out of range"});
  }
  EXPECT_DOUBLE_EQ(R->GetLoss1(0), 2.0);
  c.Write("SENS2:CORR:EXT:PORT1:TIME 1\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"201, Invalid channel index"});
  EXPECT_DOUBLE_EQ(R->GetExtensionTime(0), 1e-9);
}

TEST_F(ScpiSettings, CableSettingsOfTheDistanceReadOut) {
  TClient& c = Connect();
  const struct {
    const char* Command;
    const char* Query;
    const char* Reply;
  } kCases[] = {
      {"SENS1:CORR:TRAN:TIME:RVEL 0.66", "SENS1:CORR:TRAN:TIME:RVEL?", "+6.600000000E-01"},
      {"SENS1:CORR:TRAN:TIME:RVEL 2", "SENS1:CORR:TRAN:TIME:RVEL?", "+1.000000000E+00"},
      {"SENS1:CORR:TRAN:TIME:RVEL 0", "SENS1:CORR:TRAN:TIME:RVEL?", "+1.000000000E-02"},
      {"SENS1:CORR:TRAN:TIME:LOSS 3.5", "SENS1:CORR:TRAN:TIME:LOSS?", "+3.500000000E+00"},
      {"SENS1:CORR:TRAN:TIME:LOSS 5000", "SENS1:CORR:TRAN:TIME:LOSS?", "+1.000000000E+03"},
      {"SENS1:CORR:TRAN:TIME:FREQ 2E9", "SENS1:CORR:TRAN:TIME:FREQ?", "+2.000000000E+09"},
      {"SENS1:CORR:TRAN:TIME:FREQ 3GHZ", "SENS1:CORR:TRAN:TIME:FREQ?", "+3.000000000E+09"},
      {"SENS1:CORR:TRAN:TIME:FREQ 0", "SENS1:CORR:TRAN:TIME:FREQ?", "+1.000000000E+03"},
      {"SENS1:CORR:TRAN:TIME:STAT ON", "SENS1:CORR:TRAN:TIME:STAT?", "1"},
      {"SENS1:CORR:TRAN:TIME:STAT OFF", "SENS1:CORR:TRAN:TIME:STAT?", "0"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Command);
    c.Write(std::string(k.Command) + "\n");
    EXPECT_EQ(c.Query(k.Query), k.Reply);
    EXPECT_TRUE(TakeErrors(c).empty());
  }
  EXPECT_DOUBLE_EQ(View->CableLossFrequency, 0.001);
  EXPECT_DOUBLE_EQ(View->VelocityFactor, 0.01);
}

}  // namespace
