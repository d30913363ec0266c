/*
 * Converts bytes to and from standard Base64 text. Encoding maps each three bytes to four alphabet
 * characters and leaves '=' where a short last group has no data; decoding reverses this through a
 * 256-entry table built at compile time and refuses any text that is not the single canonical
 * encoding of its bytes.
 */
#include "platform/text/base64.h"

#include <array>
#include <cstdint>

namespace veq::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits; kNotBase64 for a character outside the alphabet.
constexpr std::uint8_t kNotBase64 = 0x80;
// Every entry starts as kNotBase64, and the 64 alphabet characters get their own index; since no
// index reaches 0x80, OR-ing sextets and testing that bit catches any bad character, '=' included.
constexpr std::array<std::uint8_t, 256> MakeSextets() {
  std::array<std::uint8_t, 256> sextets{};
  for (auto& sextet : sextets)
    sextet = kNotBase64;
  for (int i = 0; i < 64; ++i)
    sextets[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return sextets;
}
constexpr std::array<std::uint8_t, 256> kSextets = MakeSextets();

std::uint8_t Sextet(char c) {
  return kSextets[static_cast<unsigned char>(c)];
}

} // namespace

std::string Base64Encode(std::string_view bytes) {
  // Sized for whole groups and prefilled with '=', so the tail writes only its data characters:
  // the single byte 0x4D gives value 0x4D0000, writes 'T' and 'Q', and leaves "TQ==". Empty input
  // gives empty text.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* to = out.data();
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, to += 4) {
    const std::uint32_t value = from[i] << 16 | from[i + 1] << 8 | from[i + 2];
    to[0] = kAlphabet[value >> 18 & 63];
    to[1] = kAlphabet[value >> 12 & 63];
    to[2] = kAlphabet[value >> 6 & 63];
    to[3] = kAlphabet[value & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    std::uint32_t value = from[i] << 16;
    if (two)
      value |= from[i + 1] << 8;
    to[0] = kAlphabet[value >> 18 & 63];
    to[1] = kAlphabet[value >> 12 & 63];
    if (two)
      to[2] = kAlphabet[value >> 6 & 63];
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  if (text.empty())
    return std::string();
  std::size_t padding = 0;
  // A non-empty text here has at least four characters, so text.size() - 2 is in range; only the
  // last two places can be padding.
  if (text.back() == '=')
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out(text.size() / 4 * 3 - padding, '\0');
  char* to = out.data();
  // Every group but the last: four characters of the alphabet, three bytes.
  const std::size_t whole = text.size() - 4;
  for (std::size_t i = 0; i < whole; i += 4, to += 3) {
    const std::uint8_t a = Sextet(text[i]), b = Sextet(text[i + 1]), c = Sextet(text[i + 2]),
                       d = Sextet(text[i + 3]);
    if ((a | b | c | d) & kNotBase64)
      return std::nullopt;
    const std::uint32_t value = a << 18 | b << 12 | c << 6 | d;
    to[0] = static_cast<char>(value >> 16);
    to[1] = static_cast<char>(value >> 8 & 255);
    to[2] = static_cast<char>(value & 255);
  }
  // The last group, with its padding.
  const std::size_t digits = 4 - padding;
  std::uint32_t value = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    std::uint8_t sextet = 0;
    // Padding places add zero bits and are not read; a '=' in a digit place maps to kNotBase64 and
    // is refused.
    if (j < digits && ((sextet = Sextet(text[whole + j])) & kNotBase64))
      return std::nullopt;
    value = value << 6 | sextet;
  }
  to[0] = static_cast<char>(value >> 16);
  if (digits >= 3)
    to[1] = static_cast<char>(value >> 8 & 255);
  if (digits == 4)
    to[2] = static_cast<char>(value & 255);
  // The bits the padding stands for must be zero.
  if ((digits == 2 && (value & 0xFFFF) != 0) || (digits == 3 && (value & 0xFF) != 0))
    return std::nullopt;
  return out;
}

} // namespace veq::platform
