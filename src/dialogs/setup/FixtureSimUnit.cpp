#include "dialogs/setup/FixtureSimUnit.h"

#include <QPointer>

#include <exception>
#include <optional>

#include "SCPI/RemoteChannelSteps.h"
#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/setup/StimulusTexts.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TFixtureSimFrm);

using namespace ovra::platform;
using stimulus_texts::ActiveMeasurement;
using stimulus_texts::ActiveRange;

namespace {

constexpr int kFixtureFileKind = 12;

// A per-port flag of the active channel (OFF without a channel).
std::function<bool()> PortFlag(bool (TMultyRange::*get)(int32_t) const) {
  return [get] {
    const TMultyRange* r = ActiveRange();
    return r && (r->*get)(TFixtureSimFrm::Port());
  };
}

// A switch the channel refuses (no network loaded on the port) says the
// channel's reason and stays off.
std::function<void(bool)> SetPortFlag(std::string (TMultyRange::*set)(int32_t, bool)) {
  return [set](bool on) {
    if (TMultyRange* r = ActiveRange()) SayReason((r->*set)(TFixtureSimFrm::Port(), on));
  };
}

std::function<std::optional<std::string>()> FileText(std::string (TMultyRange::*get)(int32_t) const) {
  return [get]() -> std::optional<std::string> {
    const TMultyRange* r = ActiveRange();
    return CaptionPrefix() + NetworkFileText(r ? (r->*get)(TFixtureSimFrm::Port()) : std::string());
  };
}

}  // namespace

std::string NetworkFileText(const std::string& fileName) {
  const std::string name = ExtractFileName(fileName);
  return name.empty() ? std::string("-") : name;
}

int TFixtureSimFrm::Port() {
  const TMeasurement* t = ActiveMeasurement();
  return t ? t->SPort : -1;
}

TFixtureSimFrm::TFixtureSimFrm(QWidget* owner) : TDialogFrame("TFixtureSimFrm", owner, TKeys::OkOnly) {
  SetCaption("Fixture Simulator");
  AddToggleRow(
      "PortZConversion", "Port ZConversion",
      [] {
        const TMultyRange* r = ActiveRange();
        return r && r->ZConvEnabled;
      },
      [](bool on) {
        if (TMultyRange* r = ActiveRange()) r->SetZConversionEnabled(on);
      });
  // The model keeps the impedance within 0.001..10000 ohm.
  AddKeypadRow(
      "PortZ0", "Port Z0",
      {.Caption = "Port Z0",
       .ValueKind = 5,
       .Unit = 0,
       .Get = [] {
         const TMultyRange* r = ActiveRange();
         return r ? r->GetPortZ0(Port()) : 0.0;
       },
       .Set = [](double ohm) {
         if (TMultyRange* r = ActiveRange()) r->SetPortZ0(Port(), ohm);
       }},
      []() -> std::optional<std::string> {
        const TMultyRange* r = ActiveRange();
        const double z0 = r ? r->GetPortZ0(Port()) : 0.0;
        return CaptionPrefix() + stimulus_texts::GeneralText(z0) + " " + TLangModule::Translate("Ohm");
      });
  // The channel switches a network on only while it holds data, and says
  // so otherwise.
  AddToggleRow("DeEmbedding", "De-Embedding", PortFlag(&TMultyRange::GetDeembedEnabled),
               SetPortFlag(&TMultyRange::SetDeembedEnabled));
  AddRow("DESparam", "S-parameters File", [this] { ChooseNetworkFile(false); }).Text =
      FileText(&TMultyRange::GetDeembedFile);
  AddToggleRow("Embedding", "Embedding", PortFlag(&TMultyRange::GetEmbedEnabled),
               SetPortFlag(&TMultyRange::SetEmbedEnabled));
  AddRow("ESparam", "S-parameters File", [this] { ChooseNetworkFile(true); }).Text =
      FileText(&TMultyRange::GetEmbedFile);
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TFixtureSimFrm::ChooseNetworkFile(bool embedding) {
  std::string name;
  if (const TMultyRange* r = ActiveRange()) name = embedding ? r->GetEmbedFile(Port()) : r->GetDeembedFile(Port());
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = TLangModule::Translate("Load Touchstone File");
  request.Text = &name;
  request.FileKind = kFixtureFileKind;
  QPointer<TFixtureSimFrm> self(this);
  if (OpenChild(request) != mrOk || name.empty() || !self) return;
  // The extension first, so that the file tested is the file read.
  if (ExtractFileExt(name).empty()) name += ".s2p";
  const std::string shown = ExtractFileName(name);
  if (!FileExists(name)) {
    MessageBoxes().ShowMessage("File \"" + shown + "\" not found", "");
    return;
  }
  // The channel and port as they are now, after the chooser.
  TMultyRange* r = ActiveRange();
  if (!r) return;
  try {
    // A file that gives no network says why: the reader's reason names the
    // line that does not read.
    std::string why;
    if (RemoteSteps::LoadFixtureNetworkFile(*r, Port(), embedding, name, {}, &why) != 0)
      MessageBoxes().ShowMessage("Unable to read the network file \"" + shown + "\": " + why, "");
  } catch (const std::exception& e) {
    // The model's read error; the rows show what it then holds.
    MessageBoxes().ShowMessage("Unable to read the network file \"" + shown + "\": " + e.what(), "");
  }
  if (self) Refresh();
}

void TFixtureSimFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 8);
  PlaceCaption(w);
  const char* rows[] = {"PortZConversion", "PortZ0", "DeEmbedding", "DESparam", "Embedding", "ESparam"};
  for (int i = 0; i < 6; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}
