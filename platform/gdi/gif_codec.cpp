// GIF through giflib, frame by frame, so we can bound what a hostile file makes us allocate.
#include "platform/gdi/codecs.h"

#include <algorithm>
#include <gif_lib.h>

namespace veq::platform::codec {

namespace {

// Read position over the caller's bytes, which giflib reaches through the handle's UserData. The
// offset never passes data.size() because each read is capped at what is left.
struct MemoryInput {
  std::span<const std::uint8_t> data;
  std::size_t offset = 0;
};

// giflib's input callback. It copies up to length bytes and returns how many it copied: fewer than
// asked once the data runs out, and 0 at its end, so a truncated file gives short reads instead of
// reads past the span.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  if (length <= 0)
    return 0;
  std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(length), input->data.size() - input->offset);
  std::memcpy(buffer, input->data.data() + input->offset, count);
  input->offset += count;
  return static_cast<int>(count);
}

// Deleter for the unique_ptr, so every return path closes the giflib handle; the close error code
// is dropped.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// More frames than any banner has; a file claiming more is refused beyond this.
constexpr int kMaxFrames = 2000;

} // namespace

// Decodes frames into whole-screen 0xAARRGGBB canvases, each composed over the frames before it,
// after first clearing frames. With first_only it stops after the first image. Returns true
// whenever at least one frame was produced, even if a later record failed.
bool DecodeGif(std::span<const std::uint8_t> data, bool first_only, std::vector<GifFrame>* frames) {
  frames->clear();
  MemoryInput input{data, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadFromMemory, &error));
  if (!gif)
    return false;
  // Logical screen size: every output frame is this big, and each image is placed on it at its
  // Left/Top offset.
  long long screen_w = gif->SWidth, screen_h = gif->SHeight;

  std::vector<std::uint32_t> canvas, previous;
  std::vector<GifPixelType> line;
  // Graphics control values (disposal, transparency index, delay) for the next image. They are
  // reset after each image, so an extension applies only to the image that follows it.
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  long long pixels_decoded = 0;
  bool failed = false;

  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      failed = true;
      break;
    }
    if (record == TERMINATE_RECORD_TYPE)
      break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR) {
        failed = true;
        break;
      }
      // Only a graphics control extension holding at least the 4 bytes it needs is decoded. Every
      // extension's sub-blocks must still be read to reach the next record.
      if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4)
        DGifExtensionToGCB(extension[0], extension + 1, &control);
      while (extension) {
        if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR) {
          failed = true;
          break;
        }
      }
      if (failed)
        break;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) {
      failed = true;
      break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      failed = true;
      break;
    }
    const GifImageDesc& desc = gif->Image;
    long long fw = desc.Width, fh = desc.Height;
    // A screen of zero size takes the first image's extent instead; for example, a 40x30 image at
    // (5, 0) gives a 45x30 screen.
    if (screen_w <= 0 || screen_h <= 0) {
      screen_w = desc.Left + fw;
      screen_h = desc.Top + fh;
    }
    // Every frame is decoded in full and kept as a whole canvas, so the budget counts both:
    // tiny frames on a huge screen would otherwise keep a screenful of memory each.
    pixels_decoded += fw * fh + screen_w * screen_h;
    if (!SizeAllowed(screen_w, screen_h) || !SizeAllowed(fw, fh) ||
        pixels_decoded > 4 * kMaxPicturePixels || static_cast<int>(frames->size()) >= kMaxFrames) {
      failed = true;
      break;
    }
    // Allocated once, at the first image, as fully transparent (0); later images draw over it.
    if (canvas.empty())
      canvas.assign(static_cast<std::size_t>(screen_w) * static_cast<std::size_t>(screen_h), 0);
    // A local colour table wins over the global one; an image with neither is refused.
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colours) {
      failed = true;
      break;
    }
    // Snapshot taken before drawing, so disposal can put back the canvas as it was under this
    // frame.
    if (control.DisposalMode == DISPOSE_PREVIOUS)
      previous = canvas;

    line.resize(static_cast<std::size_t>(fw));
    // Interlaced images deliver rows in four passes: every 8th row from 0, every 8th from 4, every
    // 4th from 2, then every 2nd from 1. Other images deliver rows in plain order.
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes && !failed; ++pass) {
      int start = desc.Interlace ? kPassStart[pass] : 0;
      int step = desc.Interlace ? kPassStep[pass] : 1;
      for (long long row = start; row < fh; row += step) {
        if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR) {
          failed = true;
          break;
        }
        // Rows and columns outside the screen are still read, keeping the stream in step, but are
        // not drawn.
        long long y = desc.Top + row;
        if (y < 0 || y >= screen_h)
          continue;
        std::uint32_t* out = canvas.data() + static_cast<std::size_t>(y) * screen_w;
        for (long long column = 0; column < fw; ++column) {
          long long x = desc.Left + column;
          if (x < 0 || x >= screen_w)
            continue;
          int index = line[static_cast<std::size_t>(column)];
          // Transparent pixels keep whatever earlier frames drew there.
          if (index == control.TransparentColor)
            continue;
          // An index past the colour table is drawn as opaque black.
          if (index >= colours->ColorCount) {
            out[x] = 0xFF000000u;
            continue;
          }
          const GifColorType& c = colours->Colors[index];
          out[x] = 0xFF000000u | (static_cast<std::uint32_t>(c.Red) << 16) |
                   (static_cast<std::uint32_t>(c.Green) << 8) | c.Blue;
        }
      }
    }
    if (failed)
      break;

    GifFrame frame;
    frame.image.width = static_cast<int>(screen_w);
    frame.image.height = static_cast<int>(screen_h);
    // A copy of the canvas, so the frame keeps its pixels while the canvas goes on to the next
    // image.
    frame.image.pixels = canvas;
    frame.delay_centiseconds = control.DelayTime;
    frames->push_back(std::move(frame));
    if (first_only)
      break;

    // What the next frame starts from.
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      // Background disposal clears only this image's rectangle, clipped to the screen, to
      // transparent 0.
      for (long long y = std::max<long long>(desc.Top, 0);
           y < std::min<long long>(desc.Top + fh, screen_h); ++y)
        for (long long x = std::max<long long>(desc.Left, 0);
             x < std::min<long long>(desc.Left + fw, screen_w); ++x)
          canvas[static_cast<std::size_t>(y) * screen_w + x] = 0;
    } else if (control.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
      // Previous disposal restores the snapshot taken before this image was drawn.
      canvas = previous;
    }
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  // A file damaged after its first complete frame still animates what it has; one damaged
  // before is refused.
  return !frames->empty();
}

} // namespace veq::platform::codec
