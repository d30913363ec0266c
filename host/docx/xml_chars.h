// Character-level pieces the two hand-written XML readers share: which code points XML allows,
// UTF-8 encoding and decoding of a code point, ASCII case-blind comparison (encoding names), and
// tests of eight bytes at once for the long runs of plain bytes most parts are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veq::host::docx {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The eight bytes at `bytes`, the first in the lowest byte on this machine.
inline std::uint64_t Word(const void* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Non-zero when a byte of `word` below 0x80 is below `limit` (at most 0x80); a byte from 0x80
// may make it non-zero too.
inline std::uint64_t HasByteBelow(std::uint64_t word, unsigned limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

// Non-zero when a byte of `word` is `byte` (below 0x80).
inline std::uint64_t HasByte(std::uint64_t word, unsigned char byte) {
  return HasByteBelow(word ^ (kOnes * byte), 1);
}

// A code point XML 1.0 allows in a document.
inline bool IsXmlCharacter(std::uint32_t code) {
  return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the UTF-8 sequence at `bytes` (`room` bytes there, the first not ASCII) when it
// is the shortest form of a character XML allows; 0 otherwise.
inline std::size_t XmlUtf8Length(const unsigned char* bytes, std::size_t room) {
  const unsigned char c = bytes[0];
  std::uint32_t code = 0, least = 0;
  std::size_t more = 0;
  if ((c & 0xE0) == 0xC0) {
    code = c & 0x1F;
    more = 1;
    least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    code = c & 0x0F;
    more = 2;
    least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    code = c & 0x07;
    more = 3;
    least = 0x10000;
  } else {
    return 0;
  }
  if (room <= more)
    return 0;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((bytes[i] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  return code >= least && IsXmlCharacter(code) ? more + 1 : 0;
}

// `code` (at most 0x10FFFF) as UTF-8 onto `out`.
inline void AppendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Equal but for the case of ASCII letters.
inline bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

} // namespace veq::host::docx
