#pragma once
// How the members of the tree find their model objects: anew on every
// call, through the main window by channel index or through the global
// modules. A lookup that finds nothing raises the tree's error instead of
// answering null, so a member never touches a missing object.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "TLB/AutomationTree.h"

class TScanner;
class TGPIB;
class TMainFrm;
class TRangeView;
class TMultyRange;
class TMeasurement;
class TMeasureList;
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
// The active channel window.
TRangeView& ActiveView();

// The trace list of the call's channel; "Channel index out of range" (201)
// when the channel has no window or no trace.
TMeasureList& ChannelTraces(const TCall& call);
// The trace of the call's second index, or the first trace once the list
// has become shorter than that index; and that trace's index.
TMeasurement& IndexedTrace(const TCall& call);
int32_t IndexedTraceNumber(const TCall& call);
// The channel's active trace at the moment of the call.
TMeasurement& SelectedTrace(const TCall& call);

// Raises the error of a remote step shared with the text commands (its
// result 0 raises nothing) with the tree's message for its number: the text
// road's numbers that the tree reports otherwise are mapped (221 to 201
// "Port index out of range", 256 to 200 "File name not found"), numbers
// without a message of their own become 200 "Execution error".
void RaiseRemoteStep(int32_t code);
// The same with the step's reason where it gives one (why not empty): the
// error's description is why, as the text road queues it.
void RaiseRemoteStep(int32_t code, const std::string& why);
// Runs a remote step that gives its reason through a last std::string*
// argument, with the arguments given before it, and raises its refusal
// with that reason.
template <typename... Params, typename... Given>
void RunRemoteStep(int32_t (*step)(Params...), Given&&... given) {
  std::string why;
  RaiseRemoteStep(step(std::forward<Given>(given)..., &why), why);
}

// The one check of a port a member names (1-based) against the
// instrument (RemoteSteps::ProgramPortPresent): a port the program lacks
// raises 222 "Data out of range: the program has no port 3 (...)".
void RequireProgramPort(int64_t portNumber);

// A member that takes one of a few names: the text must begin with one of
// them (any letter case), else EAbort 224 "Illegal parameter value" naming
// them, so that no other text is taken in silence.
void RequireOneOf(const std::string& text, std::initializer_list<const char*> names);

}  // namespace ovra::tlb
