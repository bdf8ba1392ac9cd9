#include "dialogs/setup/AutoExtensionPortUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "dialogs/RepeatKeys.h"
#include "platform/qt/WindowWaits.h"
#include "trace/MarkersUnit.h"

OVRA_REGISTER_DIALOG(TAutoExtensionFrm);

using namespace ovra::platform;

namespace {

using TText = std::optional<std::string>;

constexpr int kUserSpan = 1;
constexpr int kActiveMarker = 2;

int Method() { return Calibrator ? Calibrator->AutoExtMethod : 0; }

TText FrequencyText(double mhz) {
  if (!Units) return std::nullopt;
  return CaptionPrefix() + Units->FormatValue(mhz * 1e6, Units->FrequencyUnits, 0);
}

}  // namespace

int TAutoExtensionFrm::RowCount(int method) { return method == kUserSpan ? 8 : 7; }

std::optional<std::string> TAutoExtensionFrm::MethodText(int method) {
  switch (method) {
    case 0: return CaptionPrefix() + TLangModule::Translate("Current Span");
    case kUserSpan: return CaptionPrefix() + TLangModule::Translate("User Span");
    case kActiveMarker: return CaptionPrefix() + TLangModule::Translate("Active Marker");
    default: return std::nullopt;
  }
}

bool TAutoExtensionFrm::MeasureEnabled() {
  if (Method() != kActiveMarker) return true;
  const TMarkerList* markers = MainFrm ? MainFrm->GetActiveMarkerList() : nullptr;
  return markers && markers->GetCount() > 0;
}

TAutoExtensionFrm::TAutoExtensionFrm(QWidget* owner)
    : TDialogFrame("TAutoExtensionFrm", owner, TKeys::WithCancel) {
  SetCaption("Auto Extension Port");
  AddRow("Method", "Method", [this] { pnMethodMouseDown(); }).Text = [] { return MethodText(Method()); };
  AddKeypadRow("Frequency1", "Frequency 1",
               {.Caption = "Frequency 1",
                .ValueKind = 0,
                .Unit = 1,  // MHz
                .Get = [] { return Calibrator ? Calibrator->AutoExtFrequency1 : 0.0; },
                .Set = [](double mhz) {
                  if (Calibrator) Calibrator->SetAutoExtFrequency1(mhz);
                }},
               [] { return Calibrator ? FrequencyText(Calibrator->AutoExtFrequency1) : std::nullopt; });
  AddKeypadRow("Frequency2", "Frequency 2",
               {.Caption = "Frequency 2",
                .ValueKind = 0,
                .Unit = 1,
                .Get = [] { return Calibrator ? Calibrator->AutoExtFrequency2 : 0.0; },
                .Set = [](double mhz) {
                  if (Calibrator) Calibrator->SetAutoExtFrequency2(mhz);
                }},
               [] { return Calibrator ? FrequencyText(Calibrator->AutoExtFrequency2) : std::nullopt; });
  AddToggleRow(
      "IncludeLoss", "Include Loss", [] { return Calibrator && Calibrator->AutoExtIncludeLoss; },
      [](bool on) {
        if (Calibrator) Calibrator->SetAutoExtIncludeLoss(on);
      });
  AddToggleRow(
      "AdjustMismatch", "Adjust Mismatch", [] { return Calibrator && Calibrator->AutoExtAdjustMismatch; },
      [](bool on) {
        if (Calibrator) Calibrator->SetAutoExtAdjustMismatch(on);
      });
  btOpen = MakeButton("btOpen", "", [this] { btOpenMouseDown(); });
  btOpen->SetCaption(CaptionPrefix() + TLangModule::Translate("Open"));
  btShort = MakeButton("btShort", "", [this] { btShortMouseDown(); });
  btShort->SetCaption(CaptionPrefix() + TLangModule::Translate("Short"));
  pnOpen = MakeIndicator(this, "pnOpen");
  pnShort = MakeIndicator(this, "pnShort");
  btCancel = MakeButton("btCancel", "Cancel", [this] { btCancelMouseDown(); });
  btApply = MakeButton("btApply", "Apply", [this] { btApplyMouseDown(); });
  MakeEscapeButton();
  SetModalOnly(true);
  Finish();
}

bool TAutoExtensionFrm::FormKeyDown(int key, const QString& text) {
  // Enter cancels too: in this dialog no key applies.
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3)) || key == Qt::Key_Escape ||
                         key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!cancelKey) return false;
  btCancelMouseDown();
  return true;
}

void TAutoExtensionFrm::RefreshValues() {
  const bool enabled = MeasureEnabled();
  btOpen->setEnabled(enabled);
  btShort->setEnabled(enabled);
  SetIndicator(pnOpen, Calibrator && Calibrator->IsAutoExtOpenMeasured());
  SetIndicator(pnShort, Calibrator && Calibrator->IsAutoExtShortMeasured());
}

void TAutoExtensionFrm::LayoutControls() {
  const int method = Method();
  const int w = DialogWidth();
  const int n = RowCount(method);
  SizeRows(w, n);
  PlaceCaption(w);
  PlaceRow("Method", GetDialogCellRect(2, w, 1, 1, 0));
  int row = 3;
  if (method == kUserSpan) {
    PlaceRow("Frequency1", GetDialogCellRect(row, w, 1, 2, 0));
    PlaceRow("Frequency2", GetDialogCellRect(row, w, 2, 2, 0));
    ++row;
  } else {
    PlaceRow("Frequency1", TRect{});
    PlaceRow("Frequency2", TRect{});
  }
  PlaceRow("IncludeLoss", GetDialogCellRect(row++, w, 1, 1, 0));
  PlaceRow("AdjustMismatch", GetDialogCellRect(row++, w, 1, 1, 0));
  auto place = [&](TSoftButton* b, TPanel* square, int r) {
    SetBounds(b, GetDialogCellRect(r, w, 1, 1, 0));
    SetBounds(square, IndicatorRect(r, w, 1, 1));
    // The square lies over its button.
    square->raise();
  };
  place(btOpen, pnOpen, row++);
  place(btShort, pnShort, row++);
  SetBounds(btCancel, GetDialogCellRect(row, w, 1, 2, 0));
  SetBounds(btApply, GetDialogCellRect(row, w, 2, 2, 0));
}

void TAutoExtensionFrm::pnMethodMouseDown() {
  QPointer<TAutoExtensionFrm> self(this);
  int method = Method();
  TDialogRequest request;
  request.FormClass = "TMethodListFrm";
  request.Value = &method;
  // A new method discards the held sweeps (the model's setter does).
  if (OpenChild(request) == mrOk && Calibrator) Calibrator->SetAutoExtMethod(method);
  if (!self) return;
  // The frequency row comes and goes with User Span.
  LayoutControls();
  Refresh();
  update();
}

void TAutoExtensionFrm::Measure(bool open) {
  // A disabled-looking key does not measure.
  TSoftButton* key = open ? btOpen : btShort;
  if (!key->isEnabled() || !Calibrator) return;
  // A wait like every other (platform/qt/WindowWaits.h).
  RunWindowWork([self = QPointer<TAutoExtensionFrm>(this), open] {
    if (!Calibrator) return;
    if (open)
      Calibrator->MeasureAutoExtOpen();
    else
      Calibrator->MeasureAutoExtShort();
    if (self) self->Refresh();
  });
}

void TAutoExtensionFrm::btOpenMouseDown() { Measure(true); }
void TAutoExtensionFrm::btShortMouseDown() { Measure(false); }

void TAutoExtensionFrm::btApplyMouseDown() {
  if (!Calibrator) return;
  // Without a held sweep nothing happens and the dialog stays.
  if (!Calibrator->IsAutoExtOpenMeasured() && !Calibrator->IsAutoExtShortMeasured()) return;
  Calibrator->ApplyAutoExtension();
  // The module keeps its sweeps when it could not compute (the active
  // marker gone, a port it cannot extend): the dialog stays open then.
  if (Calibrator->IsAutoExtOpenMeasured() || Calibrator->IsAutoExtShortMeasured()) {
    Refresh();
    return;
  }
  Close(mrOk);
}

void TAutoExtensionFrm::btCancelMouseDown() {
  if (Calibrator) Calibrator->ClearAutoExtData();
  Close(mrCancel);
}
