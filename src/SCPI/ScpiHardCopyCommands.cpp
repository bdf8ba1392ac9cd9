// The HCOPy commands: the print options of the main window and the print
// of the screen image. Without a main window the settings do nothing and
// the queries answer the window's initial options.
#include "SCPI/ScpiHandlers.h"
#include "SCPI/ScpiParameters.h"
#include "app/MainForm.h"

namespace {

bool Fail(TDeviceFunctions& s, int32_t status) {
  s.HandlerStatus = status;
  if (status) s.ReportHandlerError();
  return status != 0;
}

}  // namespace

namespace ScpiHandlers {

void HardCopy(TDeviceFunctions&, const TScpiCommand&) {
  // A printer failure is the printing's own; the command adds no check.
  if (MainFrm) MainFrm->PrintImage();
}

void HardCopyAbort(TDeviceFunctions&, const TScpiCommand&) {}

void HardCopyDateStamp(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (MainFrm) MainFrm->SetPrintTime(on);
}

void HardCopyDateStampQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyBoolean(MainFrm ? MainFrm->PrintTime : true);
}

void HardCopyImage(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kNames[] = {"NORMal", "INVert"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (MainFrm && index >= 0 && index <= 1) MainFrm->SetPrintImageMnemonic(kNames[index]);
}

void HardCopyImageQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyString(MainFrm ? MainFrm->GetPrintImageMnemonic() : std::string("INV"));
}

void HardCopyPaint(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kNames[] = {"COLor", "GRAY", "BW"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (MainFrm && index >= 0 && index <= 2) MainFrm->SetPrintColorMnemonic(kNames[index]);
}

void HardCopyPaintQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyString(MainFrm ? MainFrm->GetPrintColorMnemonic() : std::string("COL"));
}

}  // namespace ScpiHandlers
