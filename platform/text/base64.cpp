#include "platform/text/base64.h"

#include <cstdint>

namespace veq::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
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
}

} // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t value = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[value >> 18 & 63];
    out += kAlphabet[value >> 12 & 63];
    out += kAlphabet[value >> 6 & 63];
    out += kAlphabet[value & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    std::uint32_t value = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (two)
      value |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[value >> 18 & 63];
    out += kAlphabet[value >> 12 & 63];
    out += two ? kAlphabet[value >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::size_t digits = i + 4 == text.size() ? 4 - padding : 4;
    std::uint32_t value = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int sextet = 0;
      if (j < digits && (sextet = Sextet(text[i + j])) < 0)
        return std::nullopt;
      value = value << 6 | static_cast<std::uint32_t>(sextet);
    }
    out += static_cast<char>(value >> 16);
    if (digits >= 3)
      out += static_cast<char>(value >> 8 & 255);
    if (digits == 4)
      out += static_cast<char>(value & 255);
    // The bits the padding stands for must be zero.
    if ((digits == 2 && (value & 0xFFFF) != 0) || (digits == 3 && (value & 0xFF) != 0))
      return std::nullopt;
  }
  return out;
}

} // namespace veq::platform
