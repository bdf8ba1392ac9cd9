// The EVENts object: a connection-point container with one point for the
// events interface (five sink slots). Switched on, it takes the scanner's
// sweep-state notification and the main window's ready notification (one
// receiver each, so the last object switched on gets them) and fires WAIT,
// MEASure, HOLD, CONNect and DISConnect to its sinks.
//
// Firing is serialised: a notification that arrives while sinks are being
// called (a remote sink's call lets the event loop run) is queued and fired
// after every sink of the present one has returned, in order.
#include <deque>

#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/automation/ConnectionPoints.h"

namespace ovra::tlb {

using namespace ovra::automation;

namespace {

constexpr DISPID kWait = 1, kMeasure = 2, kHold = 3, kConnect = 4, kDisconnect = 5;
constexpr const char* kEventsInterface = "ISCPI_EVENtsEvents";

class TEventsObject;

// The object whose handlers the two notifications call (none while off).
TEventsObject* gReceiver = nullptr;
bool gFiring = false;
std::deque<std::pair<TComPtr<IDispatch>, DISPID>> gPending;

IID EventsIid() {
  const TInterfaceInfo* info = FindInterface(kEventsInterface);
  return info ? info->Guid() : IID_NULL;
}

void ClearNotifications() {
  if (TScanner* s = GetScanner()) s->OnStateChangeEvents = nullptr;
  if (MainFrm) MainFrm->OnReadyChange = nullptr;
  gReceiver = nullptr;
}

class TEventsObject final : public TAutomationObject, public IConnectionPointContainer {
 public:
  TEventsObject(const TInterfaceInfo& info, const TIndexes& indexes)
      : TAutomationObject(info, indexes), FPoint(this, EventsIid(), 5) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    return TAutomationObject::QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return TAutomationObject::AddRef(); }
  uint32_t Release() override { return TAutomationObject::Release(); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return CreateConnectionPointEnumerator({&FPoint}, out);
  }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != EventsIid()) return CONNECT_E_NOCONNECTION;
    FPoint.AddRef();
    *out = &FPoint;
    return S_OK;
  }

  void SwitchOn() {
    TScanner& s = Scanner();
    TMainFrm& f = MainWindow();
    s.OnStateChangeEvents = [this](TFObject*) { StateHandler(); };
    f.OnReadyChange = [this](void*) { ReadyHandler(); };
    gReceiver = this;
    // The present state and readiness at once.
    StateHandler();
    ReadyHandler();
  }

  void StateHandler() {
    TScanner* s = GetScanner();
    if (!s) return;
    switch (s->GetSweepState()) {
      case 0: Fire(kHold); break;
      case 1: Fire(kWait); break;
      case 2: Fire(kMeasure); break;
      default: break;
    }
  }

  void ReadyHandler() { Fire(MainFrm && MainFrm->IsReady() ? kConnect : kDisconnect); }

  void Fire(DISPID id) {
    gPending.emplace_back(TComPtr<IDispatch>(this), id);
    if (gFiring) return;
    gFiring = true;
    while (!gPending.empty()) {
      auto next = std::move(gPending.front());
      gPending.pop_front();
      static_cast<TEventsObject*>(next.first.Get())->FireNow(next.second);
    }
    gFiring = false;
  }

 protected:
  ~TEventsObject() override {
    // No notification may reach a destroyed object.
    if (gReceiver == this) ClearNotifications();
    FPoint.UnadviseAll();
  }
  HRESULT QueryExtra(const IID& iid, void** object) override {
    if (iid == IID_IConnectionPointContainer) {
      *object = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Calls every connected sink in slot order; a failing sink neither stops
  // the others nor is disconnected.
  void FireNow(DISPID id) {
    for (size_t slot = 0; slot < FPoint.Sinks().size(); ++slot) {
      IUnknown* raw = FPoint.Sinks()[slot];
      if (!raw) continue;
      // The sink is the events interface's pointer, a dispatch interface.
      TComPtr<IDispatch> sink(static_cast<IDispatch*>(raw));
      TDispParams none;
      TExcepInfo excep;
      uint32_t argErr = 0;
      const HRESULT hr =
          sink->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, none, nullptr, &excep, &argErr);
      if (hr == DISP_E_EXCEPTION && excep.DeferredFillIn) excep.DeferredFillIn(excep);
    }
  }

  TConnectionPoint FPoint;
};

void StateGet(TCall& c) {
  TScanner* s = GetScanner();
  c.ReturnBool(s && s->OnStateChangeEvents);
}

void StatePut(TCall& c) {
  if (c.ValueBool())
    static_cast<TEventsObject&>(c.Self()).SwitchOn();
  else
    ClearNotifications();
}

TAutomationObject* MakeEvents(const TInterfaceInfo& info, const TIndexes& indexes) {
  return new TEventsObject(info, indexes);
}

constexpr TMember kEvents[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Bind(StateGet, StatePut),
};

constexpr TMember kEventsEvents[] = {
    Method("WAIT", kWait),
    Method("MEASure", kMeasure),
    Method("HOLD", kHold),
    Method("CONNect", kConnect),
    Method("DISConnect", kDisconnect),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_EVENts", kEvents, kEventSource, kEventsInterface, &MakeEvents),
    Interface("ISCPI_EVENtsEvents", kEventsEvents, kEventsDispatch),
};

}  // namespace

extern const TSubtree SubtreeEVENts = Subtree(kInterfaces);

}  // namespace ovra::tlb
