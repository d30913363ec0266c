// The sink for the word processor's application events: each event with dispatch id 2 to 14
// (but 5) is posted to the control's window as message 3024 + id, both parameters 0, so the
// control handles it on its own turn of the message loop.
#pragma once

#include "platform/com/com.h"

namespace veq::word {

class WordEventSink final : public com::ComObject<IDispatch> {
public:
  explicit WordEventSink(HWND target) : target_(target) {}

  // Finds the application's connection point for its events and advises this sink.
  HRESULT Connect(IDispatch* application);
  // Unadvises, if advised.
  void Disconnect();
  bool Connected() const { return cookie_ != 0; }
  void SetTarget(HWND target) { target_ = target; }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  // Only "Click" is known (id 1).
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* error, UINT* bad_argument) override;

protected:
  ~WordEventSink() override { Disconnect(); }

private:
  HWND target_;
  com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

} // namespace veq::word
