// The calls of the seal server component ("VEQESealServerDll.ServerDll"): a seal the person
// draws from their organisation's name, and handwriting they capture. When the component
// cannot be created the person is told so in a message box owned by `owner`.
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>

namespace veq::sources {

// The component's answer (ANSI): the self-drawn seal's text the local seal dialog keeps.
// nullopt when the component could not be created or the call failed.
std::optional<std::string> DrawSeal(HWND owner);

// The component's handwriting answer (ANSI); nullopt as for DrawSeal.
std::optional<std::string> CaptureSignature(HWND owner);

// What the local seal dialog keeps of a captured answer: an answer longer than three
// characters becomes the handwriting value with "RWK" as its first three characters; a
// shorter one leaves the value as it was.
void TakeCapturedSignature(const std::string& answer, std::string& handwriting);

} // namespace veq::sources
