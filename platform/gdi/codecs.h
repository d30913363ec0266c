// Picture decoders and the PNG encoder. Every decoder meets hostile input: it reads only
// through bounds-checked readers, refuses pictures beyond kMaxPicturePixels, and reports a
// damaged file as false instead of drawing garbage.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace veq::platform::codec {

// Little-endian reads that fail instead of running past the end.
class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return data_.size() - offset_; }
  bool Seek(std::size_t offset) {
    if (offset > data_.size())
      return false;
    offset_ = offset;
    return true;
  }
  bool Skip(std::size_t count) {
    if (count > remaining())
      return false;
    offset_ += count;
    return true;
  }
  bool U8(std::uint8_t* value) { return Read(value, 1); }
  bool U16(std::uint16_t* value) { return Read(value, 2); }
  bool U32(std::uint32_t* value) { return Read(value, 4); }
  bool I16(std::int16_t* value) {
    std::uint16_t raw;
    if (!U16(&raw))
      return false;
    *value = static_cast<std::int16_t>(raw);
    return true;
  }
  bool I32(std::int32_t* value) {
    std::uint32_t raw;
    if (!U32(&raw))
      return false;
    *value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool Bytes(std::size_t count, std::span<const std::uint8_t>* out) {
    if (count > remaining())
      return false;
    *out = data_.subspan(offset_, count);
    offset_ += count;
    return true;
  }

private:
  template <typename T> bool Read(T* value, std::size_t width) {
    if (width > remaining())
      return false;
    T result = 0;
    for (std::size_t i = 0; i < width; ++i)
      result |= static_cast<T>(static_cast<T>(data_[offset_ + i]) << (8 * i));
    offset_ += width;
    *value = result;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
};

struct Decoded {
  Image image; // 0xAARRGGBB
  int dpi_x = 96;
  int dpi_y = 96;
};

inline bool SizeAllowed(long long width, long long height) {
  return width > 0 && height > 0 && width <= 1 << 20 && height <= 1 << 20 &&
         width * height <= kMaxPicturePixels;
}

// Resolution from pixels per metre; none recorded reads as the screen's usual 96.
inline int DpiFromPixelsPerMetre(long long ppm) {
  if (ppm <= 0)
    return 96;
  long long dpi = (ppm * 254 + 5000) / 10000;
  return dpi < 1 ? 96 : static_cast<int>(dpi > 100000 ? 100000 : dpi);
}

enum class Format { kUnknown, kBmp, kPng, kJpeg, kGif, kIco, kWmf };
Format Sniff(std::span<const std::uint8_t> data);

bool DecodeBmp(std::span<const std::uint8_t> data, Decoded* out);
// A device-independent bitmap starting at its info header. `icon` says the height covers the
// colour rows and an AND mask below them, as inside icon files; only there does a 32-bit
// bitmap's fourth byte count as alpha.
bool DecodeDib(std::span<const std::uint8_t> data, bool icon, Decoded* out);
bool DecodePng(std::span<const std::uint8_t> data, Decoded* out);
// Written by our own writer (png_writer.cpp), not the codec module's: with each pixel's alpha,
// or opaque (the alpha bytes left out).
bool EncodePng(const Image& image, std::vector<std::uint8_t>* png);
bool EncodeOpaquePng(const Image& image, std::vector<std::uint8_t>* png);
bool DecodeJpeg(std::span<const std::uint8_t> data, Decoded* out);
bool DecodeIco(std::span<const std::uint8_t> data, Decoded* out);

struct GifFrame {
  Image image; // the whole logical screen after this frame
  int delay_centiseconds = 0;
};
// Frames of a GIF composed over each other; only the first when `first_only`.
bool DecodeGif(std::span<const std::uint8_t> data, bool first_only, std::vector<GifFrame>* frames);

} // namespace veq::platform::codec
