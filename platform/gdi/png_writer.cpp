// PNG writing of our own: a picture is one run of rows (RGBA, 8 bits a channel, no filter)
// deflated in one call, between the chunks a PNG needs. It takes a fraction of what the
// general encoder took (which tried its row filters on every row), and a command that only
// writes a seal's picture needs neither libpng nor the codec module for it.
#include "platform/gdi/codecs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <libdeflate.h>
#include <memory>
#include <string_view>

namespace veq::platform::codec {
namespace {

// The quickest level on what a seal's picture holds (long runs of a few colours), whose runs
// level 1's matchfinder takes slower, and within a few percent of the smallest.
constexpr int kCompressionLevel = 4;
constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

void PutBigEndian(std::uint32_t value, std::vector<std::uint8_t>* out) {
  out->push_back(static_cast<std::uint8_t>(value >> 24));
  out->push_back(static_cast<std::uint8_t>(value >> 16));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
  out->push_back(static_cast<std::uint8_t>(value));
}

// Ends the chunk OpenChunk began at `length_at`, whose data stands after it at the end of `out`:
// its length and type go before the data, its check after.
void CloseChunk(std::string_view type, std::size_t length_at, std::vector<std::uint8_t>* out) {
  const std::size_t data_size = out->size() - length_at - 8;
  std::uint8_t* length = out->data() + length_at;
  for (int i = 0; i < 4; ++i)
    length[i] = static_cast<std::uint8_t>(data_size >> (24 - 8 * i));
  std::copy(type.begin(), type.end(), out->begin() + static_cast<std::ptrdiff_t>(length_at + 4));
  PutBigEndian(
      static_cast<std::uint32_t>(libdeflate_crc32(0, out->data() + length_at + 4, 4 + data_size)),
      out);
}

// Room for a chunk's length and type, before its data is written.
std::size_t OpenChunk(std::vector<std::uint8_t>* out) {
  const std::size_t at = out->size();
  out->resize(at + 8);
  return at;
}

} // namespace

namespace {

// `alpha`: each pixel's alpha is written (RGBA), else none (RGB: the picture is opaque).
bool Encode(const Image& image, bool alpha, std::vector<std::uint8_t>* png) {
  if (!png || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
    return false;
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t channels = alpha ? 4 : 3;
  // Each row: its filter (none), then red, green, blue (and alpha) of each pixel. Left
  // uninitialised until written: a picture's buffers are fresh pages, touched once.
  const std::size_t row_size = 1 + channels * width;
  const std::size_t rows_size = row_size * height;
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[rows_size]);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows.get() + y * row_size;
    *row++ = 0;
    const std::uint32_t* pixel = image.pixels.data() + y * width;
    for (std::size_t x = 0; x < width; ++x, row += channels) {
      const std::uint32_t argb = pixel[x];
      row[0] = static_cast<std::uint8_t>(argb >> 16);
      row[1] = static_cast<std::uint8_t>(argb >> 8);
      row[2] = static_cast<std::uint8_t>(argb);
      if (alpha)
        row[3] = static_cast<std::uint8_t>(argb >> 24);
    }
  }
  const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor)
    return false;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows_size);
  const std::unique_ptr<std::uint8_t[]> deflated(new std::uint8_t[bound]);
  const std::size_t written =
      libdeflate_zlib_compress(compressor.get(), rows.get(), rows_size, deflated.get(), bound);
  if (written == 0 || written > 0x7FFFFFFFu)
    return false;

  std::vector<std::uint8_t>& out = *png;
  out.assign(std::begin(kSignature), std::end(kSignature));
  std::size_t chunk = OpenChunk(&out);
  PutBigEndian(static_cast<std::uint32_t>(width), &out);
  PutBigEndian(static_cast<std::uint32_t>(height), &out);
  // 8 bits a channel, truecolour (with alpha or without), deflate, the adaptive filter set,
  // no interlace.
  const std::uint8_t colour_type = alpha ? 6 : 2;
  out.insert(out.end(), {8, colour_type, 0, 0, 0});
  CloseChunk("IHDR", chunk, &out);
  // The pixels are sRGB (rendering intent: perceptual).
  chunk = OpenChunk(&out);
  out.push_back(0);
  CloseChunk("sRGB", chunk, &out);
  chunk = OpenChunk(&out);
  out.insert(out.end(), deflated.get(), deflated.get() + written);
  CloseChunk("IDAT", chunk, &out);
  chunk = OpenChunk(&out);
  CloseChunk("IEND", chunk, &out);
  return true;
}

} // namespace

bool EncodePng(const Image& image, std::vector<std::uint8_t>* png) {
  return Encode(image, true, png);
}

bool EncodeOpaquePng(const Image& image, std::vector<std::uint8_t>* png) {
  return Encode(image, false, png);
}

} // namespace veq::platform::codec
