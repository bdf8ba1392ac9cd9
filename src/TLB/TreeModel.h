#pragma once
// How the members of the tree find their model objects: anew on every
// call, through the main window by channel index or through the global
// modules. A lookup that finds nothing raises the tree's error instead of
// answering null, so a member never touches a missing object.
#include <cstdint>

#include "TLB/AutomationTree.h"

class TScanner;
class TGPIB;
class TMainFrm;
class TRangeView;
class TMultyRange;
class TMeasurement;
class TDevice;

namespace ovra::tlb {

// The global modules; EAbort "Execution error" (200) when absent.
TScanner& Scanner();
TGPIB& Gpib();
TMainFrm& MainWindow();
TDevice& DeviceModule();

// The channel count of the current layout (1..16; 1 without a main window).
int32_t ChannelCount();
// The traces of a channel window (0 when it is absent).
int32_t TraceCount(int32_t channel);

// The channel window of the call's first index; EAbort "Channel index out
// of range" (201) for an index outside 0..15 or a window that is absent.
TRangeView& ChannelView(const TCall& call);
TMultyRange& ChannelRange(const TCall& call);
// The active channel window and its active trace.
TRangeView& ActiveView();
TMeasurement& ActiveTrace(const TCall& call);

}  // namespace ovra::tlb
