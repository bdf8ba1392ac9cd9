/*
 * Shows the ripple segments of the active trace in a grid and lets their cells be edited.
 * RefreshValues writes one row per segment below a header row, while CellEditor supplies the
 * editor for a column: a keypad for the stimulus and limit values, a switch for the type. The
 * segment and file methods forward to the trace or its ripple line. The editors keep no pointer to
 * the trace; they look up the ripple line and the selected segment again whenever they act.
 */
#include "dialogs/analysis/RippleEditUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TRippleEditFrm);

using namespace limit_dialogs;

namespace {

constexpr int kRippleFileKind = 8;

const char* const kHeaders[] = {"", "Begin Stimulus", "End Stimulus", "Ripple Limit", "Type"};

// Row numbers arrive here as double; the cast makes row 3 read "3", where std::to_string on the
// double would give "3.000000".
std::string NumberText(double v) { return std::to_string(static_cast<int>(v)); }

}  // namespace

TRippleEditFrm::TRippleEditFrm(QWidget* owner)
    : TLineTableFrm("TRippleEditFrm", owner,
                    {.Caption = "Edit Ripple Limit",
                     .ClearCaption = "Clear Ripple Table",
                     .SaveCaption = "Save Ripple Table",
                     .RestoreCaption = "Restore Ripple Table",
                     .FileKind = kRippleFileKind,
                     .What = "ripple table",
                     .ValueColumns = 3}) {
  Finish();
  Scroller->PlaceThumb();
}

// A type other than 0 and 1 shows as its number, so a stored 2 reads "2" instead of passing for
// OFF or ON.
std::string TRippleEditFrm::TypeText(int type) {
  switch (type) {
    case 0: return TLangModule::Translate("OFF");
    case 1: return TLangModule::Translate("ON");
    default: return std::to_string(type);
  }
}

void TRippleEditFrm::RefreshValues() {
  const TMeasurement* t = ActiveTrace();
  const TRippleLine* l = t ? t->RippleLine : nullptr;
  // With no trace or no ripple line this returns before t is dereferenced, and the grid is not
  // touched.
  if (!l) return;
  const int n = l->Count();
  const std::string su = t->GetStimulusUnit(), ru = t->GetResponseUnit();
  // The newline keeps the two units distinct within one string: "a" with "bc" cannot match "ab"
  // with "c".
  if (!BeginRefresh(t, n, su + '\n' + ru)) return;
  for (int c = 0; c < 5; ++c) sgList->SetCell(c, 0, TLangModule::Translate(kHeaders[c]));
  // The stimulus and response formatters refer to the local unit strings, so they must not be kept
  // beyond this call.
  const auto stimulus = [&su](double v) { return TableText(su, v); };
  const auto response = [&ru](double v) { return TableText(ru, v); };
  const auto type = [](double v) { return TypeText(static_cast<int>(v)); };
  for (int i = 0; i < n; ++i) {
    const RippleSegment& s = l->Segments[static_cast<size_t>(i)];
    const int row = i + 1;
    FCells.Put(0, row, row, NumberText);
    FCells.Put(1, row, s.BegArgument, stimulus);
    FCells.Put(2, row, s.EndArgument, stimulus);
    FCells.Put(3, row, s.RippleLimit, response);
    FCells.Put(4, row, s.RippleType, type);
  }
}

TCellEditor TRippleEditFrm::CellEditor(int col, int row) {
  (void)row;
  if (!ActiveTrace()) return {};
  // The closures address the segment of the current row of the trace
  // active when they run; a row that is gone is left alone.
  QPointer<TRippleEditFrm> self(this);
  // Stimulus values are typed as plain numbers in the stimulus unit.
  const auto keypad = [self](const char* caption, double (TRippleLine::*get)(int32_t) const,
                             void (TRippleLine::*set)(int32_t, double)) {
    // The closures copy self and the member pointers because they may run after CellEditor has
    // returned. When the dialog, the ripple line or the selection is gone, Get yields 0.0 and Set
    // changes nothing.
    return TCellEditor{.Kind = TCellEditor::Keypad,
                       .Value = {.Caption = caption,
                                 .ValueKind = 5,
                                 .Unit = 0,
                                 .Get = [self, get] {
                                   const TRippleLine* l = ActiveRippleLine();
                                   const int i = self ? self->SelectedSegment() : -1;
                                   return l && i >= 0 ? (l->*get)(i) : 0.0;
                                 },
                                 .Set = [self, set](double v) {
                                   TRippleLine* l = ActiveRippleLine();
                                   const int i = self ? self->SelectedSegment() : -1;
                                   if (l && i >= 0) (l->*set)(i, v);
                                 }}};
  };
  switch (col) {
    case 1: return keypad("Begin Stimulus", &TRippleLine::GetBegArgument, &TRippleLine::SetBegArgument);
    case 2: return keypad("End Stimulus", &TRippleLine::GetEndArgument, &TRippleLine::SetEndArgument);
    case 3: return keypad("Ripple Limit", &TRippleLine::GetRippleLimit, &TRippleLine::SetRippleLimit);
    case 4:
      // Tested and not tested in turn, at once (once per typed key too).
      return {.Kind = TCellEditor::Custom, .Run = [self] {
                TRippleLine* l = ActiveRippleLine();
                const int i = self ? self->SelectedSegment() : -1;
                // Type 0 becomes 1 and any other value becomes 0, so a stored 2 goes to 0 first
                // and to 1 on the next run.
                if (l && i >= 0) l->SetRippleType(i, l->GetRippleType(i) == 0 ? 1 : 0);
              }};
    default: return {};
  }
}

// The trace must have a ripple line: the pointer is dereferenced untested here and in the add,
// delete and clear methods below.
int TRippleEditFrm::SegmentCount(const TMeasurement& trace) const { return trace.RippleLine->Count(); }

void TRippleEditFrm::AddSegment(TMeasurement& trace, int i) { trace.RippleLine->AddSegment(i); }

void TRippleEditFrm::DeleteSegment(TMeasurement& trace, int i) { trace.RippleLine->DeleteSegment(i); }

void TRippleEditFrm::ClearSegments(TMeasurement& trace) {
  // One change for the whole table (the ripple line has no offsets).
  if (trace.RippleLine->Count() > 0) trace.RippleLine->Clear();
}

void TRippleEditFrm::SaveFile(const TMeasurement& trace, const std::string& path) { trace.SaveRippleFile(path); }

bool TRippleEditFrm::LoadFile(TMeasurement& trace, const std::string& path) { return trace.LoadRippleFile(path); }
