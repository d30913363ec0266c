/*
 * Encodes a series of same-sized frames of 32-bit pixels as a GIF89a file held in memory. WriteGif
 * checks the input, lets Palette rank every frame's colours into one global table of at most 256
 * entries, and writes the header and the table. For each frame it writes a graphic control block
 * and an image descriptor; the first frame covers the whole image, and each later frame covers
 * only ChangedBox's rectangle of changed pixels. It maps those pixels to palette indexes and
 * passes them to Compress, whose LZW codes BitPacker packs into bytes that are then split into
 * sub-blocks. Only the low 24 bits of a pixel take part anywhere.
 */
#include "src/resources/gif_writer.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

namespace veq::resources {

namespace {

// Compress emits a clear code once its table has made this code.
constexpr int kMaxCode = 4095; // LZW codes are at most 12 bits wide
constexpr int kMaxColours = 256;

// Low byte first, as GIF stores 16-bit fields. Bits above 16 are dropped, which is why WriteGif
// rejects sizes over 0xFFFF.
void Put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The colours of every frame, most frequent first (equal counts by colour, so the same
// frames always give the same table), and the table index of any colour.
class Palette {
public:
  // Counts each colour over all frames, ranks them by count and keeps the top 256; a colour's
  // index is its rank. Example: white 900, black 100 and red 100 rank white 0, black 1 and red 2,
  // because the tie goes to the smaller value.
  explicit Palette(const std::vector<GifFrame>& frames) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (const GifFrame& frame : frames)
      for (std::uint32_t pixel : frame.pixels)
        ++counts[pixel & 0xFFFFFF];
    std::vector<std::pair<std::uint32_t, std::size_t>> ranked(counts.begin(), counts.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (ranked.size() > kMaxColours)
      ranked.resize(kMaxColours);
    for (const auto& [colour, count] : ranked) {
      index_[colour] = static_cast<std::uint8_t>(colours_.size());
      colours_.push_back(colour);
    }
  }

  const std::vector<std::uint32_t>& colours() const { return colours_; }

  // A colour dropped from the table maps to its nearest kept colour. The answer is cached in
  // index_, so later lookups of that colour skip the search.
  std::uint8_t IndexOf(std::uint32_t pixel) {
    pixel &= 0xFFFFFF;
    auto found = index_.find(pixel);
    if (found != index_.end())
      return found->second;
    const std::uint8_t nearest = Nearest(pixel);
    index_[pixel] = nearest;
    return nearest;
  }

  // Bits of the colour table: its size is 2 to the power of these, at least 2 entries.
  int TableBits() const {
    // Example: 5 colours need 3 bits (8 entries) and 256 colours need 8 bits, while 0 or 1 colour
    // still gives 1 bit and 2 entries.
    int bits = 1;
    while ((std::size_t{1} << bits) < colours_.size())
      ++bits;
    return bits;
  }

private:
  // Squared distance over red, green and blue. Only a strictly smaller distance replaces best, so
  // on a tie the earlier, more frequent entry wins.
  std::uint8_t Nearest(std::uint32_t pixel) const {
    auto channel = [](std::uint32_t colour, int shift) {
      return static_cast<int>((colour >> shift) & 0xFF);
    };
    long best_distance = std::numeric_limits<long>::max();
    std::size_t best = 0;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      long distance = 0;
      for (int shift : {16, 8, 0}) {
        const long d = channel(pixel, shift) - channel(colours_[i], shift);
        distance += d * d;
      }
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    return static_cast<std::uint8_t>(best);
  }

  std::vector<std::uint32_t> colours_;
  std::unordered_map<std::uint32_t, std::uint8_t> index_;
};

// Codes packed from the lowest bit up, as GIF wants them.
class BitPacker {
public:
  // Places the code above the pending bits and flushes whole bytes. At most 7 bits stay pending,
  // so codes of up to 12 bits never need more than 19 bits.
  void Put(int code, int width) {
    pending_ |= static_cast<std::uint32_t>(code) << pending_bits_;
    pending_bits_ += width;
    while (pending_bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
      pending_ >>= 8;
      pending_bits_ -= 8;
    }
  }
  // Writes the last partial byte padded with zeros and resets the packer.
  std::vector<std::uint8_t> Finish() {
    if (pending_bits_ > 0)
      bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
    pending_ = 0;
    pending_bits_ = 0;
    return std::move(bytes_);
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t pending_ = 0;
  int pending_bits_ = 0;
};

// The LZW code stream of colour indexes. The code width grows once the last code made no
// longer fits, exactly when a decoder, one entry behind, grows its own.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& indexes, int min_code_size) {
  // Clear and end codes sit just past the colour indexes. With min_code_size 2 they are 4 and 5,
  // codes start 3 bits wide, and new entries begin at 6.
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  int width = min_code_size + 1;
  int last_made = end;
  std::unordered_map<std::uint32_t, int> table;
  BitPacker bits;
  bits.Put(clear, width);
  int current = -1;
  // Greedy longest match: current holds the code of the string read so far, which grows one index
  // at a time while the table holds the pair.
  for (std::uint8_t value : indexes) {
    if (current < 0) {
      current = value;
      continue;
    }
    // The key puts the prefix code above the 8-bit next index; codes stay below 4096, so the key
    // fits in 20 bits.
    const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | value;
    if (auto found = table.find(key); found != table.end()) {
      current = found->second;
      continue;
    }
    // With no entry for the longer string, the prefix is emitted, the new string gets the next
    // code, and matching restarts from the single index.
    bits.Put(current, width);
    table[key] = ++last_made;
    if (last_made >= (1 << width) && width < 12)
      ++width;
    // After the last 12-bit code is made, a clear code resets the table, the width and the next
    // code.
    if (last_made == kMaxCode) {
      bits.Put(clear, width);
      table.clear();
      width = min_code_size + 1;
      last_made = end;
    }
    current = value;
  }
  // Flushes the final string before the end code; WriteGif always passes at least one index, since
  // every box has at least one pixel.
  if (current >= 0) {
    bits.Put(current, width);
    // Reading that code makes the decoder add one more entry, which may widen the end code.
    if (last_made + 1 >= (1 << width) && width < 12)
      ++width;
  }
  bits.Put(end, width);
  return bits.Finish();
}

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest box holding every pixel that differs between two frames; one pixel when none.
Box ChangedBox(const GifFrame& before, const GifFrame& after, int width, int height) {
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x);
      if (((before.pixels[at] ^ after.pixels[at]) & 0xFFFFFF) == 0)
        continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  // When no pixel differs, a 1 x 1 box at the origin still makes a frame, so that frame's delay is
  // kept.
  if (right < 0)
    return Box{0, 0, 1, 1};
  return Box{left, top, right - left + 1, bottom - top + 1};
}

} // namespace

std::vector<std::uint8_t> WriteGif(int width, int height, const std::vector<GifFrame>& frames) {
  // Returns an empty vector for a size that is not positive or does not fit in 16 bits, for no
  // frames, or for any frame whose pixel count is not width x height.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || frames.empty())
    return {};
  const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (const GifFrame& frame : frames)
    if (frame.pixels.size() != area)
      return {};

  Palette palette(frames);
  const int table_bits = palette.TableBits();
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, width);
  Put16(out, height);
  // Sets the global table flag, sets all colour resolution bits, and stores the table size as
  // table_bits - 1, so 8 bits give 0xF7.
  out.push_back(static_cast<std::uint8_t>(0x80 | 0x70 | (table_bits - 1))); // global table
  out.push_back(0);                                                         // background
  out.push_back(0);                                                         // aspect
  // Pads the table with black up to its power-of-two size.
  for (std::size_t i = 0; i < (std::size_t{1} << table_bits); ++i) {
    const std::uint32_t colour = i < palette.colours().size() ? palette.colours()[i] : 0;
    out.push_back(static_cast<std::uint8_t>(colour >> 16));
    out.push_back(static_cast<std::uint8_t>(colour >> 8));
    out.push_back(static_cast<std::uint8_t>(colour));
  }
  if (frames.size() > 1) {
    // Loop forever.
    const char kLoop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), kLoop, kLoop + sizeof kLoop - 1);
  }

  // GIF requires a minimum code size of at least 2, so even a 2-entry table codes with 2.
  const int min_code_size = std::max(2, table_bits);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const GifFrame& frame = frames[f];
    // Each later frame repaints only the rectangle that differs from the previous frame.
    const Box box =
        f == 0 ? Box{0, 0, width, height} : ChangedBox(frames[f - 1], frame, width, height);
    // Graphic control: left in place for the next frame, shown for the frame's delay.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
    // The delay is in hundredths of a second, clamped to what 16 bits can hold.
    Put16(out, std::clamp(frame.delay_centiseconds, 0, 0xFFFF));
    out.insert(out.end(), {0x00, 0x00});

    out.push_back(0x2C);
    Put16(out, box.left);
    Put16(out, box.top);
    Put16(out, box.width);
    Put16(out, box.height);
    out.push_back(0x00); // no table of its own, not interlaced

    std::vector<std::uint8_t> indexes;
    indexes.reserve(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
    for (int y = box.top; y < box.top + box.height; ++y)
      for (int x = box.left; x < box.left + box.width; ++x)
        indexes.push_back(palette.IndexOf(
            frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)]));
    const std::vector<std::uint8_t> data = Compress(indexes, min_code_size);
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    // Writes sub-blocks of at most 255 bytes, each after its length. For example, 600 bytes become
    // blocks of 255, 255 and 90, and then a zero byte ends the image data.
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t length = std::min<std::size_t>(255, data.size() - at);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0x00);
  }
  // Trailer byte that ends the file.
  out.push_back(0x3B);
  return out;
}

} // namespace veq::resources
