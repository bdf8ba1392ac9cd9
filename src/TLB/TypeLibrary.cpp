// The type library: every subtree's interface rows, with their identifiers
// and names computed once.
#include <cctype>
#include <map>
#include <memory>
#include <unordered_map>

#include "TLB/AutomationTree.h"

namespace ovra::tlb {

// The subtrees, one source each.
extern const TSubtree SubtreeRoot;  // ISCPI and the application interfaces
extern const TSubtree SubtreeCALCulate;
extern const TSubtree SubtreeCALCulateMarkers;
extern const TSubtree SubtreeCALCulateFixture;
extern const TSubtree SubtreeCALCulateLimits;
extern const TSubtree SubtreeCALCulateTransform;
extern const TSubtree SubtreeDISPlay;
extern const TSubtree SubtreeIEEE4882;
extern const TSubtree SubtreeINITiate;
extern const TSubtree SubtreeMMEMory;
extern const TSubtree SubtreeSENSe;
extern const TSubtree SubtreeSENSeCorrection;
extern const TSubtree SubtreeSENSeCollect;
extern const TSubtree SubtreeSOURce;
extern const TSubtree SubtreeSYSTem;
extern const TSubtree SubtreeTRIGger;
extern const TSubtree SubtreeSTATus;
extern const TSubtree SubtreeOUTPut;
extern const TSubtree SubtreeHCOPy;
extern const TSubtree SubtreeSERVice;
extern const TSubtree SubtreeEVENts;
extern const TSubtree SubtreeDEVices;

namespace {

// The namespace of the name-based identifiers of the library, its
// interfaces and its classes.
const automation::GUID kNameSpace{0x8C3E2A51, 0x5D0B, 0x4E7A, {0x9A, 0x6F, 0x3B, 0x1C, 0x7D, 0x2E, 0x9F, 0x40}};

// The cast to unsigned char is needed because toupper is undefined for a negative char, which a
// byte above 127 can be.
std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Owned holds each record on the heap, so the plain pointers in the other three containers stay
// valid while the vector grows.
struct TLibrary {
  std::vector<std::unique_ptr<TInterfaceInfo>> Owned;
  std::vector<const TInterfaceInfo*> All;
  std::unordered_map<std::string, const TInterfaceInfo*> ByName;
  std::map<std::string, const TInterfaceInfo*> ByIid;

  TLibrary() {
    // The order here is the order of All, and it decides which record the maps keep when two rows
    // share a name.
    const TSubtree* subtrees[] = {&SubtreeRoot,         &SubtreeCALCulate,        &SubtreeCALCulateMarkers,
                                  &SubtreeCALCulateFixture, &SubtreeCALCulateLimits, &SubtreeCALCulateTransform,
                                  &SubtreeDISPlay,      &SubtreeIEEE4882,         &SubtreeINITiate,
                                  &SubtreeMMEMory,      &SubtreeSENSe,            &SubtreeSENSeCorrection,
                                  &SubtreeSENSeCollect, &SubtreeSOURce,           &SubtreeSYSTem,
                                  &SubtreeTRIGger,      &SubtreeSTATus,           &SubtreeOUTPut,
                                  &SubtreeHCOPy,        &SubtreeSERVice,          &SubtreeEVENts,
                                  &SubtreeDEVices};
    for (const TSubtree* s : subtrees) {
      for (size_t i = 0; i < s->Count; ++i) {
        Owned.push_back(std::make_unique<TInterfaceInfo>(s->Interfaces[i]));
        const TInterfaceInfo* info = Owned.back().get();
        All.push_back(info);
        // emplace leaves an existing key alone: a second row with the same name still gets into
        // All, but a lookup finds the first one.
        ByName.emplace(info->Name(), info);
        ByIid.emplace(automation::GuidToString(info->Guid()), info);
      }
    }
  }
};

// Built on the first call and kept until the program ends, so the pointers and references handed
// out below need no release by the caller.
const TLibrary& Library() {
  static const TLibrary library;
  return library;
}

}  // namespace

// Derives all texts and identifiers from the row's name alone. For "ISCPI_X" the class is "SCPI_X"
// and the implementation name "TSCPI_XImpl". Renaming a row therefore changes its identifiers too.
TInterfaceInfo::TInterfaceInfo(const TInterface& row) : FRow(row) {
  const std::string name = row.Name;
  FIid = automation::NameBasedGuid(kNameSpace, name);
  // "ISCPI_X" -> class "SCPI_X", "IArvel" -> "Arvel".
  FClass = name.size() > 1 && name[0] == 'I' ? name.substr(1) : name;
  FImpl = "T" + FClass + "Impl";
  FClsid = automation::NameBasedGuid(kNameSpace, "class " + FClass);
  FClassHelp = FClass + " Object";
  // The suffix "Events" has 6 characters: "SCPI_EVENtsEvents" has 17, and the first 11 are kept. A
  // class name of 6 characters or fewer stays whole.
  if (row.Flags & kEventsDispatch) {
    // "ISCPI_EVENtsEvents" belongs to the class SCPI_EVENts.
    const std::string owner = FClass.size() > 6 ? FClass.substr(0, FClass.size() - 6) : FClass;
    FHelp = "Events interface for " + owner + " Object";
  } else {
    FHelp = "Dispatch interface for " + FClass + " Object";
  }
  // Rows may share a name, such as a getter and a setter of one property. Only the first spelling,
  // compared in upper case, enters FNames, so its id is the one IdOfName answers.
  for (size_t i = 0; i < row.MemberCount; ++i) {
    const std::string upper = Upper(row.Members[i].Name);
    bool known = false;
    for (const auto& n : FNames) known = known || n.first == upper;
    if (!known) FNames.emplace_back(upper, row.Members[i].Id);
  }
}

// The index is the position in the row table, not a DISPID; outside the table the answer is an
// empty string.
std::string TInterfaceInfo::MemberName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FRow.MemberCount) return {};
  return FRow.Members[index].Name;
}

DISPID TInterfaceInfo::MemberId(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FRow.MemberCount) return automation::DISPID_UNKNOWN;
  return FRow.Members[index].Id;
}

// Picks the row that fits the kind of call, as one id can have several rows. With a put flag only
// a row with a setter counts, and the other flags are ignored. With both the method and the get
// flag set, the first row in table order that fits either one wins.
const TMember* TInterfaceInfo::Find(DISPID id, uint16_t flags) const {
  const bool put = flags & (automation::DISPATCH_PROPERTYPUT | automation::DISPATCH_PROPERTYPUTREF);
  for (size_t i = 0; i < FRow.MemberCount; ++i) {
    const TMember& m = FRow.Members[i];
    if (m.Id != id) continue;
    if (put) {
      if (m.HasPut()) return &m;
      continue;
    }
    if ((flags & automation::DISPATCH_METHOD) && m.IsMethod()) return &m;
    if ((flags & automation::DISPATCH_PROPERTYGET) && m.HasGet()) return &m;
  }
  return nullptr;
}

// Ignores the kind of call: the first row with the id is returned, even if a later one has the
// setter.
const TMember* TInterfaceInfo::FindId(DISPID id) const {
  for (size_t i = 0; i < FRow.MemberCount; ++i)
    if (FRow.Members[i].Id == id) return &FRow.Members[i];
  return nullptr;
}

// Case does not matter, because the constructor stored the names in upper case and the argument is
// converted the same way.
DISPID TInterfaceInfo::IdOfName(const std::string& name) const {
  const std::string upper = Upper(name);
  for (const auto& n : FNames)
    if (n.first == upper) return n.second;
  return automation::DISPID_UNKNOWN;
}

// Searches each row with this id, since a parameter may be named in only one of them. The result
// is the zero-based position in that row's declared order, or -1.
int32_t TInterfaceInfo::ParamOfName(DISPID id, const std::string& name) const {
  const std::string upper = Upper(name);
  for (size_t i = 0; i < FRow.MemberCount; ++i) {
    const TMember& m = FRow.Members[i];
    if (m.Id != id) continue;
    for (uint8_t p = 0; p < m.ParamCount; ++p)
      if (Upper(m.Params[p].Name) == upper) return p;
  }
  return -1;
}

const std::vector<const TInterfaceInfo*>& AllInterfaces() { return Library().All; }

// Unlike the member names, interface names must match in case.
const TInterfaceInfo* FindInterface(const std::string& name) {
  const auto& by = Library().ByName;
  auto it = by.find(name);
  return it == by.end() ? nullptr : it->second;
}

// The key is the text form of the identifier. Both the map and this lookup go through
// GuidToString, so the two spellings agree.
const TInterfaceInfo* FindInterface(const automation::IID& iid) {
  const auto& by = Library().ByIid;
  auto it = by.find(automation::GuidToString(iid));
  return it == by.end() ? nullptr : it->second;
}

automation::GUID LibraryGuid() { return automation::NameBasedGuid(kNameSpace, kLibraryName); }

}  // namespace ovra::tlb
