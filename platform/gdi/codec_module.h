// The picture codecs that need outside libraries (libpng, libjpeg, giflib) are a module of
// their own, libveqcodecs.so beside the platform library, loaded at the first PNG, JPEG or GIF
// picture: a command that draws none never loads those libraries.
#pragma once

#include "platform/gdi/codecs.h"

namespace veq::platform::codec {

struct LibraryCodecs {
  bool (*decode_png)(std::span<const std::uint8_t> data, Decoded* out);
  bool (*decode_jpeg)(std::span<const std::uint8_t> data, Decoded* out);
  bool (*decode_gif)(std::span<const std::uint8_t> data, bool first_only,
                     std::vector<GifFrame>* frames);
};

constexpr const char* kCodecModule = "libveqcodecs.so";
// The module's only export: `const LibraryCodecs* VeqPictureCodecs()`.
constexpr const char* kCodecEntryPoint = "VeqPictureCodecs";

} // namespace veq::platform::codec
