#include "src/word/word_event_sink.h"

#include "platform/platform.h"
#include "platform/ui/window_manager.h"
#include "src/control/identity.h"

namespace veq::word {

HRESULT WordEventSink::Connect(IDispatch* application) {
  if (!application)
    return E_POINTER;
  com::ComPtr<IConnectionPointContainer> container;
  HRESULT hr = application->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
  if (FAILED(hr))
    return hr;
  com::ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(control::DIID_ApplicationEvents, point.Put());
  if (FAILED(hr))
    return hr;
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  if (FAILED(hr))
    return hr;
  point_ = point;
  cookie_ = cookie;
  return S_OK;
}

void WordEventSink::Disconnect() {
  if (point_ && cookie_ != 0)
    point_->Unadvise(cookie_);
  cookie_ = 0;
  point_ = nullptr;
}

HRESULT WordEventSink::GetTypeInfoCount(UINT* count) {
  if (!count)
    return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT WordEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info)
    *info = nullptr;
  return E_NOTIMPL;
}

HRESULT WordEventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0)
    return E_INVALIDARG;
  if (names[0] && std::u16string_view(names[0]) == u"Click") {
    ids[0] = 1;
    return S_OK;
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT WordEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                              EXCEPINFO*, UINT*) {
  if (result)
    VariantInit(result);
  // Event 5 has no message of its own; anything outside 2..14 is not ours.
  if (id < 2 || id > 14 || id == 5)
    return S_OK;
  if (target_ && platform::IsInstalled() && platform::Current().windows) {
    platform::Current().windows->PostMessage(
        target_, control::kWordEventMessageBase + static_cast<UINT>(id), 0, 0);
  }
  return S_OK;
}

} // namespace veq::word
