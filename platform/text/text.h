// Code pages and the small text conventions of the platform: the ANSI code page (GBK, code
// page 936) to and from UTF-16 and UTF-8, "%d" writing, atoi-rule reading and local-time
// formatting.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace veq::platform {

class Text {
public:
  virtual ~Text() = default;
  // ANSI (GBK) bytes to UTF-16. A byte sequence that is not GBK becomes '?' for each byte
  // that cannot start a character, as the platform's conversion does.
  virtual std::u16string AnsiToWide(std::string_view ansi) = 0;
  // UTF-16 to ANSI. A character GBK lacks becomes '?' (one per character, a surrogate pair
  // counts as one).
  virtual std::string WideToAnsi(std::u16string_view wide) = 0;
  // Local-time formatting with strftime directives (%Y %m %d %H %M %S) of a time in seconds
  // since 1970 UTC, in the time zone of the process (TZ). The pattern and result are ANSI.
  virtual std::string FormatLocalTime(std::int64_t seconds, std::string_view ansi_pattern) = 0;
};

std::unique_ptr<Text> MakeDefaultText();

} // namespace veq::platform

// Helpers that every layer uses; the conversions go through the installed Platform's Text.
namespace veq::text {

std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::u16string Utf8ToWide(std::string_view utf8); // pure UTF-8 decoding; bad bytes -> U+FFFD
std::string WideToUtf8(std::u16string_view wide); // pure UTF-8 encoding

// "%d".
std::string FormatInt(std::int64_t value);
// atoi rules: leading blanks skipped, optional sign, digits up to the first non-digit; no
// digits give 0. Values beyond 32 bits wrap as the platform's conversion does not promise
// anything there; we clamp to the 32-bit range.
std::int32_t ParseInt(std::string_view text);
// "%.Nf" with N = `decimals` (0 to 100; outside that range clamped), except that a value
// lying exactly halfway between two results is rounded away from zero. The C library here
// rounds such a tie to even (-3.125 -> "-3.12") while the runtime our seals were first made
// with rounds it away ("-3.13"); texts that go into a digest must be the same bytes on both.
std::string FormatFixed(double value, int decimals);
// "%Y年%m月%d日 %H时%M分%S秒" in ANSI.
std::string FormatSealTime(std::int64_t seconds);
std::string FormatLocalTime(std::int64_t seconds, std::string_view ansi_pattern);

} // namespace veq::text
