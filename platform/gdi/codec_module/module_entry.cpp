// The entry point of libveqcodecs.so: the codecs built on libpng, libjpeg and giflib.
#include "platform/gdi/codec_module.h"

extern "C" __attribute__((visibility("default"))) const veq::platform::codec::LibraryCodecs*
VeqPictureCodecs() {
  using namespace veq::platform::codec;
  static constexpr LibraryCodecs codecs{&DecodePng, &DecodeJpeg, &DecodeGif};
  return &codecs;
}
