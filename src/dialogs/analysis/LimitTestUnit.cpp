#include "dialogs/analysis/LimitTestUnit.h"

#include "app/DialogFactory.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/LimitDialogSupport.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TLimitTestFrm);

using namespace limit_dialogs;

TLimitTestFrm::TLimitTestFrm(QWidget* owner) : TDialogFrame("TLimitTestFrm", owner, TKeys::OkOnly) {
  SetCaption("Limit Test");
  AddTraceToggle(*this, "LimitTestState", "Limit Test", &TMeasurement::LimitTest, &TMeasurement::SetLimitTest);
  AddTraceToggle(*this, "LimitLine", "Limit Line", &TMeasurement::ShowLimit, &TMeasurement::SetShowLimit);
  AddTraceToggle(*this, "FailSign", "Fail Sign", &TMeasurement::ShowFailSign, &TMeasurement::SetShowFailSign);
  // The offsets are typed as plain numbers in the axes' units.
  AddKeypadRow(
      "StimulusOffset", "Stimulus Offset",
      {.Caption = "Stimulus Offset",
       .ValueKind = 5,
       .Unit = 0,
       .Get = [] {
         const TLimitLine* l = ActiveLimitLine();
         return l ? l->RelativeArgument : 0.0;
       },
       .Set = [](double v) {
         if (TLimitLine* l = ActiveLimitLine()) l->SetRelativeArgument(v);
       }},
      []() -> std::optional<std::string> {
        const TMeasurement* t = ActiveTrace();
        if (!t) return std::nullopt;
        const int digits = ViewProperties ? ViewProperties->ArgumentDigits : 8;
        return FormatValueWithUnit(digits, t->GetStimulusUnit(), t->LimitLine->RelativeArgument);
      });
  AddKeypadRow(
      "ResponseOffset", "Response Offset",
      {.Caption = "Response Offset",
       .ValueKind = 5,
       .Unit = 0,
       .Get = [] {
         const TLimitLine* l = ActiveLimitLine();
         return l ? l->RelativeValue : 0.0;
       },
       .Set = [](double v) {
         if (TLimitLine* l = ActiveLimitLine()) l->SetRelativeValue(v);
       }},
      []() -> std::optional<std::string> {
        const TMeasurement* t = ActiveTrace();
        if (!t) return std::nullopt;
        const int digits = ViewProperties ? ViewProperties->ValueDigits : 5;
        return FormatValueWithUnit(digits, t->GetResponseUnit(), t->LimitLine->RelativeValue);
      });
  btEditLimitLine = MakeButton("btEditLimitLine", "Edit Limit Line", [this] { btEditLimitLineMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TLimitTestFrm::btEditLimitLineMouseDown() {
  QPointer<TLimitTestFrm> self(this);
  ovra::platform::RunHidden(this, [] {
    TDialogRequest request;
    request.FormClass = "TLimitEditFrm";
    TDialogFactory::Instance().Open(request);
  });
  if (self) BringToFront();
}

void TLimitTestFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 8);
  PlaceCaption(w);
  const char* rows[] = {"LimitTestState", "LimitLine", "FailSign", "StimulusOffset", "ResponseOffset"};
  for (int i = 0; i < 5; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btEditLimitLine, GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}
