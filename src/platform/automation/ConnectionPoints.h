#pragma once
// Connection points: how an object hands its outgoing events to the sinks
// that clients connect to it.
//
// TConnectionPoint is a connection point with a fixed number of sink slots,
// part of its container: its references are the container's. A sink is
// stored with the reference its QueryInterface for the event interface
// took; a cookie names one slot and is recognised only after that slot was
// given out once by this connection point.
#include <cstdint>
#include <vector>

#include "platform/automation/ComBase.h"

namespace ovra::automation {

class IConnectionPoint;
class IConnectionPointContainer;

struct TConnectData {
  IUnknown* Unk = nullptr;  // one reference, released by the receiver
  uint32_t Cookie = 0;
};

class IEnumConnections : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t count, TConnectData* out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;

 protected:
  ~IEnumConnections() = default;
};

class IEnumConnectionPoints : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t count, IConnectionPoint** out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// A connection point with `slots` sink slots for one event interface.
class TConnectionPoint final : public IConnectionPoint {
 public:
  // container: the object this point belongs to (references go to it).
  TConnectionPoint(IConnectionPointContainer* container, const IID& eventInterface, int slots);
  ~TConnectionPoint();
  TConnectionPoint(const TConnectionPoint&) = delete;
  TConnectionPoint& operator=(const TConnectionPoint&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // Null sink or cookie: E_POINTER. A sink without the event interface:
  // CONNECT_E_CANNOTCONNECT (another failure of that request as it came).
  // All slots taken: CONNECT_E_ADVISELIMIT with a null cookie.
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  // S_OK for a cookie of this point (also when its slot is empty already);
  // CONNECT_E_NOCONNECTION for any other value.
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  // The sink of each slot (null when empty), in slot order; no reference
  // added. Callers that call out hold their own reference meanwhile.
  const std::vector<IUnknown*>& Sinks() const { return FSinks; }
  // Empties every slot, releasing the sinks.
  void UnadviseAll();

 private:
  IConnectionPointContainer* FContainer;
  IID FEventInterface;
  std::vector<IUnknown*> FSinks;
  std::vector<bool> FIssued;
  uint32_t FCookieBase;
};

// An enumerator over a fixed list of connection points (one reference
// each, released with the enumerator).
HRESULT CreateConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** out);

}  // namespace ovra::automation
