/*
 * Converts one UTF-8 text of texts.h to ANSI (GBK) through the platform's text conversion.
 */
#include "src/resources/texts.h"

#include "platform/text/text.h"

namespace veq::resources {

std::string Text(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

} // namespace veq::resources
