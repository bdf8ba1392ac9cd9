/*
 * Connects clients' event sinks to an object and lists the connections. Advise asks the sink for
 * the event interface, puts it into the first free slot and answers a cookie computed from the
 * slot; Unadvise computes the slot back from the cookie and empties it. The two enumerators walk a
 * snapshot taken when they were made, so later connects and disconnects do not disturb them. An
 * enumerator counts its own references, while a connection point passes its references on to its
 * container.
 */
#include "platform/automation/ConnectionPoints.h"

#include <algorithm>

namespace ovra::automation {

namespace {

// Cookies of different connection points never meet: each point takes
// its own block of values.
uint32_t gNextCookieBase = 0x100;

// Walks a copied list of sinks and holds a reference to each until it is destroyed. The count
// starts at 0, so whoever creates one must call AddRef before handing it out.
class TConnectionEnumerator final : public IEnumConnections {
 public:
  explicit TConnectionEnumerator(std::vector<TConnectData> items, size_t pos = 0) : FItems(std::move(items)), FPos(pos) {
    for (auto& c : FItems) c.Unk->AddRef();
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumConnections) {
      *object = static_cast<IEnumConnections*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT Next(uint32_t count, TConnectData* out, uint32_t* fetched) override {
    if (!out) return E_POINTER;
    uint32_t n = 0;
    while (n < count && FPos < FItems.size()) {
      out[n] = FItems[FPos++];
      // The receiver gets a reference of its own, separate from the one the enumerator keeps.
      out[n].Unk->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // Asking for 5 with 2 left delivers 2, sets fetched to 2 and answers S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    FPos = std::min(FItems.size(), FPos + count);
    return FPos < FItems.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FPos = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnections** out) override {
    if (!out) return E_POINTER;
    // The copy starts at the current position, and its constructor takes a second set of
    // references, so either enumerator can go first.
    auto* e = new TConnectionEnumerator(FItems, FPos);
    e->AddRef();
    *out = e;
    return S_OK;
  }

 private:
  // Private, so that the object ends through Release and not by a delete from outside.
  ~TConnectionEnumerator() {
    for (auto& c : FItems) c.Unk->Release();
  }
  std::vector<TConnectData> FItems;
  size_t FPos;
  uint32_t FRefs = 0;
};

// The same scheme for connection points. For a TConnectionPoint in the list the reference lands on
// its container, so the enumerator keeps that object alive.
class TPointEnumerator final : public IEnumConnectionPoints {
 public:
  explicit TPointEnumerator(std::vector<IConnectionPoint*> items, size_t pos = 0) : FItems(std::move(items)), FPos(pos) {
    for (auto* p : FItems) p->AddRef();
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
      *object = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT Next(uint32_t count, IConnectionPoint** out, uint32_t* fetched) override {
    if (!out) return E_POINTER;
    uint32_t n = 0;
    while (n < count && FPos < FItems.size()) {
      out[n] = FItems[FPos++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    FPos = std::min(FItems.size(), FPos + count);
    return FPos < FItems.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FPos = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    auto* e = new TPointEnumerator(FItems, FPos);
    e->AddRef();
    *out = e;
    return S_OK;
  }

 private:
  ~TPointEnumerator() {
    for (auto* p : FItems) p->Release();
  }
  std::vector<IConnectionPoint*> FItems;
  size_t FPos;
  uint32_t FRefs = 0;
};

}  // namespace

// A slot count below 1 is raised to 1. The container is stored without a reference, since it owns
// this point and a reference back would keep it alive forever. FIssued takes its size from FSinks,
// which must therefore stay declared before it.
TConnectionPoint::TConnectionPoint(IConnectionPointContainer* container, const IID& eventInterface, int slots)
    : FContainer(container),
      FEventInterface(eventInterface),
      FSinks(static_cast<size_t>(std::max(slots, 1)), nullptr),
      FIssued(FSinks.size(), false),
      FCookieBase(gNextCookieBase) {
  // The first point has base 0x100 and hands out cookies from 0x101, the second has base 0x200.
  // When the base passes the 32-bit limit it starts again at 0x100 instead of 0.
  gNextCookieBase += 0x100;
  if (gNextCookieBase < 0x100) gNextCookieBase = 0x100;
}

TConnectionPoint::~TConnectionPoint() { UnadviseAll(); }

HRESULT TConnectionPoint::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Release never deletes the point itself; it ends together with the container that holds it.
uint32_t TConnectionPoint::AddRef() { return FContainer->AddRef(); }

uint32_t TConnectionPoint::Release() { return FContainer->Release(); }

HRESULT TConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = FEventInterface;
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  FContainer->AddRef();
  *container = FContainer;
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  IUnknown* events = nullptr;
  const HRESULT hr = sink->QueryInterface(FEventInterface, reinterpret_cast<void**>(&events));
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (Failed(hr)) return hr;
  // A sink that reports success but hands over no pointer counts as one without the interface.
  if (!events) return CONNECT_E_CANNOTCONNECT;
  for (size_t i = 0; i < FSinks.size(); ++i) {
    if (!FSinks[i]) {
      // The slot takes over the reference that QueryInterface added, so no AddRef follows.
      FSinks[i] = events;
      FIssued[i] = true;
      *cookie = FCookieBase + static_cast<uint32_t>(i) + 1;
      return S_OK;
    }
  }
  // No slot was free, so the reference from QueryInterface has no owner and is given back here.
  events->Release();
  return CONNECT_E_ADVISELIMIT;
}

HRESULT TConnectionPoint::Unadvise(uint32_t cookie) {
  if (cookie <= FCookieBase || cookie > FCookieBase + FSinks.size()) return CONNECT_E_NOCONNECTION;
  // Reverses the sum in Advise: with base 0x100, cookie 0x102 is slot 1.
  const size_t slot = cookie - FCookieBase - 1;
  // The mark stays set after a disconnect, which is why a repeated Unadvise still succeeds. A sink
  // that takes the slot later gets the same cookie.
  if (!FIssued[slot]) return CONNECT_E_NOCONNECTION;
  // The slot is emptied before the release, because the sink's destruction may call back into this
  // point and must not find itself there.
  if (IUnknown* s = std::exchange(FSinks[slot], nullptr)) s->Release();
  return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  std::vector<TConnectData> items;
  // Empty slots are left out. The pointers are only borrowed here; the enumerator's constructor
  // adds the references.
  for (size_t i = 0; i < FSinks.size(); ++i)
    if (FSinks[i]) items.push_back({FSinks[i], FCookieBase + static_cast<uint32_t>(i) + 1});
  auto* e = new TConnectionEnumerator(std::move(items));
  e->AddRef();
  *out = e;
  return S_OK;
}

// FIssued is left alone, so clients may still pass their old cookies to Unadvise afterwards and
// get S_OK.
void TConnectionPoint::UnadviseAll() {
  for (auto& s : FSinks)
    if (IUnknown* p = std::exchange(s, nullptr)) p->Release();
}

HRESULT CreateConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  auto* e = new TPointEnumerator(points);
  e->AddRef();
  *out = e;
  return S_OK;
}

}  // namespace ovra::automation
