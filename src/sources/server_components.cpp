/*
 * Wraps the two calls of the seal server component. Both go through CallServerDll: it creates the
 * component by ProgID inside an initialised runtime, tells the person in a message box when
 * creation fails, makes the one call the lambda holds, and takes ownership of the BSTR answer
 * before checking the call's result. TakeCapturedSignature then shapes a captured answer for the
 * local seal dialog.
 */
#include "src/sources/server_components.h"

#include "platform/com/com.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/platform.h"
#include "platform/ui/window_manager.h"
#include "src/crypto/system_keys.h"
#include "src/resources/server_texts.h"
#include "src/resources/strings.h"

namespace veq::sources {

namespace {

using resources::LoadServerText;
using resources::ServerText;

// Creates the seal server component and makes one call on it, the runtime initialised around
// both. The answer as ANSI, or nullopt.
template <typename Call> std::optional<std::string> CallServerDll(HWND owner, Call call) {
  // Declared before component, so the component is released before the runtime is uninitialised.
  com::ScopedComInit init;
  com::ComPtr<IESealServerDll> component;
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(components::kServerDllProgId, &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, components::IID_IESealServerDll,
                          component.PutVoid());
  if (FAILED(hr) || !component) {
    // Without a window manager the failure is silent, but nullopt is still returned.
    if (platform::Current().windows) {
      platform::Current().windows->MessageBox(
          owner, resources::LoadString(resources::IDS_SERVER_COMPONENT_FAILED),
          resources::LoadString(resources::IDS_CAPTION_ERROR), MB_OK | MB_ICONERROR);
    }
    return std::nullopt;
  }
  BSTR answer = nullptr;
  hr = call(*component, &answer);
  // Attached before the result is checked, so an answer from a failed call is still freed.
  const com::Bstr owned = com::Bstr::Attach(answer);
  if (FAILED(hr))
    return std::nullopt;
  return owned.Ansi();
}

} // namespace

std::optional<std::string> DrawSeal(HWND owner) {
  return CallServerDll(owner, [](IESealServerDll& component, BSTR* answer) {
    // The BSTRs live until the lambda returns, past the call that reads them.
    const com::Bstr code = com::Bstr::FromAnsi(crypto::ServerAccessCode());
    const com::Bstr title = com::Bstr::FromAnsi(LoadServerText(ServerText::kDrawSealTitle));
    return component.DrawSeal(code.Get(), title.Get(), answer);
  });
}

std::optional<std::string> CaptureSignature(HWND owner) {
  return CallServerDll(owner, [](IESealServerDll& component, BSTR* answer) {
    const com::Bstr title = com::Bstr::FromAnsi(LoadServerText(ServerText::kCaptureSignatureTitle));
    return component.CaptureSignature(title.Get(), answer);
  });
}

void TakeCapturedSignature(const std::string& answer, std::string& handwriting) {
  // The first three characters are replaced: an answer "ABCDEF" yields "RWKDEF"; an answer "ABC"
  // leaves handwriting unchanged.
  if (answer.size() > 3)
    handwriting = "RWK" + answer.substr(3);
}

} // namespace veq::sources
