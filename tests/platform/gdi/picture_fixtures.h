// Small picture files made in code for the decoder tests: every format the picture loader
// reads, with a known size, resolution and pixel pattern.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gif_lib.h>
#include <jpeglib.h>
#include <stdio.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace veq::test::pictures {

using Bytes = std::vector<std::uint8_t>;
// The colour of a fixture pixel, 0x00RRGGBB.
using Pattern = std::function<std::uint32_t(int x, int y)>;

// Left half red, right half blue: enough to tell orientation and channel order apart.
inline std::uint32_t Halves(int x, int, int width) {
  // For width 12, x = 0..5 gives red and x = 6..11 gives blue.
  return x < width / 2 ? 0xFF0000 : 0x0000FF;
}

// Little-endian and low byte first: for example, 0x1234 is written as 0x34 then 0x12. Only the low
// 16 bits of `v` are kept.
inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Little-endian 32 bits, as two 16-bit halves with the low half first.
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Big-endian, most significant byte first, as PNG chunk lengths, fields and CRCs need.
inline void PutBig32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A device-independent bitmap (info header, palette, bottom-up rows). Palette formats use a
// palette of the colours the pattern produces (black, white, red, blue, green...).
inline Bytes MakeDib(int width, int height, int bpp, const Pattern& pattern, int ppm = 0,
                     bool icon = false) {
  // A colour the pattern produces that is not in this list falls back to index 0 (black) in
  // palette formats.
  std::vector<std::uint32_t> palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF,
                                        0x00FF00, 0x808080, 0xFFFF00, 0x00FFFF};
  Bytes b;
  // This writes the 40-byte BITMAPINFOHEADER size, which is also the offset of the palette within
  // the DIB.
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  // An icon's DIB height counts the colour image and its AND mask together, hence twice the
  // height.
  Put32(b, static_cast<std::uint32_t>(icon ? height * 2 : height));
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(bpp));
  // Compression 0 is uncompressed RGB. The image-size field after it may then be 0.
  Put32(b, 0);
  Put32(b, 0);
  // Horizontal and vertical pixels per metre; 0 leaves the resolution unstated.
  Put32(b, static_cast<std::uint32_t>(ppm));
  Put32(b, static_cast<std::uint32_t>(ppm));
  // 1 bpp gets 2 palette entries; 4 and 8 bpp both get the first 8 colours. Deeper formats carry
  // no palette.
  int entries = bpp <= 8 ? (bpp == 1 ? 2 : 8) : 0;
  Put32(b, static_cast<std::uint32_t>(entries));
  Put32(b, 0);
  for (int i = 0; i < entries; ++i)
    Put32(b, palette[static_cast<std::size_t>(i)]);
  // Each row is padded to a multiple of 4 bytes. For width 12 at 24 bpp this is (288 + 31) / 32 *
  // 4 = 36 bytes; at 1 bpp it is (12 + 31) / 32 * 4 = 4 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // A positive height means bottom-up rows, so the bottom pattern row (y = height - 1) is written
  // first; pattern y = 0 stays the top of the picture.
  for (int row = height - 1; row >= 0; --row) {
    Bytes line(stride, 0);
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = pattern(x, row);
      if (bpp <= 8) {
        unsigned index = 0;
        // This is a linear search in which the last match wins and an unmatched colour keeps index
        // 0.
        for (int i = 0; i < entries; ++i)
          if (palette[static_cast<std::size_t>(i)] == c)
            index = static_cast<unsigned>(i);
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        // Indices are packed from the most significant bits of each byte. At 4 bpp, x = 3 gives
        // bit 12, so byte 1 with shift 8 - 4 - 4 = 0 (the low nibble); at 1 bpp, x = 0 lands in
        // bit 7.
        line[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bpp - bit % 8));
      } else {
        std::size_t at = static_cast<std::size_t>(x) * (bpp / 8);
        // Pixels are stored in blue, green, red byte order, taken from 0x00RRGGBB; at 32 bpp the
        // fourth byte is an opaque 0xFF.
        line[at] = static_cast<std::uint8_t>(c);
        line[at + 1] = static_cast<std::uint8_t>(c >> 8);
        line[at + 2] = static_cast<std::uint8_t>(c >> 16);
        if (bpp == 32)
          line[at + 3] = 0xFF;
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  if (icon) {
    // An AND mask with nothing transparent.
    std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    // The mask is 1 bpp with rows padded to 4 bytes; all-zero bits leave every pixel opaque.
    b.insert(b.end(), mask_stride * static_cast<std::size_t>(height), 0);
  }
  return b;
}

inline Bytes MakeBmp(int width, int height, int bpp, const Pattern& pattern, int ppm = 0) {
  Bytes dib = MakeDib(width, height, bpp, pattern, ppm);
  // This must match the palette size `MakeDib` wrote. At 24 bpp the pixels start at 14 + 40 = 54;
  // at 8 bpp they start at 14 + 40 + 32 = 86.
  std::uint32_t header_and_palette = 40 + (bpp <= 8 ? (bpp == 1 ? 2 : 8) * 4 : 0);
  Bytes b = {'B', 'M'};
  // The file size counts the 14-byte file header plus the whole DIB. The next field is the
  // reserved zero.
  Put32(b, static_cast<std::uint32_t>(14 + dib.size()));
  Put32(b, 0);
  Put32(b, 14 + header_and_palette);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

// Pixels are row-major from the top, each 0xAARRGGBB with alpha forced to 0xFF so the image is
// fully opaque.
inline veq::platform::Image MakeImage(int width, int height, const Pattern& pattern) {
  veq::platform::Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(0xFF000000u | pattern(x, y));
  return image;
}

// A PNG; with dpi > 0 it carries a pHYs chunk right after its header.
inline Bytes MakePng(int width, int height, const Pattern& pattern, int dpi = 0) {
  Bytes png;
  veq::platform::EncodeImagePng(MakeImage(width, height, pattern), &png);
  if (dpi <= 0)
    return png;
  Bytes chunk;
  // The chunk length counts only the 9 data bytes (two 4-byte densities and the unit), not the
  // type or the CRC.
  PutBig32(chunk, 9);
  Bytes body = {'p', 'H', 'Y', 's'};
  // Dots per inch become pixels per metre with integer division; 192 dpi gives 1920000 / 254 =
  // 7559.
  std::uint32_t ppm = static_cast<std::uint32_t>(dpi * 10000 / 254);
  PutBig32(body, ppm);
  PutBig32(body, ppm);
  // Unit 1 means the densities are per metre.
  body.push_back(1);
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The CRC covers the chunk type and data but not the length, which is why it is computed over
  // `body` alone.
  PutBig32(chunk,
           static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  // After the signature (8) and the IHDR chunk (25).
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  return png;
}

inline Bytes MakeJpeg(int width, int height, const Pattern& pattern, int dpi = 0) {
  jpeg_compress_struct info{};
  // The standard error manager handles fatal errors in the library's own way; nothing here checks
  // for failure.
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library fills and sizes the buffer itself. It is only complete after
  // `jpeg_finish_compress`, then copied out and released with `free`.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // `jpeg_set_defaults` needs `in_color_space` set first, and it resets quality and density. That
  // is why quality and density are set after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (dpi > 0) {
    // Density unit 1 means JFIF dots per inch.
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(dpi);
    info.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // `next_scanline` advances by one with each write, so it doubles as the pattern row.
  while (info.next_scanline < info.image_height) {
    int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = pattern(x, y);
      // The red, green and blue bytes are unpacked from 0x00RRGGBB.
      row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(c >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(c >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(c);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

// A GIF of frames, each a full-screen picture with its delay; colour 0 of the palette can be
// made transparent.
struct GifFrameSpec {
  Pattern pattern;
  // The delay is in GIF's hundredths of a second.
  int delay = 0;
  // -1 means no transparent colour; any other value is a palette index that the frame leaves
  // see-through.
  int transparent_index = -1;
};

// This is the output callback for `EGifOpen`; `UserData` is the `&out` passed there. Returning
// `length` reports every byte as written.
inline int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

inline Bytes MakeGif(int width, int height, const std::vector<GifFrameSpec>& frames) {
  static const GifColorType kColours[8] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},
                                           {0, 0, 255},   {0, 255, 0},     {128, 128, 128},
                                           {255, 255, 0}, {0, 255, 255}};
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
  ColorMapObject* map = GifMakeMapObject(8, kColours);
  // This selects GIF89, the version that carries graphics control extensions (delays and
  // transparency).
  EGifSetGifVersion(gif, true);
  // The screen uses 8 bits of colour resolution, background index 0, and the 8-colour map as the
  // global palette.
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const GifFrameSpec& frame : frames) {
    // The fields are disposal, user-input flag, delay and transparent index.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, frame.delay,
                                 frame.transparent_index < 0 ? NO_TRANSPARENT_COLOR
                                                             : frame.transparent_index};
    GifByteType extension[4];
    std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    // Every frame covers the whole screen from (0, 0), without interlacing and with no local map,
    // so it uses the global palette.
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t c = frame.pattern(x, y);
        GifPixelType index = 0;
        // This is the same lookup as in `MakeDib`: the last match wins and an unknown colour
        // becomes index 0.
        for (int i = 0; i < 8; ++i) {
          std::uint32_t palette = (static_cast<std::uint32_t>(kColours[i].Red) << 16) |
                                  (kColours[i].Green << 8) | kColours[i].Blue;
          if (palette == c)
            index = static_cast<GifPixelType>(i);
        }
        line[static_cast<std::size_t>(x)] = index;
      }
      EGifPutLine(gif, line.data(), width);
    }
  }
  // Closing writes the GIF trailer into `out` through `WriteToBytes`.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// An icon file holding one image: a bitmap with its mask, or a PNG.
inline Bytes MakeIco(int width, int height, const Pattern& pattern, bool png) {
  Bytes image =
      png ? MakePng(width, height, pattern) : MakeDib(width, height, 32, pattern, 0, true);
  Bytes b;
  // This writes the icon directory: reserved 0, resource type 1 (icon), then a count of one image.
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 1);
  // A width or height byte of 0 stands for 256.
  b.push_back(static_cast<std::uint8_t>(width >= 256 ? 0 : width));
  b.push_back(static_cast<std::uint8_t>(height >= 256 ? 0 : height));
  // Colour count 0 and a reserved byte.
  b.push_back(0);
  b.push_back(0);
  // One plane and 32 bits per pixel.
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, static_cast<std::uint32_t>(image.size()));
  // The image starts at 22: the 6-byte directory header plus one 16-byte entry.
  Put32(b, 22);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A placeable metafile: records are (function, 16-bit parameters).
struct WmfRecord {
  std::uint16_t function;
  std::vector<std::uint16_t> params;
};

inline Bytes MakeWmf(int left, int top, int right, int bottom, int units_per_inch,
                     const std::vector<WmfRecord>& records) {
  Bytes b;
  // This opens the placeable header: the key, a handle of 0, the bounding box, units per inch, a
  // reserved 32-bit value and a checksum.
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  // Masking keeps negative coordinates as 16-bit two's complement.
  for (int v : {left, top, right, bottom})
    Put16(b, static_cast<unsigned>(v & 0xFFFF));
  Put16(b, static_cast<unsigned>(units_per_inch));
  Put32(b, 0);
  Put16(b, 0); // checksum: not checked by readers of ours
  // The size is counted in 16-bit words: the 9-word standard header, the 3-word end record, and 3
  // words per record (a 32-bit size plus the function) plus its parameters. For `MakeSampleWmf`
  // this is 12 + 7 + 8 + 4 + 4 + 7 = 42; the placeable header is not counted.
  std::size_t total_words = 9 + 3;
  std::size_t largest = 3;
  for (const WmfRecord& r : records) {
    total_words += 3 + r.params.size();
    largest = std::max(largest, 3 + r.params.size());
  }
  // This writes the standard header: memory type 1, a header of 9 words and version 0x0300, then
  // the total size. Eight object slots follow, then the largest record in words, and finally 0
  // parameters.
  Put16(b, 1);
  Put16(b, 9);
  Put16(b, 0x0300);
  Put32(b, static_cast<std::uint32_t>(total_words));
  Put16(b, 8);
  Put32(b, static_cast<std::uint32_t>(largest));
  Put16(b, 0);
  for (const WmfRecord& r : records) {
    Put32(b, static_cast<std::uint32_t>(3 + r.params.size()));
    Put16(b, r.function);
    for (std::uint16_t p : r.params)
      Put16(b, p);
  }
  // The closing record: 3 words long, function 0.
  Put32(b, 3);
  Put16(b, 0);
  return b;
}

// `Lo` and `Hi` split a 32-bit value such as a colour or raster operation into the two parameter
// words, low word first.
inline std::uint16_t Lo(std::uint32_t v) {
  return static_cast<std::uint16_t>(v & 0xFFFF);
}
inline std::uint16_t Hi(std::uint32_t v) {
  return static_cast<std::uint16_t>(v >> 16);
}

// A metafile 1 inch wide and half an inch high (1440 units per inch): a black brush and pen,
// a filled rectangle over its left half.
inline Bytes MakeSampleWmf() {
  // The records create a brush and a pen, select both, then draw a rectangle. Its parameters run
  // last to first (bottom, right, top, left), so it spans x 0..720 of the 1440-unit width and the
  // full 720-unit height.
  return MakeWmf(0, 0, 1440, 720, 1440,
                 {
                     {0x02FC, {0 /*BS_SOLID*/, Lo(0x000000), Hi(0x000000), 0}},    // brush -> 0
                     {0x02FA, {0 /*PS_SOLID*/, 1, 0, Lo(0x000000), Hi(0x000000)}}, // pen -> 1
                     {0x012D, {0}},
                     {0x012D, {1}},
                     {0x041B, {720, 720, 0, 0}}, // Rectangle(0, 0, 720, 720)
                 });
}

} // namespace veq::test::pictures
