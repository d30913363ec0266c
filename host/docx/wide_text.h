// UTF-8 to UTF-16 for the document readers, written through a small buffer so that a long value
// (a seal's entity text, mostly Base64) is neither zero-filled first nor copied whole again, and
// its ASCII runs are widened 32 bytes at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veq::host::docx {

class WideTextBuilder {
public:
  // `most`: the units the text will hold at most (its UTF-8 bytes are enough).
  explicit WideTextBuilder(std::size_t most) { text_.reserve(most); }

  // `utf8` decoded onto the text. A byte that starts no sequence, or starts one the end cuts
  // off, becomes U+FFFD and decoding goes on at the next byte; continuation bytes are taken
  // unchecked.
  void AppendUtf8(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
      i += AppendAscii(bytes + i, size - i);
      if (i == size)
        break;
      Room(2);
      const unsigned char c = bytes[i];
      if (c < 0x80) {
        buffer_[used_++] = c;
        ++i;
        continue;
      }
      std::uint32_t code = 0xFFFD;
      std::size_t length = 1;
      if ((c >> 5) == 0x6 && i + 1 < size) {
        code = ((c & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
        length = 2;
      } else if ((c >> 4) == 0xE && i + 2 < size) {
        code = ((c & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
        length = 3;
      } else if ((c >> 3) == 0x1E && i + 3 < size) {
        code = ((c & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
               ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
        length = 4;
      }
      i += length;
      Put(code);
    }
  }

  // One code point (at most 0x10FFFF), as a surrogate pair above U+FFFF.
  void Append(std::uint32_t code) {
    Room(2);
    Put(code);
  }

  std::u16string Take() {
    Flush();
    return std::move(text_);
  }

private:
  static constexpr std::size_t kBufferUnits = 512;

  void Flush() {
    text_.append(buffer_, used_);
    used_ = 0;
  }

  void Room(std::size_t units) {
    if (kBufferUnits - used_ < units)
      Flush();
  }

  // With room for two units.
  void Put(std::uint32_t code) {
    if (code >= 0x10000) {
      code -= 0x10000;
      buffer_[used_++] = static_cast<char16_t>(0xD800 + (code >> 10));
      buffer_[used_++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      buffer_[used_++] = static_cast<char16_t>(code);
    }
  }

  // Widens the ASCII bytes that begin `bytes`, whole blocks of them; returns how many it took.
  std::size_t AppendAscii(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    // The count in a local: stores through the buffer may alias the member.
    std::size_t used = used_;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
      if (kBufferUnits - used < 32) {
        text_.append(buffer_, used);
        used = 0;
      }
      // Blocks of 32 while the buffer has room for them, without a check of the room each time.
      std::size_t blocks = std::min((size - i) / 32, (kBufferUnits - used) / 32);
      if (blocks == 0)
        break;
      for (; blocks > 0; --blocks) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0)
          break;
        auto* units = reinterpret_cast<__m128i*>(buffer_ + used);
        _mm_storeu_si128(units, _mm_unpacklo_epi8(low, zero));
        _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(low, zero));
        _mm_storeu_si128(units + 2, _mm_unpacklo_epi8(high, zero));
        _mm_storeu_si128(units + 3, _mm_unpackhi_epi8(high, zero));
        used += 32;
        i += 32;
      }
      if (blocks > 0)
        break; // a byte past ASCII
    }
#endif
    while (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080ULL)
        break;
      if (kBufferUnits - used < 8) {
        text_.append(buffer_, used);
        used = 0;
      }
      for (int k = 0; k < 8; ++k)
        buffer_[used + k] = bytes[i + k];
      used += 8;
      i += 8;
    }
    used_ = used;
    return i;
  }

  std::u16string text_;
  char16_t buffer_[kBufferUnits];
  std::size_t used_ = 0;
};

} // namespace veq::host::docx
