#pragma once
// The Trace dialog: the traces of the active channel. It adds traces
// (walking the S-parameter matrix column by column over the analyzer
// count, up to sixteen) and deletes the active one (never the last),
// memorizes the active trace's data and clears its memory, steps the
// active trace, restarts its hold, and opens the Measurement dialog, the
// format, hold, display and data math pickers and the Trace Allocation
// dialog for it. Every action reads the active channel and trace at the
// moment of the click; nothing is applied on Ok.
#include "dialogs/DialogFrame.h"

class TTraceListFrm : public TDialogFrame {
 public:
  explicit TTraceListFrm(QWidget* owner);

  void LayoutControls() override;

  // The actions of the keys.
  void btAddTraceMouseDown();
  void btDeleteTraceMouseDown();
  void btMemorizeMouseDown();
  void btClearMouseDown();
  void btRestartMouseDown();

  ovra::platform::TSoftButton* btAddTrace;
  ovra::platform::TSoftButton* btDeleteTrace;
  ovra::platform::TSoftButton* btMemorize;
  ovra::platform::TSoftButton* btClear;
  ovra::platform::TSoftButton* btTraceAllocation;
  ovra::platform::TSoftButton* btRestart;
};
