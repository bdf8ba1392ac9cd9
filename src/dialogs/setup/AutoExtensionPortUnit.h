#pragma once
// The Auto Extension Port dialog: the automatic port extension of the
// port the Port Extension dialog selects. The span method (Current Span,
// User Span with its two frequencies, Active Marker), whether the losses
// and the mismatch are determined too, and an OPEN and/or a SHORT measured
// at the end of the extension under the wait form, each with its indicator
// square. Apply has the calibration data module compute the extension from
// the held sweeps and write it into the active channel's port (only while
// a sweep is held); Cancel, Enter, Escape and key 3 discard the held
// sweeps, the hidden EscapeButton only closes. Opened by the Port
// Extension dialog's "Auto Port Extension" button.
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"

class TAutoExtensionFrm : public TDialogFrame {
 public:
  explicit TAutoExtensionFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  // The rows of the dialog for a method, caption and buttons included.
  static int RowCount(int method);
  // The method's text after the caption prefix; nothing for a value
  // outside 0..2 (the panel keeps its text).
  static std::optional<std::string> MethodText(int method);
  // Open and Short may measure: always, except with the Active Marker
  // method while the active trace has no marker.
  static bool MeasureEnabled();

  void pnMethodMouseDown();
  // Open and Short measure only while enabled.
  void btOpenMouseDown();
  void btShortMouseDown();
  // Applies only while a sweep is held, and closes with 1 only when the
  // extension was computed (the held sweeps are then gone).
  void btApplyMouseDown();
  // Discards the held sweeps and closes with 2.
  void btCancelMouseDown();

  ovra::platform::TSoftButton* btOpen;
  ovra::platform::TSoftButton* btShort;
  ovra::platform::TPanel* pnOpen;
  ovra::platform::TPanel* pnShort;

 private:
  void Measure(bool open);
};
