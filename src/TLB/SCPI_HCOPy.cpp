// The HCOPy subtree: the print options and the print of the screen image,
// and the trace recorder of the active channel window.
#include <cctype>
#include <string>
#include <utility>

#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "app/AppServices.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"

namespace ovra::tlb {

namespace {

void Abort(TCall&) {}
void ImageGet(TCall& c) { c.ReturnText(MainWindow().GetPrintImageMnemonic()); }
void ImagePut(TCall& c) {
  RequireOneOf(c.ValueText(), {"NORM", "INV"});
  MainWindow().SetPrintImageMnemonic(c.ValueText());
}
// A printer failure is the printing's own; the member adds no check.
void Immediate(TCall&) { MainWindow().PrintImage(); }
void PaintGet(TCall& c) { c.ReturnText(MainWindow().GetPrintColorMnemonic()); }
void PaintPut(TCall& c) {
  RequireOneOf(c.ValueText(), {"COL", "GRAY", "BW"});
  MainWindow().SetPrintColorMnemonic(c.ValueText());
}
void StampGet(TCall& c) { c.ReturnBool(MainWindow().PrintTime); }
void StampPut(TCall& c) { MainWindow().SetPrintTime(c.ValueBool()); }

// The recorder's settings: a put compares the whole text with each name of
// its row, letter case ignored; a text that matches none is refused (224)
// naming them.
bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

template <size_t N>
std::string NameOf(const char* const (&names)[N], int value) {
  return value >= 0 && value < static_cast<int>(N) ? names[value] : "";
}

template <size_t N>
void SetByName(const char* const (&names)[N], const std::string& text, int& field) {
  std::string list;
  for (size_t i = 0; i < N; ++i) {
    if (SameText(text, names[i])) {
      field = static_cast<int>(i);
      return;
    }
    list += (list.empty() ? "" : ", ") + std::string(names[i]);
  }
  OVRA_ABORT("Illegal parameter value: \"" + text + "\" is none of " + list, 224);
}

constexpr const char* kTypes[] = {"CSV", "S1P", "S2P"};
constexpr const char* kFormats[] = {"RI", "MA", "DB"};
constexpr const char* kUnits[] = {"HZ", "KHZ", "MHZ", "GHZ"};

// A recorder that switched itself off at a sweep has no call of the
// client's to fail: the first read of its state afterwards raises the
// reason (as the recorder's members fail: DISP_E_EXCEPTION, the reason as
// the description, the device-dependent error in the exception's code);
// the reads after it answer off.
void RecStateGet(TCall& c) {
  TRangeView& view = ActiveView();
  if (view.RecorderState) view.RecorderError.clear();  // switched on again since
  if (!view.RecorderError.empty()) OVRA_ABORT(std::exchange(view.RecorderError, std::string()), kDeviceError);
  c.ReturnBool(view.RecorderState);
}
// Switching, on or off, starts afresh: a reason not read yet is dropped.
void RecStatePut(TCall& c) {
  TRangeView& view = ActiveView();
  view.RecorderState = c.ValueBool();
  view.RecorderError.clear();
}
void RecTypeGet(TCall& c) { c.ReturnText(NameOf(kTypes, ActiveView().RecorderType)); }
void RecTypePut(TCall& c) { SetByName(kTypes, c.ValueText(), ActiveView().RecorderType); }
void RecFormatGet(TCall& c) { c.ReturnText(NameOf(kFormats, ActiveView().RecorderFormat)); }
void RecFormatPut(TCall& c) { SetByName(kFormats, c.ValueText(), ActiveView().RecorderFormat); }
void RecUnitGet(TCall& c) { c.ReturnText(NameOf(kUnits, ActiveView().RecorderUnit)); }
void RecUnitPut(TCall& c) { SetByName(kUnits, c.ValueText(), ActiveView().RecorderUnit); }

constexpr TMember kHcopy[] = {
    Method("ABORt", 201).Twin("HCOPy:ABORt").Bind(Abort),
    Prop("IMAGe", 202, TArg::Text).Twin("HCOPy:IMAGe").Bind(ImageGet, ImagePut),
    Method("IMMediate", 203).Twin("HCOPy[:IMMediate]").Bind(Immediate),
    Prop("PAINt", 204, TArg::Text).Twin("HCOPy:PAINt").Bind(PaintGet, PaintPut),
    Child("DATE", 205, "ISCPI_HCOPy_DATE"),
    Child("RECorder", 206, "ISCPI_HCOPy_RECorder"),
};

constexpr TMember kDate[] = {
    Prop("STAMp", 201, TArg::Bool).Twin("HCOPy:DATE:STAMp").Bind(StampGet, StampPut),
};

constexpr TMember kRecorder[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Bind(RecStateGet, RecStatePut),
    Prop("TYPE", 202, TArg::Text).DispEx().Bind(RecTypeGet, RecTypePut),
    Prop("FORMat", 203, TArg::Text).DispEx().Bind(RecFormatGet, RecFormatPut),
    Prop("UNIT", 204, TArg::Text).DispEx().Bind(RecUnitGet, RecUnitPut),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_HCOPy", kHcopy),
    Interface("ISCPI_HCOPy_DATE", kDate),
    Interface("ISCPI_HCOPy_RECorder", kRecorder, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeHCOPy = Subtree(kInterfaces);

}  // namespace ovra::tlb
