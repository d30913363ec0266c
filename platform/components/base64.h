// Base64 (standard alphabet, '=' padding) for the JSON bodies of the seal server protocol.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veq::components {

// Each full group of three bytes becomes four characters, then a one- or two-byte tail is padded
// with '='; "M" gives "TQ==" and "Ma" gives "TWE=".
inline std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves the exact output length, ceil(n / 3) * 4, so 4 input bytes give 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Writing the test as i + 2 < size stops before a partial group and cannot underflow for inputs
  // shorter than 3 bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    // Bytes past the end count as zero bits, so the last sextet that is written carries zeros in
    // its low part.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// nullopt for a character outside the alphabet or a length that is no multiple of 4.
inline std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the final group may hold '='; in any earlier group '=' maps to -1 in value and the
    // decode fails.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // A group like "xx=y" is refused because a single '=' must sit in the last position.
    if (pad == 1 && text[i + 2] == '=')
      return std::nullopt;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      // Padding positions add zero bits, so "TQ==" builds v = 0x4D0000 and only its top byte is
      // kept.
      const int d = k >= 4 - pad ? 0 : value(text[i + k]);
      if (d < 0)
        return std::nullopt;
      v = v << 6 | static_cast<unsigned>(d);
    }
    out += static_cast<char>(v >> 16 & 255);
    if (pad < 2)
      out += static_cast<char>(v >> 8 & 255);
    if (pad < 1)
      out += static_cast<char>(v & 255);
  }
  return out;
}

} // namespace veq::components
