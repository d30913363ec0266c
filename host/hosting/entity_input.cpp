#include "host/hosting/entity_input.h"

#include "platform/text/text.h"
#include "src/entity/entity_text.h"

#include <cstddef>
#include <cstdint>

namespace veq::host::hosting {

namespace {

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code points
// past U+10FFFF included), or npos.
std::size_t FirstBadUtf8(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return i;
    }
    if (size - i < length)
      return i;
    for (std::size_t k = 1; k < length; ++k) {
      if ((data[i + k] & 0xC0) != 0x80)
        return i;
      code = (code << 6) | (data[i + k] & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return i;
    i += length;
  }
  return std::string::npos;
}

} // namespace

std::optional<std::u16string>
DecodeEntityInput(const std::string& bytes, const EntityInputOptions& options, std::string* error) {
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    *error =
        "holds a NUL byte at offset " + std::to_string(nul) + "; an entity text cannot hold one";
    return std::nullopt;
  }
  std::u16string text;
  if (options.gbk) {
    text = text::AnsiToWide(bytes);
    if (text::WideToAnsi(text) != bytes) {
      *error = "is not GBK text";
      return std::nullopt;
    }
  } else {
    const std::size_t bad = FirstBadUtf8(bytes);
    if (bad != std::string::npos) {
      *error = "is not UTF-8 text (a bad byte at offset " + std::to_string(bad) +
               "); give --gbk for GBK text";
      return std::nullopt;
    }
    text = text::Utf8ToWide(bytes);
    // The seal keeps its text in GBK: a character it cannot hold would become '?'.
    if (text::AnsiToWide(text::WideToAnsi(text)) != text) {
      *error = "holds characters that GBK cannot store";
      return std::nullopt;
    }
  }
  const std::string stored = text::WideToAnsi(text);
  if (!options.force &&
      stored.compare(0, entity::kEntityBeginMarker.size(), entity::kEntityBeginMarker) != 0) {
    *error = "does not start with the entity's begin marker \"" +
             std::string(entity::kEntityBeginMarker) + "\"; give --force to store it anyway";
    return std::nullopt;
  }
  return text;
}

} // namespace veq::host::hosting
