// The sink for the word processor's application events: each event but Startup is posted to
// the control's window as message 3024 + the event's dispatch id, both parameters 0, so the
// control handles it on its own turn of the message loop.
#pragma once

#include "platform/com/com.h"
#include "src/control/identity.h"
#include "src/word/application_events.h"

namespace veq::word {

// The window message an event becomes.
constexpr UINT EventMessage(ApplicationEvent event) {
  return control::kWordEventMessageBase + static_cast<UINT>(event);
}

class WordEventSink final : public com::DispatchObject<WordEventSink> {
public:
  // The events by id and name; each takes the word processor's arguments and ignores them.
  static const com::DispatchTable<WordEventSink>& Members();

  explicit WordEventSink(HWND target) : target_(target) {}

  // Finds the application's connection point for its events and advises this sink.
  HRESULT Connect(IDispatch* application);
  // Unadvises, if advised.
  void Disconnect();
  bool Connected() const { return cookie_ != 0; }
  void SetTarget(HWND target) { target_ = target; }
  // Posts the event's message to the target window, when there is one.
  void Post(ApplicationEvent event) const;

protected:
  ~WordEventSink() override { Disconnect(); }

private:
  HWND target_;
  com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

} // namespace veq::word
