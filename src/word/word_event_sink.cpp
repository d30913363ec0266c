#include "src/word/word_event_sink.h"

#include "platform/platform.h"
#include "platform/ui/window_manager.h"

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

void WordEventSink::Post(ApplicationEvent event) const {
  if (target_ && platform::IsInstalled() && platform::Current().windows)
    platform::Current().windows->PostMessage(target_, EventMessage(event), 0, 0);
}

namespace {

// The most arguments an application event carries (DocumentBeforeSave: the document and two
// by-reference flags).
constexpr unsigned kMostEventArguments = 3;

// An event by its id and name. Each takes the word processor's arguments and ignores them;
// all but Startup post their message (the control is made long after the word processor
// started: there is nothing to tell it then).
com::DispatchMember<WordEventSink> Event(ApplicationEvent event, std::u16string_view name) {
  return {event,
          name,
          DISPATCH_METHOD,
          0,
          kMostEventArguments,
          [event](WordEventSink& self, com::Invocation&) {
            if (event != kEventStartup)
              self.Post(event);
            return S_OK;
          }};
}

} // namespace

const com::DispatchTable<WordEventSink>& WordEventSink::Members() {
  static const com::DispatchTable<WordEventSink> table{
      Event(kEventStartup, u"Startup"),
      Event(kEventQuit, u"Quit"),
      Event(kEventDocumentChange, u"DocumentChange"),
      Event(kEventDocumentOpen, u"DocumentOpen"),
      Event(kEventDocumentBeforeClose, u"DocumentBeforeClose"),
      Event(kEventDocumentBeforePrint, u"DocumentBeforePrint"),
      Event(kEventDocumentBeforeSave, u"DocumentBeforeSave"),
      Event(kEventNewDocument, u"NewDocument"),
      Event(kEventWindowActivate, u"WindowActivate"),
      Event(kEventWindowDeactivate, u"WindowDeactivate"),
      Event(kEventWindowSelectionChange, u"WindowSelectionChange"),
      Event(kEventWindowBeforeRightClick, u"WindowBeforeRightClick"),
      Event(kEventWindowBeforeDoubleClick, u"WindowBeforeDoubleClick"),
  };
  return table;
}

} // namespace veq::word
