#include "platform/com/connection_point.h"

namespace veq::com {

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid)
    return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container)
    return E_POINTER;
  *container = container_;
  if (!container_)
    return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie)
    return E_POINTER;
  *cookie = 0;
  if (!sink)
    return E_POINTER;
  // The outgoing interface is a dispatch interface, so the sink's answer to it is an
  // IDispatch we can invoke.
  ComPtr<IDispatch> events;
  if (FAILED(sink->QueryInterface(iid_, events.PutVoid())) || !events)
    return CONNECT_E_CANNOTCONNECT;
  DWORD assigned = next_cookie_++;
  sinks_.emplace(assigned, std::move(events));
  *cookie = assigned;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  auto it = sinks_.find(cookie);
  if (it == sinks_.end())
    return CONNECT_E_NOCONNECTION;
  // Release after erasing: the sink's destructor may call back into this point.
  ComPtr<IDispatch> sink = std::move(it->second);
  sinks_.erase(it);
  sink.Reset();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections)
    *connections = nullptr;
  return E_NOTIMPL;
}

HRESULT ConnectionPoint::Fire(DISPID id, std::initializer_list<Variant> args) {
  // A sink may unadvise (itself or others) while it handles the event; keep our own list
  // and skip the ones that left meanwhile.
  std::vector<std::pair<DWORD, ComPtr<IDispatch>>> targets(sinks_.begin(), sinks_.end());
  ComPtr<IConnectionPoint> keep_alive(this);
  HRESULT first_failure = S_OK;
  for (auto& [cookie, sink] : targets) {
    if (!sinks_.count(cookie))
      continue;
    HRESULT hr = DispatchInvoke(sink.Get(), id, DISPATCH_METHOD, args, nullptr);
    if (FAILED(hr) && SUCCEEDED(first_failure))
      first_failure = hr;
  }
  return first_failure;
}

ConnectionPoints::ConnectionPoints(IConnectionPointContainer* owner,
                                   std::initializer_list<IID> iids) {
  for (const IID& iid : iids)
    points_.push_back(MakeObject<ConnectionPoint>(iid, owner));
}

ConnectionPoints::~ConnectionPoints() {
  // A caller may still hold a point; it must not reach back into the object that is gone.
  for (auto& point : points_)
    point->DetachContainer();
}

HRESULT ConnectionPoints::Find(REFIID iid, IConnectionPoint** point) const {
  if (!point)
    return E_POINTER;
  *point = nullptr;
  ConnectionPoint* found = Get(iid);
  if (!found)
    return CONNECT_E_NOCONNECTION;
  found->AddRef();
  *point = found;
  return S_OK;
}

ConnectionPoint* ConnectionPoints::Get(REFIID iid) const {
  for (const auto& point : points_) {
    IID candidate{};
    point->GetConnectionInterface(&candidate);
    if (candidate == iid)
      return point.Get();
  }
  return nullptr;
}

} // namespace veq::com
