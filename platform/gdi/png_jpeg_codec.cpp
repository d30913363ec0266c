// PNG through libpng's simplified interface, JPEG through libjpeg.
#include "platform/gdi/codecs.h"

#include <csetjmp>
#include <jpeglib.h>
#include <memory>
#include <png.h>
#include <stdio.h> // jpeglib.h needs FILE and size_t first

namespace veq::platform::codec {

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The resolution from the pHYs chunk, which the simplified interface does not report.
void ReadPngResolution(std::span<const std::uint8_t> data, Decoded* out) {
  std::size_t offset = 8;
  while (offset + 8 <= data.size()) {
    std::uint32_t length = BigEndian32(&data[offset]);
    const std::uint8_t* type = &data[offset + 4];
    if (length > data.size() - offset - 8)
      return;
    if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
      const std::uint8_t* body = &data[offset + 8];
      if (body[8] == 1) { // pixels per metre
        out->dpi_x = DpiFromPixelsPerMetre(BigEndian32(body));
        out->dpi_y = DpiFromPixelsPerMetre(BigEndian32(body + 4));
      }
      return;
    }
    if (std::memcmp(type, "IDAT", 4) == 0)
      return;
    offset += 12 + static_cast<std::size_t>(length);
  }
}

} // namespace

bool DecodePng(std::span<const std::uint8_t> data, Decoded* out) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
    return false;
  if (!SizeAllowed(png.width, png.height)) {
    png_image_free(&png);
    return false;
  }
  // BGRA in memory is 0xAARRGGBB read as a little-endian 32-bit value.
  png.format = PNG_FORMAT_BGRA;
  Image& image = out->image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.assign(static_cast<std::size_t>(png.width) * png.height, 0);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  out->dpi_x = out->dpi_y = 96;
  ReadPngResolution(data, out);
  return true;
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we jump back to
// the decoder. Everything that must outlive the jump lives on the heap behind `state`.
struct JpegState {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  std::jmp_buf jump;
  bool created = false;
  std::vector<std::uint8_t> row;
};

[[noreturn]] void JpegErrorExit(j_common_ptr common) {
  auto* state = static_cast<JpegState*>(common->client_data);
  std::longjmp(state->jump, 1);
}

// Warnings are counted, not printed: a warning means the data is damaged.
void JpegQuiet(j_common_ptr common, int level) {
  if (level < 0)
    common->err->num_warnings++;
}

} // namespace

bool DecodeJpeg(std::span<const std::uint8_t> data, Decoded* out) {
  auto state = std::make_unique<JpegState>();
  state->info.err = jpeg_std_error(&state->error);
  state->error.error_exit = JpegErrorExit;
  state->error.emit_message = JpegQuiet;
  state->info.client_data = state.get();
  if (setjmp(state->jump)) {
    if (state->created)
      jpeg_destroy_decompress(&state->info);
    return false;
  }
  jpeg_create_decompress(&state->info);
  state->created = true;
  jpeg_mem_src(&state->info, data.data(), static_cast<unsigned long>(data.size()));
  // Even a blank picture costs a couple of bits per 8 x 8 block, so a file of n bytes holds at
  // most a few hundred pixels per byte; a header that claims more lies, and is refused before
  // anything is allocated for it.
  constexpr long long kMostPixelsPerByte = 1024;
  if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK ||
      !SizeAllowed(state->info.image_width, state->info.image_height) ||
      static_cast<long long>(state->info.image_width) * state->info.image_height >
          kMostPixelsPerByte * static_cast<long long>(data.size())) {
    jpeg_destroy_decompress(&state->info);
    return false;
  }
  state->info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&state->info);
  if (state->info.output_components != 3) {
    jpeg_destroy_decompress(&state->info);
    return false;
  }
  out->image.width = static_cast<int>(state->info.output_width);
  out->image.height = static_cast<int>(state->info.output_height);
  out->image.pixels.assign(
      static_cast<std::size_t>(out->image.width) * static_cast<std::size_t>(out->image.height), 0);
  state->row.resize(static_cast<std::size_t>(out->image.width) * 3);
  while (state->info.output_scanline < state->info.output_height) {
    JSAMPROW rows[1] = {state->row.data()};
    std::size_t y = state->info.output_scanline;
    if (jpeg_read_scanlines(&state->info, rows, 1) != 1)
      break;
    std::uint32_t* line = out->image.pixels.data() + y * static_cast<std::size_t>(out->image.width);
    for (int x = 0; x < out->image.width; ++x) {
      const std::uint8_t* p = &state->row[static_cast<std::size_t>(x) * 3];
      line[x] = 0xFF000000u | (static_cast<std::uint32_t>(p[0]) << 16) |
                (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    }
  }
  // A file cut short or damaged in its data makes libjpeg warn and pad with grey; we refuse
  // it instead of showing a half picture.
  bool damaged =
      state->error.num_warnings > 0 || state->info.output_scanline < state->info.output_height;
  if (!damaged)
    jpeg_finish_decompress(&state->info);
  damaged = damaged || state->error.num_warnings > 0;
  int unit = state->info.density_unit;
  int dx = state->info.X_density, dy = state->info.Y_density;
  jpeg_destroy_decompress(&state->info);
  state->created = false;
  if (damaged)
    return false;
  out->dpi_x = out->dpi_y = 96;
  if (unit == 1 && dx > 0 && dy > 0) {
    out->dpi_x = dx;
    out->dpi_y = dy;
  } else if (unit == 2 && dx > 0 && dy > 0) {
    out->dpi_x = (dx * 254 + 50) / 100;
    out->dpi_y = (dy * 254 + 50) / 100;
  }
  return true;
}

} // namespace veq::platform::codec
