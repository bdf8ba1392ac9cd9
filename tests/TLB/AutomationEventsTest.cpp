// The EVENts object on the running program: switched on it reports the
// sweep state and the readiness at once and then follows them; five sinks
// and the sixth refused; cookies; a failing sink does not stop the others;
// the last object switched on receives the events; a sink may call back
// into the tree from its handler.
#include "AutomationProgramSupport.h"
#include "platform/automation/ConnectionPoints.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

constexpr DISPID kWait = 1, kMeasure = 2, kHold = 3, kConnect = 4;

IID EventsIid() { return FindInterface("ISCPI_EVENtsEvents")->Guid(); }

// A sink owned by the test; it records the events it gets.
class TSink final : public IDispatch {
 public:
  explicit TSink(bool events = true) {
    if (events) FIids.push_back(EventsIid());
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    bool ok = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const auto& i : FIids) ok = ok || i == iid;
    if (!ok) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
  HRESULT GetTypeInfoCount(uint32_t* c) override {
    *c = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, const ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const IID& riid, uint32_t lcid, uint16_t flags, TDispParams& params, TVariant*,
                 TExcepInfo*, uint32_t*) override {
    EXPECT_EQ(riid, IID_NULL);
    EXPECT_EQ(lcid, 0x800u);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_TRUE(params.Args.empty());
    Got.push_back(id);
    if (OnEvent) OnEvent(id);
    return Answer;
  }
  std::vector<DISPID> Got;
  HRESULT Answer = S_OK;
  std::function<void(DISPID)> OnEvent;
  uint32_t Refs = 0;

 private:
  std::vector<IID> FIids;
};

TComPtr<IConnectionPoint> PointOf(const TObject& events) {
  TComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(events.D->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
  TComPtr<IConnectionPoint> point;
  if (container) {
    EXPECT_EQ(container->FindConnectionPoint(EventsIid(), point.Out()), S_OK);
  }
  return point;
}

class AutomationEvents : public AutomationProgramTest {};

}  // namespace

TEST_F(AutomationEvents, SwitchedOnTheStateAndReadinessComeAtOnceThenFollow) {
  ASSERT_TRUE(BusSourceWaiting());
  TSink a, b;
  TObject events = Root.Child("EVENts");
  TComPtr<IConnectionPoint> point = PointOf(events);
  ASSERT_TRUE(point);
  TComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(events.D->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
  TComPtr<IConnectionPoint> none;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, none.Out()), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none.Get(), nullptr);
  TComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
  IConnectionPoint* listed[2] = {nullptr, nullptr};
  uint32_t fetched = 0;
  points->Next(2, listed, &fetched);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.Get());
  listed[0]->Release();

  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(&a, &ca), S_OK);
  ASSERT_EQ(point->Advise(&b, &cb), S_OK);
  EXPECT_EQ(events.Get("STATe").Value.RawBool(), 0);
  EXPECT_EQ(events.Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_EQ(a.Got, (std::vector<DISPID>{kWait, kConnect}));
  EXPECT_EQ(b.Got, (std::vector<DISPID>{kWait, kConnect}));
  EXPECT_EQ(events.Get("STATe").Value.RawBool(), 1);
  // A trigger: the measurement, then the sweep waits again.
  a.Got.clear();
  GetScanner()->Trigger();
  EXPECT_TRUE(Until([&] { return a.Got.size() >= 2 && a.Got.back() == kWait; }));
  EXPECT_EQ(a.Got.front(), kMeasure);
  // A state set again is no change and fires nothing.
  GetScanner()->SetTriggerMode(0);
  EXPECT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
  const size_t held = a.Got.size();
  EXPECT_EQ(a.Got.back(), kHold);
  GetScanner()->StopSweep();
  EXPECT_EQ(a.Got.size(), held);
  // Switching off gives both notifications up.
  EXPECT_EQ(events.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(GetScanner()->OnStateChangeEvents);
  EXPECT_FALSE(MainFrm->OnReadyChange);
  GetScanner()->SetTriggerMode(1);
  EXPECT_EQ(a.Got.size(), held);
  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(a.Refs, 0u);
  EXPECT_EQ(point->Unadvise(ca), S_OK) << "a used cookie again";
  EXPECT_EQ(point->Unadvise(ca + 100), CONNECT_E_NOCONNECTION);
  // Releasing the object releases the sinks still connected.
  point.Reset();
  container.Reset();
  points.Reset();
  events = TObject();
  EXPECT_EQ(b.Refs, 0u);
}

TEST_F(AutomationEvents, FiveSinksTheSixthRefusedAFailingOneStopsNobody) {
  // The sinks outlive the object that holds them.
  std::vector<std::unique_ptr<TSink>> sinks;
  for (int i = 0; i < 6; ++i) sinks.push_back(std::make_unique<TSink>());
  TSink dispatchOnly(false);
  TObject events = Root.Child("EVENts");
  TComPtr<IConnectionPoint> point = PointOf(events);
  sinks[0]->Answer = E_FAIL;
  sinks[2]->Answer = DISP_E_EXCEPTION;
  for (int i = 0; i < 5; ++i) {
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(sinks[static_cast<size_t>(i)].get(), &cookie), S_OK);
  }
  uint32_t cookie = 7;
  EXPECT_EQ(point->Advise(sinks[5].get(), &cookie), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(sinks[5]->Refs, 0u);
  EXPECT_EQ(point->Advise(&dispatchOnly, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(events.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  GetScanner()->SetTriggerMode(0);
  EXPECT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
  GetScanner()->SetTriggerMode(1);
  EXPECT_TRUE(Until([&] { return sinks[4]->Got.size() >= 5; }));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sinks[static_cast<size_t>(i)]->Got, sinks[4]->Got) << "sink " << i;
    EXPECT_EQ(sinks[static_cast<size_t>(i)]->Refs, 1u) << "the failing sink stays connected";
  }
  events.Put("STATe", TVariant::Bool(0));
}

TEST_F(AutomationEvents, TheLastObjectSwitchedOnReceivesAndEitherSwitchesOff) {
  ASSERT_TRUE(BusSourceWaiting());
  TSink a, b;
  TObject first = Root.Child("EVENts");
  TObject second = Root.Child("EVENts");
  uint32_t c = 0;
  ASSERT_EQ(PointOf(first)->Advise(&a, &c), S_OK);
  ASSERT_EQ(PointOf(second)->Advise(&b, &c), S_OK);
  EXPECT_EQ(first.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_EQ(second.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_EQ(first.Get("STATe").Value.RawBool(), 1);
  EXPECT_EQ(second.Get("STATe").Value.RawBool(), 1);
  const size_t aBefore = a.Got.size();
  b.Got.clear();
  GetScanner()->Trigger();
  EXPECT_TRUE(Until([&] { return b.Got.size() >= 2; }));
  EXPECT_EQ(a.Got.size(), aBefore) << "the first object's sinks get nothing more";
  // Off through the first object ends the events of the second as well.
  EXPECT_EQ(first.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_EQ(second.Get("STATe").Value.RawBool(), 0);
  // The receiver released while switched on: no notification may reach it.
  EXPECT_EQ(second.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  second = TObject();
  EXPECT_FALSE(GetScanner()->OnStateChangeEvents);
  GetScanner()->Trigger();
  EXPECT_TRUE(SweepsMore(1));
}

TEST_F(AutomationEvents, ASinkMayCallBackIntoTheTree) {
  ASSERT_TRUE(BusSourceWaiting());
  TSink s;
  TObject events = Root.Child("EVENts");
  TObject seq = Root.Child("TRIGger").Child("SEQuence");
  std::vector<std::string> states;
  s.OnEvent = [&](DISPID id) {
    if (id == kWait || id == kMeasure || id == kHold) states.push_back(seq.Get("STATe").Text());
  };
  uint32_t c = 0;
  ASSERT_EQ(PointOf(events)->Advise(&s, &c), S_OK);
  EXPECT_EQ(events.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  ASSERT_EQ(states, std::vector<std::string>{"WAIT"});
  // A single sweep from the sink's handler: its wait runs inside the
  // event; the events of that sweep reach the sinks after the handler has
  // returned, in order.
  bool armed = false, singled = false;
  HRESULT singleHr = E_FAIL;
  std::vector<DISPID> order;
  s.OnEvent = [&](DISPID id) {
    order.push_back(id);
    if (armed && id == kWait && !singled) {
      singled = true;
      singleHr = seq.Call("SINGle").Hr;
      order.push_back(-1);
    }
  };
  armed = true;
  GetScanner()->SetTriggerMode(0);
  GetScanner()->SetTriggerMode(2);
  EXPECT_TRUE(Until([&] { return order.size() >= 5 && order.back() == kWait; }));
  EXPECT_EQ(singleHr, S_OK);
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ((std::vector<DISPID>(order.begin(), order.begin() + 4)),
            (std::vector<DISPID>{kHold, kWait, -1, kMeasure}));
  events.Put("STATe", TVariant::Bool(0));
}
