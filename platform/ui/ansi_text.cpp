/*
 * Measures and copies GBK text without splitting a two-byte character.
 */
#include "platform/ui/ansi_text.h"

#include <cstring>

namespace veq::platform {

std::size_t AnsiPrefixLength(const std::string& text, std::size_t room) {
  std::size_t length = 0;
  while (length < text.size()) {
    std::size_t step =
        static_cast<unsigned char>(text[length]) >= 0x81 && length + 1 < text.size() ? 2 : 1;
    if (length + step > room)
      break;
    length += step;
  }
  return length;
}

int CopyAnsi(const std::string& text, char* buffer, int max_count) {
  if (!buffer || max_count <= 0)
    return 0;
  std::size_t length = AnsiPrefixLength(text, static_cast<std::size_t>(max_count) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

} // namespace veq::platform
