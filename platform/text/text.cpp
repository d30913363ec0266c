#include "platform/text/text.h"

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace veq::platform {

namespace {

// The GBK code page as two lookup tables. They are made once from the C library's converter
// and never change after, so every Text object shares them and conversion is table lookups.
struct GbkTables {
  // Byte -> UTF-16 for bytes that stand alone; 0 marks a lead byte or an unusable byte.
  std::array<char16_t, 256> single{};
  std::array<bool, 256> is_lead{};
  // (lead - 0x80) * 256 + trail -> UTF-16; 0 marks a pair that is not a character.
  std::vector<char16_t> pair = std::vector<char16_t>(128 * 256, 0);
  // UTF-16 unit -> GBK: 0 means GBK lacks it; below 0x100 one byte, else lead << 8 | trail.
  std::vector<std::uint16_t> to_gbk = std::vector<std::uint16_t>(0x10000, 0);
};

class Converter {
public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok())
      iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts a whole input; false when any part of it cannot be converted.
  bool Convert(const char* in, size_t in_size, char* out, size_t out_capacity, size_t* out_size) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in);
    char* out_ptr = out;
    size_t in_left = in_size;
    size_t out_left = out_capacity;
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
      return false;
    if (in_left != 0)
      return false;
    *out_size = out_capacity - out_left;
    return true;
  }

private:
  iconv_t handle_;
};

GbkTables BuildGbkTables() {
  GbkTables tables;
  Converter decode("UTF-16LE", "CP936");
  Converter encode("CP936", "UTF-16LE");
  if (!decode.ok() || !encode.ok()) {
    // Without the converter we still keep ASCII working, so the system is usable in English.
    for (int b = 0; b < 0x80; ++b) {
      tables.single[b] = static_cast<char16_t>(b);
      tables.to_gbk[b] = static_cast<std::uint16_t>(b);
    }
    return tables;
  }
  auto decode_one = [&](const char* bytes, size_t size) -> char16_t {
    char out[8];
    size_t out_size = 0;
    if (!decode.Convert(bytes, size, out, sizeof out, &out_size) || out_size != 2)
      return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
  };
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    tables.single[b] = b == 0 ? u'\0' : decode_one(&byte, 1);
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    if (tables.single[lead] != 0)
      continue;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F)
        continue;
      char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t wide = decode_one(bytes, 2);
      if (wide == 0)
        continue;
      tables.pair[(lead - 0x80) * 256 + trail] = wide;
      tables.is_lead[lead] = true;
    }
  }
  for (std::uint32_t unit = 1; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
      continue;
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char out[8];
    size_t out_size = 0;
    if (!encode.Convert(in, 2, out, sizeof out, &out_size))
      continue;
    if (out_size == 1) {
      tables.to_gbk[unit] = static_cast<unsigned char>(out[0]);
    } else if (out_size == 2) {
      tables.to_gbk[unit] = static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                                       static_cast<unsigned char>(out[1]));
    }
  }
  return tables;
}

const GbkTables& Tables() {
  static const GbkTables tables = BuildGbkTables();
  return tables;
}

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
  DefaultText() : tables_(Tables()) {}

  std::u16string AnsiToWide(std::string_view ansi) override {
    std::u16string wide;
    wide.reserve(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
      auto byte = static_cast<unsigned char>(ansi[i]);
      if (byte < 0x80) {
        wide.push_back(static_cast<char16_t>(byte));
        continue;
      }
      if (tables_.is_lead[byte] && i + 1 < ansi.size()) {
        auto trail = static_cast<unsigned char>(ansi[i + 1]);
        char16_t unit = tables_.pair[(byte - 0x80) * 256 + trail];
        if (unit != 0) {
          wide.push_back(unit);
          ++i;
          continue;
        }
      }
      char16_t single = tables_.single[byte];
      wide.push_back(single != 0 ? single : u'?');
    }
    return wide;
  }

  std::string WideToAnsi(std::u16string_view wide) override {
    std::string ansi;
    ansi.reserve(wide.size() * 2);
    for (size_t i = 0; i < wide.size(); ++i) {
      char16_t unit = wide[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
          wide[i + 1] <= 0xDFFF) {
        // GBK has nothing beyond the basic plane: the pair is one missing character.
        ansi.push_back('?');
        ++i;
        continue;
      }
      std::uint16_t code = unit == 0 ? 0 : tables_.to_gbk[unit];
      if (unit == 0) {
        ansi.push_back('\0');
      } else if (code == 0) {
        ansi.push_back('?');
      } else if (code < 0x100) {
        ansi.push_back(static_cast<char>(code));
      } else {
        ansi.push_back(static_cast<char>(code >> 8));
        ansi.push_back(static_cast<char>(code & 0xFF));
      }
    }
    return ansi;
  }

  std::string FormatLocalTime(std::int64_t seconds, std::string_view ansi_pattern) override {
    // strftime copies everything but its directives; in UTF-8 no byte of a Chinese character
    // can be mistaken for '%'.
    std::string utf8_pattern = veq::text::WideToUtf8(AnsiToWide(ansi_pattern));
    return WideToAnsi(veq::text::Utf8ToWide(StrftimeUtf8(seconds, utf8_pattern)));
  }

private:
  const GbkTables& tables_;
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
