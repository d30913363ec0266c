// BMP files, the bitmaps inside icons and metafiles, and icon files.
#include "platform/gdi/codecs.h"

#include <algorithm>

namespace veq::platform::codec {

namespace {

// Pixels are stored uncompressed; the only other accepted value is kBiBitfields, where colour
// masks give each channel's position, and it is allowed only at 16 or 32 bits per pixel.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// The shift and width of a colour mask, to scale its value to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // The shift counts the zero bits below the mask, and the width counts the run of one bits above
  // them. For example, 0x03E0 gives shift 5 and bits 5. A mask with a gap, such as 0x0F0F, stops
  // at the first gap, giving shift 0 and bits 4.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (!m)
      return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    while (m & 1) {
      m >>= 1;
      ++bits;
    }
  }
  // A channel of 8 or more bits keeps its top 8 bits. A narrower channel is scaled to 0..255 with
  // rounding: a 5-bit 31 gives (7905+15)/31 = 255, and 16 gives (4080+15)/31 = 132.
  std::uint32_t Extract(std::uint32_t value) const {
    if (!mask || bits == 0)
      return 0;
    std::uint32_t v = (value & mask) >> shift;
    if (bits >= 8)
      return v >> (bits - 8);
    return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
  }
};

} // namespace

// Input shorter than a signature simply fails that signature's test. The first signature that
// matches decides the format.
Format Sniff(std::span<const std::uint8_t> d) {
  auto starts = [&](std::initializer_list<std::uint8_t> bytes) {
    if (d.size() < bytes.size())
      return false;
    return std::equal(bytes.begin(), bytes.end(), d.begin());
  };
  if (starts({'B', 'M'}))
    return Format::kBmp;
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
    return Format::kPng;
  if (starts({0xFF, 0xD8, 0xFF}))
    return Format::kJpeg;
  if (starts({'G', 'I', 'F', '8'}))
    return Format::kGif;
  if (starts({0x00, 0x00, 0x01, 0x00}))
    return Format::kIco;
  if (starts({0xD7, 0xCD, 0xC6, 0x9A}))
    return Format::kWmf;
  return Format::kUnknown;
}

// `data` starts at the info header, with no file header in front. The palette must follow the
// header directly, and the pixel bits must follow the palette directly. For an icon, the height
// counts the colour rows plus the AND-mask rows, and the mask follows the pixel bits.
bool DecodeDib(std::span<const std::uint8_t> data, bool icon, Decoded* out) {
  Reader r(data);
  std::uint32_t header_size;
  if (!r.U32(&header_size))
    return false;
  long long width, height;
  std::uint16_t planes, bpp;
  std::uint32_t compression = kBiRgb, colours_used = 0;
  std::int32_t ppm_x = 0, ppm_y = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  // A 12-byte core header has 16-bit sizes and 3-byte palette entries. Info headers of 40 to 256
  // bytes have signed 32-bit sizes and 4-byte entries.
  bool core = header_size == 12;
  std::size_t palette_entry = core ? 3 : 4;
  if (core) {
    std::uint16_t w, h;
    if (!r.U16(&w) || !r.U16(&h) || !r.U16(&planes) || !r.U16(&bpp))
      return false;
    width = w;
    height = h;
  } else if (header_size >= 40 && header_size <= 256) {
    std::int32_t w, h;
    std::uint32_t image_size, important;
    if (!r.I32(&w) || !r.I32(&h) || !r.U16(&planes) || !r.U16(&bpp) || !r.U32(&compression) ||
        !r.U32(&image_size) || !r.I32(&ppm_x) || !r.I32(&ppm_y) || !r.U32(&colours_used) ||
        !r.U32(&important))
      return false;
    width = w;
    height = h;
    // Headers of 52 bytes or more carry the red, green and blue masks inline, and headers of 56
    // bytes or more carry a fourth mask as well.
    if (header_size >= 52) {
      if (!r.U32(&masks[0]) || !r.U32(&masks[1]) || !r.U32(&masks[2]))
        return false;
      if (header_size >= 56 && !r.U32(&masks[3]))
        return false;
    }
    if (!r.Seek(header_size))
      return false;
    // Masks follow a plain info header.
    if (compression == kBiBitfields && header_size == 40) {
      if (!r.U32(&masks[0]) || !r.U32(&masks[1]) || !r.U32(&masks[2]))
        return false;
    }
  } else {
    return false;
  }
  if (planes != 1)
    return false;
  // A negative height means rows are stored top to bottom. Icons never use this, so a top-down
  // icon is rejected.
  bool top_down = height < 0;
  if (top_down) {
    if (icon)
      return false;
    height = -height;
  }
  // An icon entry of height 64 becomes a 32-row image. An odd height cannot split evenly between
  // colour and mask rows, so it is rejected.
  if (icon) {
    if (height % 2)
      return false;
    height /= 2;
  }
  if (!SizeAllowed(width, height))
    return false;
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
    return false;
  if (compression != kBiRgb && !(compression == kBiBitfields && (bpp == 16 || bpp == 32)))
    return false;

  // The palette.
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A count of zero means a full table, so 8 bits per pixel gives 256 entries. Entries are
    // stored blue, green, red and become opaque 0xAARRGGBB values.
    std::size_t entries = colours_used ? colours_used : (1u << bpp);
    if (entries > 256)
      return false;
    palette.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
      std::span<const std::uint8_t> entry;
      if (!r.Bytes(palette_entry, &entry))
        return false;
      palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(entry[2]) << 16) |
                   (static_cast<std::uint32_t>(entry[1]) << 8) | entry[0];
    }
  }
  // Without bitfields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8. At 24 bits per pixel
  // and below the masks are not used.
  if (compression != kBiBitfields) {
    if (bpp == 16) {
      masks[0] = 0x7C00;
      masks[1] = 0x03E0;
      masks[2] = 0x001F;
    } else if (bpp == 32) {
      masks[0] = 0x00FF0000;
      masks[1] = 0x0000FF00;
      masks[2] = 0x000000FF;
    }
  }
  Channel red(masks[0]), green(masks[1]), blue(masks[2]);

  // Each row is padded to a multiple of 4 bytes. Width 10 at 4 bits per pixel is 40 bits, so the
  // stride is (40+31)/32*4 = 8 bytes. The 1-bit mask row for width 10 is 4 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  std::size_t pixel_bytes = stride * static_cast<std::size_t>(height);
  std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  std::span<const std::uint8_t> bits, mask;
  if (!r.Bytes(pixel_bytes, &bits))
    return false;
  if (icon && !r.Bytes(mask_stride * static_cast<std::size_t>(height), &mask))
    return false;

  Image& image = out->image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  bool any_alpha = false;
  for (long long row = 0; row < height; ++row) {
    const std::uint8_t* in = bits.data() + static_cast<std::size_t>(row) * stride;
    // Bottom-up storage puts input row 0 at the last image line.
    long long y = top_down ? row : height - 1 - row;
    std::uint32_t* line = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (long long x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      if (bpp <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        // Indices are packed most significant bits first. At 4 bits per pixel, x = 1 is bit 4,
        // shifted by 8-4-4 = 0, so it is the low nibble.
        unsigned index = (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past a short palette reads as black, as the platform draws it.
        pixel = index < palette.size() ? palette[index] : 0xFF000000u;
      } else if (bpp == 24) {
        const std::uint8_t* p = in + x * 3;
        pixel = 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) |
                (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
      } else {
        const std::uint8_t* p = in + x * (bpp / 8);
        // Pixel values are little-endian: two bytes at 16 bits per pixel and four at 32.
        std::uint32_t value = bpp == 16
                                  ? static_cast<std::uint32_t>(p[0] | (p[1] << 8))
                                  : static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) |
                                        (static_cast<std::uint32_t>(p[3]) << 24);
        pixel = 0xFF000000u | (red.Extract(value) << 16) | (green.Extract(value) << 8) |
                blue.Extract(value);
        // Only icons carry alpha in their fourth byte; in a BMP file that byte is unused.
        if (icon && bpp == 32) {
          std::uint32_t alpha = value >> 24;
          any_alpha |= alpha != 0;
          pixel = (pixel & 0xFFFFFF) | (alpha << 24);
        }
      }
      line[x] = pixel;
    }
  }
  // A 32-bit icon whose alpha bytes are all zero is treated as opaque, and its transparency then
  // comes from the AND mask.
  if (icon && bpp == 32 && !any_alpha) {
    for (auto& p : image.pixels)
      p |= 0xFF000000u;
  }
  // The mask is applied unless the colour data carried real alpha. Mask rows are always read
  // bottom-up, because top-down icons were rejected earlier.
  if (icon && !(bpp == 32 && any_alpha)) {
    // The AND mask: set bits are transparent.
    for (long long row = 0; row < height; ++row) {
      const std::uint8_t* in = mask.data() + static_cast<std::size_t>(row) * mask_stride;
      long long y = height - 1 - row;
      std::uint32_t* line = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      for (long long x = 0; x < width; ++x)
        if ((in[x / 8] >> (7 - x % 8)) & 1)
          line[x] = 0;
    }
  }
  out->dpi_x = DpiFromPixelsPerMetre(ppm_x);
  out->dpi_y = DpiFromPixelsPerMetre(ppm_y);
  return true;
}

// The 14-byte file header is read first. Its magic 0x4D42 is 'B','M' read little-endian. The info
// header is then probed to find where the header and palette end.
bool DecodeBmp(std::span<const std::uint8_t> data, Decoded* out) {
  Reader r(data);
  std::uint16_t magic;
  std::uint32_t file_size, reserved, bits_offset;
  if (!r.U16(&magic) || magic != 0x4D42 || !r.U32(&file_size) || !r.U32(&reserved) ||
      !r.U32(&bits_offset))
    return false;
  if (bits_offset < 14 || bits_offset > data.size())
    return false;
  std::span<const std::uint8_t> dib = data.subspan(14);
  // The pixels start where the file header says, which may leave a gap after the palette;
  // find where the header and palette end.
  std::size_t palette_end = 14;
  {
    Reader probe(dib);
    std::uint32_t size;
    std::int32_t w, h;
    std::uint16_t planes, bpp;
    std::uint32_t compression = 0, image_size, colours = 0;
    if (!probe.U32(&size) || size < 12 || size > 256)
      return false;
    palette_end += size;
    if (size == 12) {
      std::uint16_t w16, h16;
      if (!probe.U16(&w16) || !probe.U16(&h16) || !probe.U16(&planes) || !probe.U16(&bpp))
        return false;
      // Core palettes always have a full 2^bpp entries of 3 bytes each.
      if (bpp <= 8)
        palette_end += 3u * (1u << bpp);
    } else {
      if (!probe.I32(&w) || !probe.I32(&h) || !probe.U16(&planes) || !probe.U16(&bpp) ||
          !probe.U32(&compression) || !probe.U32(&image_size) || !probe.Skip(8) ||
          !probe.U32(&colours))
        return false;
      // A 40-byte header with bitfields is followed by 12 bytes of masks, matching what DecodeDib
      // reads.
      if (compression == kBiBitfields && size == 40)
        palette_end += 12;
      if (bpp <= 8) {
        if (colours > 256)
          return false;
        palette_end += 4u * (colours ? colours : (1u << bpp));
      }
    }
  }
  if (palette_end > data.size())
    return false;
  // With no gap, the DIB is decoded in place. An offset that points inside the header or palette
  // is rejected.
  if (bits_offset == palette_end)
    return DecodeDib(dib, false, out);
  if (bits_offset < palette_end)
    return false;
  // Header and palette are joined to the pixel bits in a copy, so DecodeDib finds the bits right
  // after the palette.
  std::vector<std::uint8_t> packed(data.begin() + 14, data.begin() + palette_end);
  packed.insert(packed.end(), data.begin() + bits_offset, data.end());
  return DecodeDib(packed, false, out);
}

// The directory is 6 bytes: reserved 0, type 1 or 2, and a non-zero count, followed by 16-byte
// entries.
bool DecodeIco(std::span<const std::uint8_t> data, Decoded* out) {
  Reader r(data);
  std::uint16_t reserved, type, count;
  if (!r.U16(&reserved) || !r.U16(&type) || !r.U16(&count) || reserved != 0 ||
      (type != 1 && type != 2) || count == 0)
    return false;
  // The largest image, the deepest among equals.
  long best_area = -1;
  int best_depth = -1;
  std::uint32_t best_offset = 0, best_size = 0;
  for (int i = 0; i < count; ++i) {
    std::uint8_t w, h, colours, unused;
    std::uint16_t planes, depth;
    std::uint32_t size, offset;
    if (!r.U8(&w) || !r.U8(&h) || !r.U8(&colours) || !r.U8(&unused) || !r.U16(&planes) ||
        !r.U16(&depth) || !r.U32(&size) || !r.U32(&offset))
      return false;
    // A width or height byte of 0 stands for 256. Equal areas go to the greater depth, and an
    // exact tie keeps the earlier entry.
    long area = static_cast<long>(w ? w : 256) * (h ? h : 256);
    if (area > best_area || (area == best_area && depth > best_depth)) {
      best_area = area;
      best_depth = depth;
      best_offset = offset;
      best_size = size;
    }
  }
  // The second test compares best_size with the room left after the offset, so offset plus size
  // cannot overflow.
  if (best_offset > data.size() || best_size > data.size() - best_offset)
    return false;
  std::span<const std::uint8_t> image = data.subspan(best_offset, best_size);
  // An entry may hold a whole PNG file or a headerless DIB with its AND mask.
  if (Sniff(image) == Format::kPng) {
    if (!DecodePng(image, out))
      return false;
  } else if (!DecodeDib(image, true, out)) {
    return false;
  }
  // The resolution is always reported as 96, whatever the decoder found.
  out->dpi_x = out->dpi_y = 96;
  return true;
}

} // namespace veq::platform::codec
