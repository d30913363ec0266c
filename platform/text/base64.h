// Base64 with the standard alphabet and '=' padding, no line breaks: how the system's texts
// carry bytes (the crypto library's sealed texts, signatures and time stamps in a seal's
// entity, the seal server's JSON bodies, the document protection's hash and salt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veq::platform {

std::string Base64Encode(std::string_view bytes);

// Canonical texts only: whole groups of four, padding only at the end, unused bits zero, so a
// text has one meaning and any changed character changes the bytes or is refused. nullopt for
// anything else; an empty text is empty bytes.
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace veq::platform
