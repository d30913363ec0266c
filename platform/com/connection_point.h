// Outgoing interfaces: IConnectionPointContainer / IConnectionPoint, and a reusable connection
// point that keeps advised sinks by cookie and fires events to them through IDispatch.
#pragma once

#include "platform/com/dispatch.h"

#include <initializer_list>
#include <map>
#include <vector>

struct IConnectionPoint;
struct IEnumConnectionPoints; // enumeration is not offered
struct IEnumConnections;

struct IConnectionPointContainer : IUnknown {
  static constexpr const IID& kIid = IID_IConnectionPointContainer;
  using Base = IUnknown;
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
  ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
  static constexpr const IID& kIid = IID_IConnectionPoint;
  using Base = IUnknown;
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
  ~IConnectionPoint() = default;
};

namespace veq::com {

// One outgoing dispatch interface of an object. Advise asks the sink for the interface id
// (CONNECT_E_CANNOTCONNECT when it does not answer) and keeps that reference until Unadvise.
// The owning object holds the point; the point refers back to its container without a
// reference and forgets it when the container calls DetachContainer.
class ConnectionPoint : public ComObject<IConnectionPoint> {
public:
  ConnectionPoint(REFIID iid, IConnectionPointContainer* container)
      : iid_(iid), container_(container) {}

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  // Invoke(id, DISPATCH_METHOD) on every advised sink with the arguments in natural order.
  // Sinks that unadvise while an event is delivered are handled: the list is copied first.
  // Returns the first failure a sink gave, else S_OK.
  HRESULT Fire(DISPID id, std::initializer_list<Variant> args = {});
  std::size_t SinkCount() const { return sinks_.size(); }
  void DetachContainer() { container_ = nullptr; }

private:
  IID iid_;
  IConnectionPointContainer* container_;
  DWORD next_cookie_ = 1;
  std::map<DWORD, ComPtr<IDispatch>> sinks_;
};

// The connection points of one object, for its FindConnectionPoint. The object owns this set
// and calls Find from its IConnectionPointContainer::FindConnectionPoint.
class ConnectionPoints {
public:
  ConnectionPoints(IConnectionPointContainer* owner, std::initializer_list<IID> iids);
  ~ConnectionPoints();
  ConnectionPoints(const ConnectionPoints&) = delete;
  ConnectionPoints& operator=(const ConnectionPoints&) = delete;

  HRESULT Find(REFIID iid, IConnectionPoint** point) const;
  // The point for an interface id (nullptr when the object has none).
  ConnectionPoint* Get(REFIID iid) const;

private:
  std::vector<ComPtr<ConnectionPoint>> points_;
};

} // namespace veq::com
