// The GBK code page (code page 936) as lookup tables, made at build time from the C library's
// converter (platform/text/generator), so conversion needs no converter and no start-up work.
#pragma once

#include <cstdint>

namespace veq::platform::gbk {

// Byte -> UTF-16 for bytes that stand alone; 0 marks a lead byte or an unusable byte.
extern const char16_t kSingle[256];
// Bytes that start a two-byte character.
extern const bool kIsLead[256];
// (lead - 0x80) * 256 + trail -> UTF-16; 0 marks a pair that is not a character.
extern const char16_t kPair[128 * 256];
// UTF-16 unit -> GBK: 0 means GBK lacks it; below 0x100 one byte, else lead << 8 | trail.
extern const std::uint16_t kToAnsi[0x10000];

} // namespace veq::platform::gbk
