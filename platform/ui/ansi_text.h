// ANSI (GBK) text helpers the window manager and its controls share: copying a text into a
// caller's buffer the way the platform's text getters do.
#pragma once

#include <cstddef>
#include <string>

namespace veq::platform {

// The number of bytes of `text` that fit in `room` bytes without splitting a double-byte
// character: a GBK lead byte (0x81..0xFE) always comes with the byte after it.
std::size_t AnsiPrefixLength(const std::string& text, std::size_t room);

// Copies at most max_count - 1 bytes and a terminating NUL, never half a character; returns
// the bytes copied (0 for a null buffer or no room).
int CopyAnsi(const std::string& text, char* buffer, int max_count);

} // namespace veq::platform
