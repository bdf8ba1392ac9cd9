// The MMEMory subtree: state, calibration, kit, limit, ripple, segment,
// Touchstone and CSV files, channel slots, copies, deletions and folders.
// Every member takes the step its text twin takes (RemoteFileSteps.h), so
// the client's names pass the same file-name rule and completion.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "core/FitText.h"
#include "trace/MeasureList.h"

namespace ovra::tlb {

namespace {

// The active trace and channel of the main window.
TMeasurement& ActiveTraceOfWindow() {
  TMeasurement* t = RemoteSteps::ActiveTrace(RemoteSteps::ActiveChannelIndex());
  if (!t) OVRA_ABORT("Channel index out of range", 201);
  return *t;
}

TMultyRange& ActiveRangeOfWindow() {
  TMultyRange* r = RemoteSteps::ChannelRange(RemoteSteps::ActiveChannelIndex());
  if (!r) OVRA_ABORT("Channel index out of range", 201);
  return *r;
}

// Runs a load for the automation call that asked. What it left out (a
// fixture network that is missing or holds no network) makes the call
// fail, the rest being loaded: 256 when a file is missing, else 200, as the
// text road queues it, with done ("The state is loaded") and the notes,
// joined with "; ", as the description. A load that raised part way raises
// its own error with the notes added to its description. No SCPI session
// hears of it.
template <typename Load>
void LoadRaisingNotes(const std::string& done, Load&& load) {
  TLoadNotes notes;
  try {
    load(notes);
  } catch (const EAbort& e) {
    if (notes.empty()) throw;
    throw EAbort(std::string(e.what()) + "; " + JoinReasons(notes, &TLoadNote::Text), e.ErrorNumber, e.File.c_str(),
                 e.Line);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    if (notes.empty()) throw;
    throw std::runtime_error(std::string(e.what()) + "; " + JoinReasons(notes, &TLoadNote::Text));
  }
  if (!notes.empty()) OVRA_ABORT(done + "; " + JoinReasons(notes, &TLoadNote::Text), LoadNotesNumber(notes));
}

void Copy(TCall& c) { RunRemoteStep(RemoteSteps::CopyFile, c.FileName(0), c.FileName(1)); }
void Delete(TCall& c) { RunRemoteStep(RemoteSteps::DeleteFile, c.FileName(0)); }
void MakeFolder(TCall& c) { RunRemoteStep(RemoteSteps::MakeFolder, c.ValueFileName()); }

// --- LOAD ------------------------------------------------------------------------------
void LoadState(TCall& c) {
  LoadRaisingNotes("The state is loaded",
                   [&](TLoadNotes& notes) { RunRemoteStep(RemoteSteps::LoadStateFile, c.ValueFileName(), notes); });
}
void LoadLimit(TCall& c) { RunRemoteStep(RemoteSteps::LoadLimitTable, ActiveTraceOfWindow(), c.ValueFileName()); }
void LoadRipple(TCall& c) { RunRemoteStep(RemoteSteps::LoadRippleTable, ActiveTraceOfWindow(), c.ValueFileName()); }
void LoadSegments(TCall& c) { RunRemoteStep(RemoteSteps::LoadSegmentTable, ActiveRangeOfWindow(), c.ValueFileName()); }
void LoadKit(TCall& c) { RunRemoteStep(RemoteSteps::ImportKit, c.Long(0), c.ValueFileName()); }
void LoadCalibration(TCall& c) { RunRemoteStep(RemoteSteps::LoadCalibrationFile, c.ValueFileName()); }
// The program keeps no power-loss tables: STORe's member is taken and
// changes nothing.
void Nothing(TCall&) {}
void RecallSlot(TCall& c) {
  const std::string letter = c.ValueText();
  LoadRaisingNotes("The channel state is recalled",
                   [&](TLoadNotes& notes) { RunRemoteStep(RemoteSteps::RecallChannelSlot, letter, notes); });
}
void LoadPair(TCall& c) {
  ActiveRangeOfWindow();
  RunRemoteStep(RemoteSteps::LoadTouchstonePair, c.ValueFileName());
}
// The trace was checked when the object was made; one the active channel
// no longer has stands for its first trace.
void LoadMemory(TCall& c) {
  TMeasureList* traces = RemoteSteps::ChannelTraces(RemoteSteps::ActiveChannelIndex());
  TMeasurement* t = traces ? traces->GetItem(c.Index(0)) : nullptr;
  if (!t) OVRA_ABORT("Trace index out of range", 202);
  RunRemoteStep(RemoteSteps::LoadMemoryTrace, *t, c.ValueFileName());
}

// As its text twin: the memory trace of trace Pt (1..traces) of the active
// channel.
void LoadPloss(TCall& c) {
  TMeasureList* traces = RemoteSteps::ChannelTraces(RemoteSteps::ActiveChannelIndex());
  const int32_t n = c.Long(0);
  if (!traces || n < 1 || n > traces->Count()) OVRA_ABORT("Trace index out of range", 202);
  RunRemoteStep(RemoteSteps::LoadMemoryTrace, *traces->GetItem(n - 1), c.ValueFileName());
}

// --- STORe -----------------------------------------------------------------------------
void StoreState(TCall& c) { RunRemoteStep(RemoteSteps::SaveStateFile, c.ValueFileName()); }
void SaveTypeGet(TCall& c) { c.ReturnText(MainWindow().GetSaveTypeMnemonic()); }
// Any text beginning with none of the four mnemonics raises 205.
void SaveTypePut(TCall& c) { MainWindow().SetSaveTypeMnemonic(c.ValueText()); }
void StoreImage(TCall& c) { RunRemoteStep(RemoteSteps::SaveScreenImageFile, c.ValueFileName()); }
void StoreLimit(TCall& c) { RunRemoteStep(RemoteSteps::SaveLimitTable, ActiveTraceOfWindow(), c.ValueFileName()); }
void StoreRipple(TCall& c) { RunRemoteStep(RemoteSteps::SaveRippleTable, ActiveTraceOfWindow(), c.ValueFileName()); }
void StoreSegments(TCall& c) { RunRemoteStep(RemoteSteps::SaveSegmentTable, ActiveRangeOfWindow(), c.ValueFileName()); }
void StoreCsv(TCall& c) { RunRemoteStep(RemoteSteps::SaveTraceCsv, ActiveTraceOfWindow(), c.ValueFileName()); }
void StoreKit(TCall& c) { RunRemoteStep(RemoteSteps::ExportKit, c.Long(0), c.ValueFileName()); }
void StoreCalibration(TCall& c) { RunRemoteStep(RemoteSteps::SaveCalibrationFile, c.ValueFileName()); }
void StoreSlot(TCall& c) { RunRemoteStep(RemoteSteps::StoreChannelSlot, c.ValueText()); }
void ClearSlots(TCall&) { RemoteSteps::ClearChannelSlots(); }

void StoreTouchstone(TCall& c) {
  ActiveRangeOfWindow();
  RunRemoteStep(RemoteSteps::SaveTouchstoneFile, c.ValueFileName());
}
// The format of another value reads empty (the text twin answers "RI").
void FormatGet(TCall& c) {
  const int32_t f = MainWindow().TouchFormat;
  c.ReturnText(f >= 0 && f <= 2 ? RemoteSteps::TouchstoneFormatText(f) : "");
}
// A text that names no format changes nothing and raises nothing.
void FormatPut(TCall& c) {
  const int32_t f = RemoteSteps::TouchstoneFormatCode(c.ValueText());
  if (f >= 0) MainWindow().SetTouchFormat(f);
}
void OnePortGet(TCall& c) { c.ReturnLong(MainWindow().SPort + 1); }
void OnePortPut(TCall& c) {
  MainWindow();
  std::string why;
  const int32_t status = RemoteSteps::SetTouchstoneOnePort(c.ValueLong(), &why);
  RaiseRemoteStep(status, why);
}
// The pair a two-port save writes; one it could not save raises why.
void TwoPortGet(TCall& c) {
  MainWindow();
  int32_t a = 0, b = 0;
  std::string why;
  RaiseRemoteStep(RemoteSteps::TouchstoneTwoPortPair(a, b, &why), why);
  c.ReturnDoubles({static_cast<double>(a), static_cast<double>(b)});
}
// Exactly two numbers (the text twin takes the first two of a longer list).
void TwoPortPut(TCall& c) {
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  if (values.size() != 2) OVRA_ABORT("Parameter error", 220);
  MainWindow();
  std::string why;
  const int32_t status = RemoteSteps::SetTouchstoneTwoPort(values[0], values[1], &why);
  RaiseRemoteStep(status, why);
}

constexpr TMember kMemory[] = {
    Child("LOAD", 201, "ISCPI_MMEMory_LOAD"),
    Child("STORe", 202, "ISCPI_MMEMory_STORe"),
    Method("COPY", 203).Arg("Src", TArg::Text).Arg("Dst", TArg::Text).Twin("MMEMory:COPY").Bind(Copy),
    Method("DELete", 204).Arg("File", TArg::Text).Twin("MMEMory:DELete").Bind(Delete),
    Put("MDIRectory", 205, TArg::Text).Twin("MMEMory:MDIRectory").Bind(MakeFolder),
};

constexpr TMember kLoad[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:LOAD[:STATe]").Bind(LoadState),
    Child("CHANnel", 202, "ISCPI_MMEMory_LOAD_CHANnel"),
    Put("LIMit", 203, TArg::Text).Twin("MMEMory:LOAD:LIMit").Bind(LoadLimit),
    Put("PLOSs", 204, TArg::Text).Arg("Pt", TArg::Long).Twin("MMEMory:LOAD:PLOSs#").Bind(LoadPloss),
    Put("RLIMit", 205, TArg::Text).Twin("MMEMory:LOAD:RLIMit").Bind(LoadRipple),
    Put("SEGMent", 206, TArg::Text).Twin("MMEMory:LOAD:SEGMent").Bind(LoadSegments),
    Put("CKIT", 207, TArg::Text).Arg("Ck", TArg::Long).Twin("MMEMory:LOAD:CKIT#").Bind(LoadKit),
    Put("CALibration", 208, TArg::Text).Bind(LoadCalibration),
    Child("SNP", 209, "ISCPI_MMEMory_LOAD_SNP").DispExGet(),
};

constexpr TMember kLoadChannel[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:LOAD:CHANnel[:STATe]").Bind(RecallSlot),
};

constexpr TMember kLoadSnp[] = {
    Child("TRACe", 201, "ISCPI_MMEMory_LOAD_SNP_TRACe")
        .Arg("Tr", TArg::Long)
        .Check(TCheck::TraceOfActiveChannel, 202, "Trace index out of range")
        .Into(0),
    Put("DATA", 202, TArg::Text).Bind(LoadPair),
};

constexpr TMember kLoadSnpTrace[] = {
    Put("MEMory", 201, TArg::Text).Twin("MMEMory:LOAD:PLOSs#").Bind(LoadMemory),
};

constexpr TMember kStore[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:STORe[:STATe]").Bind(StoreState),
    Prop("STYPe", 202, TArg::Text).Twin("MMEMory:STORe:STYPe").Bind(SaveTypeGet, SaveTypePut),
    Put("IMAGe", 203, TArg::Text).Twin("MMEMory:STORe:IMAGe").Bind(StoreImage),
    Child("CHANnel", 204, "ISCPI_MMEMory_STORe_CHANnel"),
    Put("LIMit", 205, TArg::Text).Twin("MMEMory:STORe:LIMit").Bind(StoreLimit),
    Put("RLIMit", 206, TArg::Text).Twin("MMEMory:STORe:RLIMit").Bind(StoreRipple),
    Put("SEGMent", 207, TArg::Text).Twin("MMEMory:STORe:SEGMent").Bind(StoreSegments),
    Put("FDATa", 208, TArg::Text).Twin("MMEMory:STORe:FDATa").Bind(StoreCsv),
    Child("SNP", 209, "ISCPI_MMEMory_STORe_SNP"),
    Put("CKIT", 210, TArg::Text).Arg("Ck", TArg::Long).Twin("MMEMory:STORe:CKIT#").Bind(StoreKit),
    Put("PLOSs", 211, TArg::Text).Arg("Pt", TArg::Long).Twin("MMEMory:STORe:PLOSs#").Bind(Nothing),
    Put("CALibration", 212, TArg::Text).DispExPut().Bind(StoreCalibration),
};

constexpr TMember kStoreChannel[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:STORe:CHANnel[:STATe]").Bind(StoreSlot),
    Method("CLEar", 202).Twin("MMEMory:STORe:CHANnel:CLEar").Bind(ClearSlots),
};

constexpr TMember kStoreSnp[] = {
    Put("DATA", 201, TArg::Text).Twin("MMEMory:STORe:SNP[:DATA]").Bind(StoreTouchstone),
    Prop("FORMat", 202, TArg::Text).Twin("MMEMory:STORe:SNP:FORMat").Bind(FormatGet, FormatPut),
    Child("TYPE", 203, "ISCPI_MMEMory_STORe_SNP_TYPE"),
};

constexpr TMember kStoreSnpType[] = {
    Prop("S1P", 201, TArg::Long).Twin("MMEMory:STORe:SNP:TYPE:S1P").Bind(OnePortGet, OnePortPut),
    Prop("S2P", 202, TArg::Variant).Twin("MMEMory:STORe:SNP:TYPE:S2P").Bind(TwoPortGet, TwoPortPut),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_MMEMory", kMemory),
    Interface("ISCPI_MMEMory_LOAD", kLoad),
    Interface("ISCPI_MMEMory_LOAD_CHANnel", kLoadChannel),
    Interface("ISCPI_MMEMory_LOAD_SNP", kLoadSnp, kClassCreatable),
    Interface("ISCPI_MMEMory_LOAD_SNP_TRACe", kLoadSnpTrace, kClassCreatable),
    Interface("ISCPI_MMEMory_STORe", kStore),
    Interface("ISCPI_MMEMory_STORe_CHANnel", kStoreChannel),
    Interface("ISCPI_MMEMory_STORe_SNP", kStoreSnp),
    Interface("ISCPI_MMEMory_STORe_SNP_TYPE", kStoreSnpType),
};

}  // namespace

extern const TSubtree SubtreeMMEMory = Subtree(kInterfaces);

}  // namespace ovra::tlb
