#include "platform/text/text.h"

#include "platform/platform.h"
#include "platform/text/gbk_tables.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veq::platform {

namespace {

std::string StrftimeUtf8(std::int64_t seconds, const std::string& utf8_pattern) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&when, &local))
    return {};
  // A trailing mark tells an empty result apart from a buffer that was too small.
  std::string pattern = utf8_pattern + "\x01";
  std::vector<char> buffer(64 + pattern.size() * 4);
  for (int attempt = 0; attempt < 8; ++attempt) {
    size_t written = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
    if (written > 0)
      return std::string(buffer.data(), written - 1);
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

class DefaultText : public Text {
public:
  std::u16string AnsiToWide(std::string_view ansi) override {
    std::u16string wide;
    wide.reserve(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
      auto byte = static_cast<unsigned char>(ansi[i]);
      if (byte < 0x80) {
        wide.push_back(static_cast<char16_t>(byte));
        continue;
      }
      if (gbk::kIsLead[byte] && i + 1 < ansi.size()) {
        auto trail = static_cast<unsigned char>(ansi[i + 1]);
        char16_t unit = gbk::kPair[(byte - 0x80) * 256 + trail];
        if (unit != 0) {
          wide.push_back(unit);
          ++i;
          continue;
        }
      }
      char16_t single = gbk::kSingle[byte];
      wide.push_back(single != 0 ? single : u'?');
    }
    return wide;
  }

  std::string WideToAnsi(std::u16string_view wide) override {
    // Written in place into room for the worst case (two bytes a unit), then cut to size: the
    // texts converted are often long (an entity with its picture) and mostly ASCII.
    std::string ansi(wide.size() * 2, '\0');
    char* out = ansi.data();
    for (size_t i = 0; i < wide.size(); ++i) {
      // ASCII runs a block at a time.
#if defined(__SSE2__)
      while (wide.size() - i >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide.data() + i));
        const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
          break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        out += 8;
        i += 8;
      }
#endif
      while (wide.size() - i >= 4) {
        std::uint64_t units;
        std::memcpy(&units, wide.data() + i, sizeof units);
        if (units & 0xFF80FF80FF80FF80ULL)
          break;
        for (int k = 0; k < 4; ++k)
          out[k] = static_cast<char>(wide[i + k]);
        out += 4;
        i += 4;
      }
      if (i == wide.size())
        break;
      const char16_t unit = wide[i];
      if (unit < 0x80) {
        *out++ = static_cast<char>(unit);
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
          wide[i + 1] <= 0xDFFF) {
        // GBK has nothing beyond the basic plane: the pair is one missing character.
        *out++ = '?';
        ++i;
        continue;
      }
      const std::uint16_t code = gbk::kToAnsi[unit];
      if (code == 0) {
        *out++ = '?';
      } else if (code < 0x100) {
        *out++ = static_cast<char>(code);
      } else {
        *out++ = static_cast<char>(code >> 8);
        *out++ = static_cast<char>(code & 0xFF);
      }
    }
    ansi.resize(static_cast<std::size_t>(out - ansi.data()));
    return ansi;
  }

  std::string FormatLocalTime(std::int64_t seconds, std::string_view ansi_pattern) override {
    // strftime copies everything but its directives; in UTF-8 no byte of a Chinese character
    // can be mistaken for '%'.
    std::string utf8_pattern = veq::text::WideToUtf8(AnsiToWide(ansi_pattern));
    return WideToAnsi(veq::text::Utf8ToWide(StrftimeUtf8(seconds, utf8_pattern)));
  }
};

} // namespace

std::unique_ptr<Text> MakeDefaultText() {
  return std::make_unique<DefaultText>();
}

} // namespace veq::platform

namespace veq::text {

std::u16string AnsiToWide(std::string_view ansi) {
  return platform::Current().text->AnsiToWide(ansi);
}

std::string WideToAnsi(std::u16string_view wide) {
  return platform::Current().text->WideToAnsi(wide);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return WideToAnsi(Utf8ToWide(utf8));
}

std::string AnsiToUtf8(std::string_view ansi) {
  return WideToUtf8(AnsiToWide(ansi));
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string wide;
  wide.reserve(utf8.size());
  size_t i = 0;
  auto byte_at = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < utf8.size()) {
    unsigned char lead = byte_at(i);
    if (lead < 0x80) {
      wide.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned char next = byte_at(i + k);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        code = (code << 6) | (next & 0x3F);
      }
    }
    if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (!valid) {
      // One replacement per bad byte, so the text after it is kept.
      wide.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return wide;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string utf8;
  utf8.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t code = wide[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD; // a lone half of a pair has no UTF-8 form
    }
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

std::string FormatInt(std::int64_t value) {
  return std::to_string(value);
}

std::string FormatFixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 100);
  auto print = [value](int precision) {
    const int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
    std::string printed(static_cast<std::size_t>(length), '\0');
    std::snprintf(printed.data(), printed.size() + 1, "%.*f", precision, value);
    return printed;
  };
  if (!std::isfinite(value))
    return print(decimals);
  // A double is a whole number of 2^(exponent - 53), which takes no more decimals than that
  // many binary places: printed with them it is exact, and the digits past the cut tell a true
  // tie from a value merely close to one.
  int exponent = 0;
  std::frexp(value, &exponent);
  const std::string exact = print(decimals + std::max(1, 53 - exponent));
  const std::size_t point = exact.find('.');
  const std::size_t cut = point + 1 + static_cast<std::size_t>(decimals);
  const bool tie = exact[cut] == '5' && exact.find_first_not_of('0', cut + 1) == std::string::npos;
  if (!tie)
    return print(decimals);
  // Away from zero: keep the digits before the cut and add one to the last of them.
  std::string rounded = exact.substr(0, decimals == 0 ? point : cut);
  const std::size_t first_digit = rounded[0] == '-' ? 1 : 0;
  std::size_t i = rounded.size();
  while (i > first_digit) {
    --i;
    if (rounded[i] == '.')
      continue;
    if (rounded[i] != '9') {
      ++rounded[i];
      return rounded;
    }
    rounded[i] = '0';
  }
  rounded.insert(first_digit, 1, '1');
  return rounded;
}

std::int32_t ParseInt(std::string_view text) {
  size_t i = 0;
  auto is_blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && is_blank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so INT32_MIN itself is reachable; stop growing once past
  // the range, the result is clamped anyway.
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (magnitude <= kLimit)
      magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::string FormatLocalTime(std::int64_t seconds, std::string_view ansi_pattern) {
  return platform::Current().text->FormatLocalTime(seconds, ansi_pattern);
}

std::string FormatSealTime(std::int64_t seconds) {
  // The pattern is kept in UTF-8 here and turned into ANSI like every other text.
  static constexpr char kSealTimePattern[] = "%Y年%m月%d日 %H时%M分%S秒";
  return FormatLocalTime(seconds, Utf8ToAnsi(kSealTimePattern));
}

} // namespace veq::text
