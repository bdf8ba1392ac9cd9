#pragma once
// What a trace asks of its channel window.
//
// The channel window (the display's TRangeView) owns the channel's trace
// list and drives every trace of it. The trace side does not include the
// display: it reaches the window through the plain interface below, which
// the window implements and hands to its TMeasureList when it creates it.
// The pointer may be null (a trace list without a window, as in tools and
// tests); the calls in TraceViewCalls then answer the fallback written next
// to each of them. All calls run on the GUI thread.
#include <cstdint>

class TFObject;
class TMultyRange;
class TMeasurement;

struct TTraceRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

class ITraceRangeView {
 public:
  virtual ~ITraceRangeView() = default;

  // --- Fields the traces read ----------------------------------------------
  // Vertical grid divisions of the channel's graphs (even, 4..20).
  virtual int32_t Divisions() const = 0;
  // Only the active graph area is shown / only the shown traces are swept.
  virtual bool SubViewMaximized() const = 0;
  virtual bool SweepMaximizedOnly() const = 0;
  // Marker alignment: 0 vertical, 1 horizontal, 2 none.
  virtual int32_t MarkerAlign() const = 0;
  // Cable-loss correction of the channel's time-domain traces, the cable's
  // velocity factor, its loss (dB per metre) and the loss's reference
  // frequency (MHz).
  virtual bool EnableCableLoss() const = 0;
  virtual double VelocityFactor() const = 0;
  virtual double Loss() const = 0;
  virtual double Frequency() const = 0;

  // --- Calls ---------------------------------------------------------------
  // The channel's sweep model; the same object for the window's lifetime.
  virtual TMultyRange* GetRange() const = 0;
  // Calibration kind the channel's calibration holds for the port pair
  // [first][second] (0..15 each); 9 is "F2ST", 10 "MATH".
  virtual int32_t GetCalibrationKind(int32_t first, int32_t second) const = 0;
  // The window's change closure (fired by the window only when assigned).
  virtual void OnChange(TFObject* sender) = 0;
  // Throttled repaint of the channel's graphs.
  virtual void RequestRepaint() = 0;
  // Redistributes the traces over the graph areas (by TraceIndex).
  virtual void LayoutSubViews() = 0;
  // Sets the marker alignment (horizontal is refused without coupling).
  virtual void SetMarkerAlign(int32_t align) = 0;
  // Stops the sweep, rebuilds the scan list, resizes the traces, restarts.
  virtual void RebuildAfterRangeChange() = 0;
  // Graph area showing a trace, and the graph rectangle of an area.
  virtual int32_t GetSubViewIndex(const TMeasurement* trace) const = 0;
  virtual TTraceRect GetSubViewRect(int32_t index) const = 0;
  // Significant digits of the marker read-outs: stimulus (5..10) and value
  // (3..8), from the display settings.
  virtual int32_t ArgumentDigits() const { return 8; }
  virtual int32_t ValueDigits() const { return 5; }
};

// A trace list's window where there is no channel display (tools,
// benchmarks, fuzzing, helper programs): it hands out the channel's sweep
// model and the cable settings held in its fields and answers every other
// call as a missing window does.
class TPlainTraceView : public ITraceRangeView {
 public:
  TMultyRange* Range = nullptr;
  bool CableLoss = false;
  double CableVelocityFactor = 1.0;
  double CableLossValue = 0.0;     // dB per metre
  double CableLossFrequency = 0.0; // MHz

  int32_t Divisions() const override { return 10; }
  bool SubViewMaximized() const override { return false; }
  bool SweepMaximizedOnly() const override { return false; }
  int32_t MarkerAlign() const override { return 0; }
  bool EnableCableLoss() const override { return CableLoss; }
  double VelocityFactor() const override { return CableVelocityFactor; }
  double Loss() const override { return CableLossValue; }
  double Frequency() const override { return CableLossFrequency; }
  TMultyRange* GetRange() const override { return Range; }
  int32_t GetCalibrationKind(int32_t, int32_t) const override { return 0; }
  void OnChange(TFObject*) override {}
  void RequestRepaint() override {}
  void LayoutSubViews() override {}
  void SetMarkerAlign(int32_t) override {}
  void RebuildAfterRangeChange() override {}
  int32_t GetSubViewIndex(const TMeasurement*) const override { return 0; }
  TTraceRect GetSubViewRect(int32_t) const override { return {}; }
};

// The calls the traces make, each with its answer for a missing window.
namespace TraceViewCalls {

inline int32_t Divisions(const ITraceRangeView* v) { return v ? v->Divisions() : 10; }
inline bool SubViewMaximized(const ITraceRangeView* v) { return v && v->SubViewMaximized(); }
inline bool SweepMaximizedOnly(const ITraceRangeView* v) { return v && v->SweepMaximizedOnly(); }
inline int32_t MarkerAlign(const ITraceRangeView* v) { return v ? v->MarkerAlign() : 0; }
inline bool EnableCableLoss(const ITraceRangeView* v) { return v && v->EnableCableLoss(); }
inline double VelocityFactor(const ITraceRangeView* v) { return v ? v->VelocityFactor() : 1.0; }
inline double Loss(const ITraceRangeView* v) { return v ? v->Loss() : 0.0; }
inline double Frequency(const ITraceRangeView* v) { return v ? v->Frequency() : 0.0; }
inline TMultyRange* GetRange(const ITraceRangeView* v) { return v ? v->GetRange() : nullptr; }
// No calibration without a window: kind 0.
inline int32_t GetCalibrationKind(const ITraceRangeView* v, int32_t first, int32_t second) {
  if (!v || first < 0 || first > 15 || second < 0 || second > 15) return 0;
  return v->GetCalibrationKind(first, second);
}
inline void OnChange(ITraceRangeView* v, TFObject* sender) {
  if (v) v->OnChange(sender);
}
inline void RequestRepaint(ITraceRangeView* v) {
  if (v) v->RequestRepaint();
}
inline void LayoutSubViews(ITraceRangeView* v) {
  if (v) v->LayoutSubViews();
}
inline void SetMarkerAlign(ITraceRangeView* v, int32_t align) {
  if (v) v->SetMarkerAlign(align);
}
inline void RebuildAfterRangeChange(ITraceRangeView* v) {
  if (v) v->RebuildAfterRangeChange();
}
inline int32_t GetSubViewIndex(const ITraceRangeView* v, const TMeasurement* trace) {
  return v ? v->GetSubViewIndex(trace) : 0;
}
inline TTraceRect GetSubViewRect(const ITraceRangeView* v, int32_t index) {
  return v ? v->GetSubViewRect(index) : TTraceRect{};
}
inline int32_t ArgumentDigits(const ITraceRangeView* v) { return v ? v->ArgumentDigits() : 8; }
inline int32_t ValueDigits(const ITraceRangeView* v) { return v ? v->ValueDigits() : 5; }

}  // namespace TraceViewCalls
