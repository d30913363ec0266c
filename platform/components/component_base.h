// What both seal server components share: the module's count of live objects, the IDispatch
// half of their dual interfaces (each method by name, arguments and result as texts), and the
// joining of the server's base URL with a path of the protocol.
#pragma once

#include "platform/com/com.h"

#include <atomic>
#include <string>
#include <string_view>

namespace veq::components {

// Live objects and server locks of the module: it may be unloaded only when this is 0.
std::atomic<long>& LiveObjects();

// "http://host:port" or "http://host:port/" and "/time" give "http://host:port/time".
std::string JoinUrl(std::string_view base, std::string_view path);

// Counts the object as live for its lifetime.
class LiveObject {
public:
  LiveObject() { ++LiveObjects(); }
  ~LiveObject() { --LiveObjects(); }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;
};

// The result of a vtable method given to an automation caller: the BSTR is handed over.
inline HRESULT ReturnText(com::Invocation& call, HRESULT hr, BSTR text) {
  if (FAILED(hr)) {
    SysFreeString(text);
    return hr;
  }
  const com::Bstr owned = com::Bstr::Attach(text);
  return call.Return(com::Variant(owned.View()));
}

// The automation argument `index` as a new BSTR (freed by the caller's Bstr).
inline com::Bstr TextArgument(com::Invocation& call, std::size_t index) {
  std::u16string text;
  call.GetWide(index, &text);
  return com::Bstr(text);
}

} // namespace veq::components
