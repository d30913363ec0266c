#include "src/resources/key_texts.h"

#include "platform/text/text.h"

#include <cstdio>

namespace veq::resources {

std::string KeyText(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

std::string KeyTextWithCode(const char* utf8_format, unsigned long code) {
  // Codes are shown as the 32-bit values they are on the key's own platform.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, utf8_format, static_cast<unsigned>(code & 0xFFFFFFFFu));
  return text::Utf8ToAnsi(buffer);
}

} // namespace veq::resources
