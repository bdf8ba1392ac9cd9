// The declared tree: 168 interfaces and 167 classes with their names, help
// strings and stable identifiers, one DISPID per member name, the odd
// member names kept, every child getter leading to a declared interface,
// the text twins found in the SCPI command table, and the four interfaces
// that have no object.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "SCPI/ScpiParser.h"
#include "TLB/AutomationObject.h"

using namespace ovra::tlb;
using namespace ovra::automation;

namespace {

bool InTable(const std::string& pattern) {
  for (int32_t i = 0; i < kCommandCount; ++i)
    if (CommandTable[i].Pattern == pattern) return true;
  return false;
}

}  // namespace

TEST(TypeLibrary, InterfacesClassesNamesAndHelpStrings) {
  const auto& all = AllInterfaces();
  ASSERT_EQ(all.size(), 168u);
  std::set<std::string> names, iids, clsids;
  int scpiPaths = 0, applications = 0, events = 0, classes = 0;
  for (const TInterfaceInfo* i : all) {
    EXPECT_TRUE(names.insert(i->Name()).second) << i->Name();
    EXPECT_TRUE(iids.insert(GuidToString(i->Guid())).second) << i->Name();
    if (i->Name().rfind("ISCPI_", 0) == 0 && !(i->Row().Flags & kEventsDispatch)) ++scpiPaths;
    if (i->Row().Flags & kApplication) ++applications;
    if (i->Row().Flags & kEventsDispatch) {
      ++events;
      EXPECT_EQ(i->HelpString(), "Events interface for SCPI_EVENts Object");
      continue;
    }
    // Every other interface has a class of its own.
    ++classes;
    EXPECT_TRUE(clsids.insert(GuidToString(i->Clsid())).second) << i->Name();
    EXPECT_EQ(i->HelpString(), "Dispatch interface for " + i->ClassName() + " Object");
    EXPECT_EQ(i->ClassHelp(), i->ClassName() + " Object");
    EXPECT_EQ(i->ImplName(), "T" + i->ClassName() + "Impl");
  }
  EXPECT_EQ(scpiPaths, 162);
  EXPECT_EQ(applications, 4);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(classes, 167);
  EXPECT_TRUE(names.count("ISCPI"));
  for (const char* app : {"IArvel", "IOvra", "IDalmir", "IFenno"}) EXPECT_TRUE(names.count(app)) << app;
  EXPECT_EQ(FindInterface("ISCPI")->ImplName(), "TSCPIImpl");
  EXPECT_EQ(FindInterface("ISCPI_STATus_QUEStionable_LIMit_CHANnel")->ImplName(),
            "TSCPI_STATus_QUEStionable_LIMit_CHANnelImpl");
  EXPECT_EQ(FindInterface("IArvel")->HelpString(), "Dispatch interface for Arvel Object");
  // Identifiers derive from the names: a look-up by identifier finds the
  // interface, and they are the same in every run.
  for (const TInterfaceInfo* i : all) EXPECT_EQ(FindInterface(i->Guid()), i) << i->Name();
  EXPECT_EQ(GuidToString(LibraryGuid()), GuidToString(LibraryGuid()));
  EXPECT_FALSE(iids.count(GuidToString(LibraryGuid())));
}

TEST(TypeLibrary, ClassFlagsAndInterfacesWithoutObject) {
  const std::set<std::string> creatable = {
      "SCPI_CALCulate_SELected_MAXhold", "SCPI_SENSe_CORRection_TRANsform",
      "SCPI_SENSe_CORRection_TRANsform_DISTance", "SCPI_SENSe_SWEep_REVerse", "SCPI_DISPlay_ANNotation",
      "SCPI_DISPlay_ANNotation_FREQuency", "SCPI_MMEMory_LOAD_SNP", "SCPI_MMEMory_LOAD_SNP_TRACe",
      "SCPI_HCOPy_RECorder", "SCPI_SENSe_DATA", "SCPI_SENSe_CORRection_COLLect_CKIT_STAN_FREQuency",
      "SCPI_SYSTem_ARIPple", "SCPI_TRIGger_SEQuence_EXTernal", "SCPI_DEVices_REFerence",
      "SCPI_DEVices_REFerence_ADJust", "SCPI_DEVices_SYNChronization"};
  const std::set<std::string> noObject = {"ISCPI_TRIGger_SEQuence_EXTernal", "ISCPI_SYSTem_COMMunicate",
                                          "ISCPI_SYSTem_COMMunicate_ECAL",
                                          "ISCPI_SYSTem_COMMunicate_ECAL_TEMPerature", "ISCPI_EVENtsEvents"};
  std::set<std::string> foundCreatable, foundNoObject;
  for (const TInterfaceInfo* i : AllInterfaces()) {
    if (i->Row().Flags & kClassCreatable) foundCreatable.insert(i->ClassName());
    if (!i->HasObject()) foundNoObject.insert(i->Name());
    const bool app = i->Row().Flags & kApplication;
    EXPECT_EQ(app, bool(i->Row().Flags & kClassAppObject)) << i->Name();
  }
  EXPECT_EQ(foundCreatable, creatable);
  EXPECT_EQ(foundNoObject, noObject);
  EXPECT_EQ(FindInterface("ISCPI_EVENts")->Row().Source, std::string("ISCPI_EVENtsEvents"));
}

TEST(TypeLibrary, OneIdentifierPerMemberNameAndOddNamesKept) {
  for (const TInterfaceInfo* i : AllInterfaces()) {
    std::map<std::string, DISPID> byName;
    std::map<DISPID, std::string> byId;
    for (int32_t k = 0; k < i->MemberCount(); ++k) {
      const std::string name = i->MemberName(k);
      const DISPID id = i->MemberId(k);
      EXPECT_TRUE(byName.emplace(name, id).second) << i->Name() << "." << name << " declared twice";
      EXPECT_TRUE(byId.emplace(id, name).second) << i->Name() << ": DISPID " << id << " twice";
      EXPECT_EQ(i->IdOfName(name), id);
      const TMember& m = i->Row().Members[k];
      EXPECT_TRUE(m.HasGet() || m.HasPut() || m.IsMethod()) << i->Name() << "." << name;
      EXPECT_LE(m.ParamCount, 3) << name;
      // Members number from 201, events from 1.
      if (i->Row().Flags & kEventsDispatch) {
        EXPECT_TRUE(id >= 1 && id <= 5) << name;
      } else {
        EXPECT_TRUE(id >= 201 && id <= 217) << i->Name() << "." << name << " " << id;
      }
    }
  }
  struct Odd {
    const char* iface;
    const char* name;
    DISPID id;
  };
  const Odd odd[] = {{"ISCPI_CALCulate_SELected_MARKer", "SET_", 209},
                     {"ISCPI_DISPlay", "UPDate_", 204},
                     {"ISCPI_TRIGger_SEQuence_EXTernal", "Delay", 203},
                     {"ISCPI_SENSe_CORRection_COLLect_CKIT_STAN", "Delay", 206},
                     {"ISCPI_CALCulate_SELected_RLIMit_DISPlay", "Value", 203},
                     {"IArvel", "Ready", 204},
                     {"ISCPI_DEVices", "Ready", 207},
                     {"ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT_Z0", "R", 201},
                     {"ISCPI_CALCulate_SELected_MARKer", "X", 206},
                     {"ISCPI_SENSe_SWEep", "REVerse", 205},
                     {"ISCPI_CALCulate_SELected", "MAXHold", 214},
                     {"ISCPI_SYSTem", "TERMinate", 213},
                     {"ISCPI_DEVices", "REFerence", 209},
                     {"ISCPI_SENSe", "SWEEp", 206},
                     {"ISCPI_SERVice", "SWEEp", 203},
                     {"ISCPI_DISPlay_WINDow", "SWEEp", 209}};
  for (const auto& o : odd) {
    const TInterfaceInfo* i = FindInterface(o.iface);
    ASSERT_NE(i, nullptr) << o.iface;
    EXPECT_EQ(i->IdOfName(o.name), o.id) << o.iface << "." << o.name;
    // The type information spells the name as declared, not only a name
    // that the look-up, blind to case, takes for it.
    std::string declared;
    for (int32_t k = 0; k < i->MemberCount(); ++k)
      if (i->MemberId(k) == o.id) declared = i->MemberName(k);
    EXPECT_EQ(declared, o.name) << o.iface << " " << o.id;
  }
  // Names are found without regard to case.
  EXPECT_EQ(FindInterface("ISCPI")->IdOfName("sense"), 207);
  EXPECT_EQ(FindInterface("ISCPI")->IdOfName("SENS"), DISPID_UNKNOWN);
  EXPECT_EQ(FindInterface("IOvra")->IdOfName("SERial"), DISPID_UNKNOWN);
}

TEST(TypeLibrary, ChildGettersLeadToDeclaredInterfacesAndReachTheTree) {
  std::set<std::string> reached = {"ISCPI"};
  std::vector<std::string> queue = {"ISCPI", "IArvel", "IOvra", "IDalmir", "IFenno"};
  while (!queue.empty()) {
    const TInterfaceInfo* i = FindInterface(queue.back());
    queue.pop_back();
    ASSERT_NE(i, nullptr);
    for (int32_t k = 0; k < i->MemberCount(); ++k) {
      const TMember& m = i->Row().Members[k];
      if (!m.IsChild()) continue;
      ASSERT_NE(FindInterface(m.ChildInterface), nullptr) << i->Name() << "." << m.Name;
      if (reached.insert(m.ChildInterface).second) queue.push_back(m.ChildInterface);
    }
  }
  // Everything but the application interfaces, the events interface and
  // SYSTem:COMMunicate (which no member returns) is reached from the root.
  for (const TInterfaceInfo* i : AllInterfaces()) {
    const bool unreachable = (i->Row().Flags & (kApplication | kEventsDispatch)) ||
                             i->Name().rfind("ISCPI_SYSTem_COMMunicate", 0) == 0;
    EXPECT_EQ(reached.count(i->Name()) == 0, unreachable) << i->Name();
  }
}

TEST(TypeLibrary, TextTwinsAreCommandsOfTheTable) {
  int twins = 0;
  for (const TInterfaceInfo* i : AllInterfaces()) {
    for (int32_t k = 0; k < i->MemberCount(); ++k) {
      const TMember& m = i->Row().Members[k];
      if (m.TwinGet) {
        ++twins;
        EXPECT_TRUE(InTable(std::string(m.TwinGet) + "?")) << i->Name() << "." << m.Name << ": " << m.TwinGet << "?";
      }
      if (m.TwinPut) {
        ++twins;
        EXPECT_TRUE(InTable(m.TwinPut)) << i->Name() << "." << m.Name << ": " << m.TwinPut;
      }
    }
  }
  EXPECT_GT(twins, 350);
}
