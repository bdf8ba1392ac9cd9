#include "dialogs/setup/AverageDialogUnit.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "dialogs/setup/StimulusTexts.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TAveragingFrm);

using namespace stimulus_texts;

namespace {
std::optional<std::string> Text(const std::string& s) { return CaptionPrefix() + s; }
}  // namespace

TAveragingFrm::TAveragingFrm(QWidget* owner) : TDialogFrame("TAveragingFrm", owner, TKeys::OkOnly) {
  SetCaption("Average");
  AddPickerRow("IFBW", "IFBW", {.FormClass = "TIFBWListFrm"}, [] {
    const TMultyRange* r = ActiveRange();
    return r ? Text(FrequencyText(r->CommonIFBW)) : std::nullopt;
  });
  // Each toggle restarts the averaging count through the range's setter.
  AddToggleRow(
      "Average", "Averaging",
      [] {
        const TMultyRange* r = ActiveRange();
        return r && r->AverageEnabled;
      },
      [](bool on) {
        if (TMultyRange* r = ActiveRange()) r->SetAverageEnabled(on);
      });
  // The range keeps the factor within 1..999.
  AddKeypadRow("AvFactor", "Averaging Factor",
               {.Caption = "Averaging Factor",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] {
                  const TMultyRange* r = ActiveRange();
                  return r ? static_cast<double>(r->AverageFactor) : 0.0;
                },
                .Set = [](double v) {
                  if (TMultyRange* r = ActiveRange()) r->SetAverageFactor(TruncToInt(v));
                }},
               [] {
                 const TMultyRange* r = ActiveRange();
                 return r ? Text(std::to_string(r->AverageFactor)) : std::nullopt;
               });
  AddToggleRow(
      "Smoothing", "Smoothing",
      [] {
        const TMeasurement* m = ActiveMeasurement();
        return m && m->Smoothing;
      },
      [](bool on) {
        if (TMeasurement* m = ActiveMeasurement()) m->SetSmoothing(on);
      });
  // The trace keeps the aperture within 0.01..20 percent.
  AddKeypadRow("SmAperture", "Smoothing Aperture",
               {.Caption = "Smoothing Aperture",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] {
                  const TMeasurement* m = ActiveMeasurement();
                  return m ? m->SmoAperture : 0.0;
                },
                .Set = [](double v) {
                  if (TMeasurement* m = ActiveMeasurement()) m->SetSmoAperture(v);
                }},
               [] {
                 const TMeasurement* m = ActiveMeasurement();
                 return m ? Text(GeneralText(m->SmoAperture) + " %") : std::nullopt;
               });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TAveragingFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("IFBW", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Average", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("AvFactor", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("Smoothing", GetDialogCellRect(5, w, 1, 1, 0));
  PlaceRow("SmAperture", GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

void TAveragingFrm::ForwardToCaption(QMouseEvent* event) {
  FForwarding = true;
  QMouseEvent copy(event->type(), TopPanel->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                   event->button(), event->buttons(), event->modifiers());
  QCoreApplication::sendEvent(TopPanel, &copy);
  FForwarding = false;
}

// Presses on a control (or passed on by one, as the caption's are) are not
// the background's.
void TAveragingFrm::mousePressEvent(QMouseEvent* event) {
  if (FForwarding || event->button() != Qt::LeftButton || childAt(event->position().toPoint())) return;
  FBackgroundHeld = true;
  ForwardToCaption(event);
}

void TAveragingFrm::mouseMoveEvent(QMouseEvent* event) {
  if (!FForwarding && FBackgroundHeld) ForwardToCaption(event);
}

void TAveragingFrm::mouseReleaseEvent(QMouseEvent* event) {
  if (FForwarding || !FBackgroundHeld) return;
  FBackgroundHeld = false;
  ForwardToCaption(event);
}
