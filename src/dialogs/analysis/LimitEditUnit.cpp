#include "dialogs/analysis/LimitEditUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TLimitEditFrm);

using namespace limit_dialogs;

namespace {

constexpr int kLimitFileKind = 7;

const char* const kHeaders[] = {"", "Begin Stimulus", "End Stimulus", "Begin Response", "End Response", "Type"};

std::string NumberText(double v) { return std::to_string(static_cast<int>(v)); }

}  // namespace

TLimitEditFrm::TLimitEditFrm(QWidget* owner)
    : TLineTableFrm("TLimitEditFrm", owner,
                    {.Caption = "Edit Limit Line",
                     .ClearCaption = "Clear Limit Table",
                     .SaveCaption = "Save Limit Table",
                     .RestoreCaption = "Restore Limit Table",
                     .FileKind = kLimitFileKind,
                     .What = "limit table",
                     .ValueColumns = 4}) {
  Finish();
  Scroller->PlaceThumb();
}

std::string TLimitEditFrm::TypeText(int type) {
  switch (type) {
    case 0: return TLangModule::Translate("OFF");
    case 1: return TLangModule::Translate("Min");
    case 2: return TLangModule::Translate("Max");
    default: return std::to_string(type);
  }
}

void TLimitEditFrm::RefreshValues() {
  const TMeasurement* t = ActiveTrace();
  const TLimitLine* l = t ? t->LimitLine : nullptr;
  if (!l) return;
  const int n = l->Count();
  const std::string su = t->GetStimulusUnit(), ru = t->GetResponseUnit();
  if (!BeginRefresh(t, n, su + '\n' + ru)) return;
  for (int c = 0; c < 6; ++c) sgList->SetCell(c, 0, TLangModule::Translate(kHeaders[c]));
  const auto stimulus = [&su](double v) { return TableText(su, v); };
  const auto response = [&ru](double v) { return TableText(ru, v); };
  const auto type = [](double v) { return TypeText(static_cast<int>(v)); };
  for (int i = 0; i < n; ++i) {
    const LimitSegment& s = l->Segments[static_cast<size_t>(i)];
    const int row = i + 1;
    FCells.Put(0, row, row, NumberText);
    FCells.Put(1, row, s.BegArgument, stimulus);
    FCells.Put(2, row, s.EndArgument, stimulus);
    FCells.Put(3, row, s.BegValue, response);
    FCells.Put(4, row, s.EndValue, response);
    FCells.Put(5, row, s.LimitType, type);
  }
}

TCellEditor TLimitEditFrm::CellEditor(int col, int row) {
  (void)row;
  const TMeasurement* t = ActiveTrace();
  if (!t) return {};
  // The closures address the segment of the current row of the trace
  // active when they run: the table may change while the keypad or the
  // picker is open (a remote command, another trace made active), and a
  // row that is gone is left alone.
  QPointer<TLimitEditFrm> self(this);
  const auto keypad = [self](const char* caption, TAxisKeys keys, double (TLimitLine::*get)(int32_t) const,
                             void (TLimitLine::*set)(int32_t, double)) {
    return TCellEditor{.Kind = TCellEditor::Keypad,
                       .Value = {.Caption = caption,
                                 .ValueKind = keys.ValueKind,
                                 .Unit = keys.Unit,
                                 .Get = [self, get] {
                                   const TLimitLine* l = ActiveLimitLine();
                                   const int i = self ? self->SelectedSegment() : -1;
                                   return l && i >= 0 ? (l->*get)(i) : 0.0;
                                 },
                                 .Set = [self, set](double v) {
                                   TLimitLine* l = ActiveLimitLine();
                                   const int i = self ? self->SelectedSegment() : -1;
                                   if (l && i >= 0) (l->*set)(i, v);
                                 }}};
  };
  const TAxisKeys plain{5, 0};
  switch (col) {
    case 1: return keypad("Begin Stimulus", StimulusKeys(*t), &TLimitLine::GetBegArgument, &TLimitLine::SetBegArgument);
    case 2: return keypad("End Stimulus", StimulusKeys(*t), &TLimitLine::GetEndArgument, &TLimitLine::SetEndArgument);
    case 3: return keypad("Begin Response", plain, &TLimitLine::GetBegValue, &TLimitLine::SetBegValue);
    case 4: return keypad("End Response", plain, &TLimitLine::GetEndValue, &TLimitLine::SetEndValue);
    case 5:
      return {.Kind = TCellEditor::Custom, .Run = [self] {
                if (!self) return;
                const TLimitLine* l = ActiveLimitLine();
                const int i = self->SelectedSegment();
                if (!l || i < 0) return;
                // The picker runs while the editor hides; its choice goes to
                // the segment of the current row once it closes with Ok.
                self->PickValue("TLimitListFrm", l->GetLimitType(i), [self](int choice) {
                  TLimitLine* l = ActiveLimitLine();
                  const int i = self ? self->SelectedSegment() : -1;
                  if (l && i >= 0) l->SetLimitType(i, choice);
                });
              }};
    default: return {};
  }
}

int TLimitEditFrm::SegmentCount(const TMeasurement& trace) const { return trace.LimitLine->Count(); }

void TLimitEditFrm::AddSegment(TMeasurement& trace, int i) { trace.LimitLine->AddSegment(i); }

void TLimitEditFrm::DeleteSegment(TMeasurement& trace, int i) { trace.LimitLine->DeleteSegment(i); }

void TLimitEditFrm::ClearSegments(TMeasurement& trace) {
  TLimitLine& l = *trace.LimitLine;
  if (l.Count() == 0) return;
  // One change for the whole table (deleting 16001 segments one by one
  // would test and refresh 16001 times); the offsets stay as they were.
  const double argument = l.RelativeArgument, value = l.RelativeValue;
  l.Clear();
  l.SetRelativeArgument(argument);
  l.SetRelativeValue(value);
}

void TLimitEditFrm::SaveFile(const TMeasurement& trace, const std::string& path) { trace.SaveLimitFile(path); }

bool TLimitEditFrm::LoadFile(TMeasurement& trace, const std::string& path) { return trace.LoadLimitFile(path); }
