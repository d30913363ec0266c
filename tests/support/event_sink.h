// An event sink for tests: answers one outgoing dispatch interface, records every event id
// and hands each event to OnEvent, where a test can look at or answer its arguments.
#pragma once

#include "platform/com/com.h"

#include <vector>

namespace veq::test {

class RecordingEventSink : public com::ComObject<IDispatch> {
public:
  explicit RecordingEventSink(const IID& events) : events_(events) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    ids.push_back(id);
    OnEvent(id, params);
    return S_OK;
  }

  // Every event received, in order.
  std::vector<DISPID> ids;

protected:
  // Arguments come last first: the event's last argument is params->rgvarg[0].
  virtual void OnEvent(DISPID, DISPPARAMS*) {}
  void* QueryExtraInterface(REFIID iid) override {
    return iid == events_ ? static_cast<IDispatch*>(this) : nullptr;
  }

private:
  IID events_;
};

} // namespace veq::test
