#include "dialogs/setup/StimulusDialogUnit.h"

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/StimulusTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TStimulusFrm);

using namespace stimulus_texts;

namespace {

std::optional<std::string> Text(const std::string& s) { return CaptionPrefix() + s; }

// A frequency row of the keypad: the getter and setter in MHz, on the
// channel active when they run.
TKeypadValue FrequencyValue(const char* caption, double (*get)(const TMultyRange&),
                            void (*set)(TMultyRange&, double)) {
  return {.Caption = caption,
          .ValueKind = 0,
          .Unit = 1,  // MHz
          .Get = [get] {
            const TMultyRange* r = ActiveRange();
            return r ? get(*r) : 0.0;
          },
          .Set = [set](double mhz) {
            if (TMultyRange* r = ActiveRange()) set(*r, mhz);
          }};
}

// A frequency text of the active channel (MHz in the model, Hz shown).
std::function<std::optional<std::string>()> FrequencyRowText(double (*get)(const TMultyRange&)) {
  return [get]() -> std::optional<std::string> {
    const TMultyRange* r = ActiveRange();
    if (!r) return std::nullopt;
    return Text(FrequencyText(get(*r) * 1e6));
  };
}

std::string PowerRatedText(double dbm, double high, double low) {
  std::string text = PowerText(dbm);
  if (dbm > high || dbm < low) text += TLangModule::Translate(", typ.");
  return text;
}

}  // namespace

std::string TStimulusFrm::PowerRowText(bool rfOff, int modelIndex, double dbm, bool lowPower) {
  if (rfOff) return TLangModule::Translate("RF Off");
  switch (modelIndex) {
    case 2: return TLangModule::Translate("Rated");
    case 6:
    case 7: return PowerRatedText(dbm, -3.0, -35.0);
    case 8:
    case 9: return PowerRatedText(dbm, 3.0, -15.0);
    default: return TLangModule::Translate(lowPower ? "Low" : "High");
  }
}

TStimulusFrm::TStimulusFrm(QWidget* owner) : TDialogFrame("TStimulusFrm", owner, TKeys::OkOnly) {
  SetCaption("Stimulus");
  auto start = [](const TMultyRange& r) { return r.MinFrequency; };
  auto stop = [](const TMultyRange& r) { return r.MaxFrequency; };
  auto center = [](const TMultyRange& r) { return r.GetCenterFrequency(); };
  auto span = [](const TMultyRange& r) { return r.GetSpan(); };
  // The keypad hands MHz and ms to the setters unchanged; the range clamps
  // them to the analyzer's limits.
  AddKeypadRow("Start", "Start",
               FrequencyValue("Start", start, [](TMultyRange& r, double f) { r.SetStartFrequency(f); }),
               FrequencyRowText(start));
  AddKeypadRow("Center", "Center",
               FrequencyValue("Center", center, [](TMultyRange& r, double f) { r.SetCenterFrequency(f); }),
               FrequencyRowText(center));
  AddKeypadRow("Stop", "Stop", FrequencyValue("Stop", stop, [](TMultyRange& r, double f) { r.SetStopFrequency(f); }),
               FrequencyRowText(stop));
  AddKeypadRow("Span", "Span", FrequencyValue("Span", span, [](TMultyRange& r, double f) { r.SetSpan(f); }),
               FrequencyRowText(span));
  AddPickerRow("Points", "Points", {.FormClass = "TPointsListFrm"}, []() -> std::optional<std::string> {
    const TMultyRange* r = ActiveRange();
    if (!r) return std::nullopt;
    return Text(std::to_string(r->NPoints));
  });
  AddKeypadRow("MeasureDelay", "Measure Delay",
               {.Caption = "Measure Delay",
                .ValueKind = 1,
                .Unit = 1,  // ms
                .Get = [] {
                  const TMultyRange* r = ActiveRange();
                  return r ? r->CommonDelay : 0.0;
                },
                .Set = [](double ms) {
                  if (TMultyRange* r = ActiveRange()) r->SetCommonDelay(ms);
                }},
               []() -> std::optional<std::string> {
                 const TMultyRange* r = ActiveRange();
                 if (!r) return std::nullopt;
                 return Text(GeneralText(r->CommonDelay) + CaptionPrefix() + TLangModule::Translate("ms"));
               });
  AddPickerRow("IFBW", "IFBW", {.FormClass = "TIFBWListFrm"}, []() -> std::optional<std::string> {
    const TMultyRange* r = ActiveRange();
    if (!r) return std::nullopt;
    return Text(FrequencyText(r->CommonIFBW));
  });
  AddPickerRow("Power", "Power", {.FormClass = "TPowerModeListFrm"}, []() -> std::optional<std::string> {
    const TMultyRange* r = ActiveRange();
    if (!r) return std::nullopt;
    const TScanner* s = Scanner();
    return Text(PowerRowText(s && s->GetRFOff(), ModelIndex(), r->OutputPower, s && s->GetLowPower()));
  });
  // The sweep type text is written with the button's state (RefreshValues).
  AddPickerRow("SweepType", "Sweep Type", {.FormClass = "TSweepTypeListFrm"});
  btSegmentTable = MakeButton("btSegmentTable", "Segment Table", [this] { btSegmentTableMouseDown(); });
  // Until a sweep type enables it (a list or power sweep leaves it so).
  btSegmentTable->setEnabled(false);
  MakeOk();
  MakeEscapeButton();
  // Shown only modally: deactivation does not close it.
  SetModalOnly(true);
  Finish();
}

void TStimulusFrm::RefreshValues() {
  const TMultyRange* r = ActiveRange();
  if (!r) return;
  const char* type = nullptr;
  switch (r->SweepMode) {
    case 0: type = "Lin Freq"; break;
    case 1: type = "Log Freq"; break;
    case 4: type = "Segment"; break;
    // A list, fixed-frequency or power sweep leaves text and button.
    default: return;
  }
  Row("SweepType")->Value->SetCaption(CaptionPrefix() + TLangModule::Translate(type));
  btSegmentTable->setEnabled(r->SweepMode == 4);
}

void TStimulusFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("Start", GetDialogCellRect(2, w, 1, 2, 0));
  PlaceRow("Center", GetDialogCellRect(2, w, 2, 2, 0));
  PlaceRow("Stop", GetDialogCellRect(3, w, 1, 2, 0));
  PlaceRow("Span", GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("Points", GetDialogCellRect(4, w, 1, 2, 0));
  PlaceRow("MeasureDelay", GetDialogCellRect(4, w, 2, 2, 0));
  PlaceRow("IFBW", GetDialogCellRect(5, w, 1, 1, 0));
  PlaceRow("Power", GetDialogCellRect(6, w, 1, 1, 0));
  PlaceRow("SweepType", GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btSegmentTable, GetDialogCellRect(8, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 1, 1, 0));
}

void TStimulusFrm::btSegmentTableMouseDown() {
  if (!btSegmentTable->isEnabled()) return;
  OpenChild({.FormClass = "TSegmentListFrm"});
}
