/*
 * Turns a call on the calibration members into a step on one channel's calibration store, and a
 * refused step into an error for the client. To select a method, ChannelCalibr finds the store,
 * the value is read and its port numbers become indexes, then SelectCollectMethod applies them. A
 * refusal on the way raises, so that last step runs only with ports that passed.
 */
#include "TLB/CalibrationMembers.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "core/NoData.h"

namespace ovra::tlb {

using namespace ovra::automation;

TCalibr& ChannelCalibr(const TCall& call) {
  const int32_t ch = call.Channel();
  // The range test comes first, so a channel outside 0..15 is never looked up and ends in the same
  // 201 as an absent store.
  TCalibr* c = ch >= 0 && ch <= 15 ? RemoteSteps::ChannelCalibr(ch) : nullptr;
  if (!c) OVRA_ABORT("Channel index out of range", 201);
  return *c;
}

TECal& Module() {
  TECal* m = RemoteSteps::CalibrationModule();
  if (!m) OVRA_ABORT("Execution error", 200);
  return *m;
}

void RaiseCalibrationStep(int32_t code, const std::string& why) {
  // No case needs a break, because OVRA_ABORT leaves by raising. Code 208 with an empty reason
  // goes out as "Execution error", 200.
  switch (code) {
    case 0: return;
    case 114: OVRA_ABORT(why.empty() ? "Header suffix out of range" : why, 114);
    case 220: OVRA_ABORT(why.empty() ? "Parameter error" : why, 220);
    case 222: OVRA_ABORT(why.empty() ? "Data out of range" : why, 222);
    default: OVRA_ABORT(why.empty() ? "Execution error" : why, 200);
  }
}

void SaveCollectionOf(const TCall& call, bool fromTerms) {
  std::string message;
  TCalibr& store = ChannelCalibr(call);
  const int32_t code = fromTerms ? RemoteSteps::SaveCoefficients(store, ChannelRange(call), message)
                                 : RemoteSteps::SaveCollection(store, message);
  if (code)
    OVRA_ABORT(message.empty() ? "Execution error" : message, code);
}

void ReadPortPair(const TVariant& value, int64_t& receiver, int64_t& source) {
  const TVariant local = value.Dereferenced();
  const TSafeArray* a = local.IsArray() ? local.RawArray() : nullptr;
  if (!a || a->Dims() != 1 || a->ElementCount() != 2) OVRA_ABORT("Parameter error", 220);
  int32_t n[2] = {0, 0};
  for (size_t i = 0; i < 2; ++i) {
    const TVariant e = a->ElementAt(i);
    if (Failed(VariantToLong(e, n[i])))
      throw std::runtime_error("Could not convert a value of type " + VarTypeName(e.Type()) + " to type Long");
  }
  // Assigned only after both elements have converted, so a failure leaves the caller's variables
  // as they were.
  receiver = n[0];
  source = n[1];
}

void ReadTwoPortIndexes(const TVariant& value, int32_t& receiver, int32_t& source) {
  std::vector<double> v;
  VariantToDoubleVector(value, v);
  if (v.size() != 2) OVRA_ABORT("Parameter error", 220);
  int32_t out[2] = {0, 0};
  for (size_t i = 0; i < 2; ++i) {
    // Far outside the ports or not a number: an index no port has.
    const double x = std::trunc(v[i] - 1.0);
    // The size test must precede the cast, since converting a double that int32_t cannot hold is
    // undefined. An element of 2.9 gives index 1, and 0 gives -1.
    out[i] = IsFinite(x) && std::fabs(x) < 1e6 ? static_cast<int32_t>(x) : -1;
  }
  receiver = out[0];
  source = out[1];
}

int32_t PortIndexOf(int64_t number) {
  int32_t index = 0;
  std::string why;
  // The reason is taken by reference, so the text PortFromNumber writes is seen whichever argument
  // is evaluated first.
  RaiseCalibrationStep(RemoteSteps::PortFromNumber(number, index, &why), why);
  return index;
}

void SelectMethodOnePort(TCall& call, RemoteSteps::TMethodSelection what) {
  TCalibr& store = ChannelCalibr(call);
  const int32_t p = PortIndexOf(call.ValueLong());
  RemoteSteps::SelectCollectMethod(store, what, p, p);
}

void SelectMethodPair(TCall& call, RemoteSteps::TMethodSelection what) {
  TCalibr& store = ChannelCalibr(call);
  int64_t a = 0, b = 0;
  ReadPortPair(call.ValueVariant(), a, b);
  int32_t r = 0, s = 0;
  std::string why;
  RaiseCalibrationStep(RemoteSteps::PortPairFromNumbers(a, b, r, s, &why), why);
  RemoteSteps::SelectCollectMethod(store, what, r, s);
}

}  // namespace ovra::tlb
