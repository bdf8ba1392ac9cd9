#include "calkit/CalKitsDM.h"

#include <cmath>
#include <utility>

#include "calkit/CalKitFiles.h"
#include "channel/ChannelServices.h"

TCalKitsModule* CalKitsModule = nullptr;

namespace {

// What the channel model sees of the module: the system impedance of the
// module created last, installed into ChannelServices while it exists.
class TCalKitsChannelLink : public IChannelCalKits {
 public:
  const TCalKitsModule* Module = nullptr;
  double SystemZ0() const override { return Module ? Module->SystemZ0 : 50.0; }
};

TCalKitsChannelLink ChannelLink;

}  // namespace

TCalKitsModule::TCalKitsModule() {
  ChannelLink.Module = this;
  ChannelServices.CalKits = &ChannelLink;
}

TCalKitsModule::~TCalKitsModule() {
  if (ChannelLink.Module == this) {
    ChannelLink.Module = nullptr;
    if (ChannelServices.CalKits == &ChannelLink) ChannelServices.CalKits = nullptr;
  }
  Kits = nullptr;
  FKits.reset();
}

void TCalKitsModule::DataModuleCreate() {
  CreateBuiltInKits();
  TUserKitsLoad load = LoadUserKits(*Kits);
  FRefusedMessages = std::move(load.Messages);
  FKeptFiles = std::move(load.Refused);
  FKeptFiles.insert(FKeptFiles.end(), load.BuiltIn.begin(), load.BuiltIn.end());
}

bool TCalKitsModule::SaveKits(std::vector<std::string>* failures) {
  if (!Kits) return true;
  // The end deletes only the files of kits it saw changed: a file the
  // start refused, or read as a kit as built in, stays while its kit is as
  // built in; a kit changed since gets its file written anew, and is no
  // longer kept from deletion.
  std::erase_if(FKeptFiles, [this](int i) { return i >= Kits->Count() || !Kits->Kit(i).IsDefault(); });
  return SaveUserKits(*Kits, FKeptFiles, failures);
}

std::vector<std::string> TCalKitsModule::TakeRefusedFileMessages() { return std::exchange(FRefusedMessages, {}); }

void TCalKitsModule::ResetSelectedKit() {
  if (!Kits) return;
  if (TCalKit* kit = Kits->ActiveKit()) kit->RestoreDefaults();
  if (Kits->ActiveKitIndex > 30) Kits->SelectKit(0);
  Fire(this);
}

void TCalKitsModule::SetSystemZ0(double impedance) {
  if (SameWithin(impedance, SystemZ0)) return;
  if (!(impedance > 0.001)) impedance = 0.001;
  if (impedance > 10000.0) impedance = 10000.0;
  SystemZ0 = impedance;
  Fire(this);
}
