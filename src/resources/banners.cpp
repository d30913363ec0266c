/*
 * Draws the dialogs' default banners and hint picture as GIF bytes, pixel by pixel, into a
 * 0x00RRGGBB Canvas. LoadPictureResource finds the id in kPictures and loads that dialog's
 * template, then sizes the picture from the template's banner or hint control. It then hands off
 * to Banner, AboutPicture or HintPicture. These compose a still from shared primitives: a stepped
 * band, a seal mark, text rasterised through the platform's GDI, and shapes filled by point tests
 * sampled 4 x 4. Picture turns the still into GIF frames, adding glint frames over the seal when
 * animated.
 */
#include "src/resources/banners.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/dialog.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/gif_writer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace veq::resources {

namespace {

// The banners' words (UTF-8); every other text on them is the caption of their dialog.
constexpr const char* kProductName = "Norvale电子签章系统";
constexpr const char* kProductLine = "VEQ ESeal for Word 3.0";
constexpr const char* kMakerName = "Norvale科技发展有限公司";

constexpr std::uint32_t kBandLeft = 0xFBFDFF;
constexpr std::uint32_t kBandRight = 0xC8D7EB;
constexpr std::uint32_t kRuleBlue = 0x2860B4;
constexpr std::uint32_t kSealRed = 0xDC1E1E;
constexpr std::uint32_t kTitleBlue = 0x1E3C78;
constexpr std::uint32_t kCaptionGrey = 0x50648C;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kFace = 0xF0F0F0; // the dialogs' own background, under the hint
constexpr int kBandSteps = 16;
constexpr int kGlintFrames = 5;
constexpr int kGlintCentiseconds = 8;
constexpr double kPi = 3.14159265358979323846;

// Blends each 8-bit channel linearly from a to b and rounds to the nearest value. With t = 0.5,
// the channels 0xFB and 0xC8 give 0xE2 (225.5 rounded up to 226).
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
  auto channel = [&](int shift) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

class Canvas {
public:
  // Every pixel starts as `fill`; callers paint over it rather than clearing.
  Canvas(int width, int height, std::uint32_t fill)
      : width_(width), height_(height),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  std::uint32_t at(int x, int y) const { return pixels_[Index(x, y)]; }
  // Writes outside the canvas are dropped, so shapes may overhang the edges.
  void Plot(int x, int y, std::uint32_t colour) {
    if (Inside(x, y))
      pixels_[Index(x, y)] = colour;
  }
  // `colour` over what is there, by `amount` from 0 to 1.
  void Blend(int x, int y, std::uint32_t colour, double amount) {
    // An amount of 0 or less leaves the pixel alone, and an amount above 1 is clamped, so the
    // result is never past `colour`.
    if (Inside(x, y) && amount > 0)
      pixels_[Index(x, y)] = Mix(pixels_[Index(x, y)], colour, std::min(amount, 1.0));
  }

private:
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  int width_, height_;
  std::vector<std::uint32_t> pixels_;
};

// Coverage in steps of a half: few colours, and the edges still look round.
double Coverage(int inside, int samples) {
  // Quantised to 0, 0.5 or 1 to keep the GIF's palette small. For example, 5 hits of 16 is 0.3125,
  // which gives 0.5, and 13 of 16 is 0.8125, which gives 1.
  const double share = static_cast<double>(inside) / samples;
  return share > 0.75 ? 1.0 : share > 0.25 ? 0.5 : 0.0;
}

// A shape given by a test for points, drawn in `colour` with its edges sampled 4 x 4.
template <typename Inside>
void Fill(Canvas& canvas, int left, int top, int right, int bottom, std::uint32_t colour,
          Inside inside) {
  // The pixel range is clamped to the canvas, so a shape's box may reach past its edges. Each
  // pixel is then tested at 16 sub-points, at offsets 0.125, 0.375, 0.625 and 0.875 on each axis.
  for (int y = std::max(0, top); y <= std::min(canvas.height() - 1, bottom); ++y)
    for (int x = std::max(0, left); x <= std::min(canvas.width() - 1, right); ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
      canvas.Blend(x, y, colour, Coverage(hits, 16));
    }
}

bool InPolygon(const std::vector<std::pair<double, double>>& points, double x, double y) {
  bool inside = false;
  // Even-odd ray casting: each edge that straddles y and lies to the right of x flips `inside`. j
  // starts at the last vertex so the closing edge is counted. An empty vector would wrap j; every
  // caller here passes ten points.
  for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const auto [xi, yi] = points[i];
    const auto [xj, yj] = points[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
      inside = !inside;
  }
  return inside;
}

// The pale band: lighter on the left, in steps, with a blue and a red rule along the bottom
// and faint rings on the right like a watermark.
void DrawBand(Canvas& canvas) {
  const int w = canvas.width(), h = canvas.height();
  for (int x = 0; x < w; ++x) {
    // Integer division gives kBandSteps flat bands rather than a smooth ramp. On a 320-pixel-wide
    // canvas each band is 20 pixels wide, and the last band's colour is 15/16 of the way to
    // kBandRight.
    const int step = x * kBandSteps / std::max(1, w);
    const std::uint32_t colour = Mix(kBandLeft, kBandRight, static_cast<double>(step) / kBandSteps);
    for (int y = 0; y < h; ++y)
      canvas.Plot(x, y, colour);
  }
  // The rings are centred 0.6 of the height in from the right edge. A pixel gets a faint blue when
  // its distance lies within 1.2 pixels past a multiple of 0.18 h, out to 0.9 h.
  const double ring_x = w - h * 0.6, ring_y = h * 0.45;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - ring_x, y - ring_y);
      if (std::fmod(d, h * 0.18) < 1.2 && d < h * 0.9)
        canvas.Blend(x, y, kRuleBlue, 0.12);
    }
  // The bottom three rows are overwritten: two blue rows, then a red one at the very bottom. This
  // is why the banners take the seal's centre from height - 3.
  for (int x = 0; x < w; ++x) {
    canvas.Plot(x, h - 3, kRuleBlue);
    canvas.Plot(x, h - 2, kRuleBlue);
    canvas.Plot(x, h - 1, kSealRed);
  }
}

// A round official seal: a ring, a five-pointed star and a bar below it.
void DrawSealMark(Canvas& canvas, double cx, double cy, double r) {
  const int left = static_cast<int>(cx - r) - 1, right = static_cast<int>(cx + r) + 1;
  const int top = static_cast<int>(cy - r) - 1, bottom = static_cast<int>(cy + r) + 1;
  // Small seals get a relatively thicker ring (16% of r instead of 10%) so the ring stays visible.
  // At r = 21.66 the ring is about 3.5 pixels wide.
  const double inner = r * (r > 40 ? 0.9 : 0.84);
  Fill(canvas, left, top, right, bottom, kSealRed, [&](double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    return d <= r && d >= inner;
  });
  std::vector<std::pair<double, double>> star;
  // Ten vertices alternate between the outer radius 0.5 r and the inner radius 0.2 r, 36 degrees
  // apart, starting straight up. The star's centre sits 0.08 r above the seal's centre to leave
  // room for the bar.
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 ? r * 0.2 : r * 0.5;
    const double angle = -kPi / 2 + i * kPi / 5;
    star.emplace_back(cx + radius * std::cos(angle), cy - r * 0.08 + radius * std::sin(angle));
  }
  Fill(canvas, left, top, right, bottom, kSealRed,
       [&](double x, double y) { return InPolygon(star, x, y); });
  // The bar is 0.84 r long and twice bar_thick high, centred 0.58 r below the centre, and at least
  // 2 pixels high even on tiny seals.
  const double bar_y = cy + r * 0.58, bar_half = r * 0.42, bar_thick = std::max(1.0, r * 0.07);
  Fill(canvas, left, top, right, bottom, kSealRed, [&](double x, double y) {
    return std::abs(y - bar_y) <= bar_thick && std::abs(x - cx) <= bar_half;
  });
}

// Text drawn by the platform's fonts, its coverage taken in quarters and laid over the canvas.
void DrawWords(Canvas& canvas, int x, int y, const std::string& ansi, int height, int weight,
               std::uint32_t colour) {
  platform::Gdi& gdi = *platform::Current().gdi;
  HDC dc = gdi.CreateCompatibleDC(nullptr);
  if (!dc)
    return;
  // Only height and weight are set, so the face is whatever the platform picks for a zeroed
  // LOGFONTA. A positive lfHeight asks for cell height in pixels.
  LOGFONTA font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  HFONT handle = gdi.CreateFontIndirect(font);
  HGDIOBJ old_font = gdi.SelectObject(dc, handle);
  SIZE size{};
  gdi.GetTextExtentPoint32A(dc, ansi, &size);
  std::uint32_t* bits = nullptr;
  // No bitmap is made for an empty or unmeasurable text, and the function then just frees the font
  // and DC.
  HBITMAP bitmap =
      size.cx > 0 && size.cy > 0 ? gdi.CreateDIBSection32(size.cx, size.cy, &bits) : nullptr;
  if (bitmap && bits) {
    HGDIOBJ old_bitmap = gdi.SelectObject(dc, bitmap);
    std::fill(bits, bits + static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy),
              kWhite);
    gdi.SetBkMode(dc, TRANSPARENT);
    gdi.SetTextColor(dc, 0);
    gdi.TextOutA(dc, 0, 0, ansi);
    // The text is drawn black on white, so the green channel's darkness measures coverage. It is
    // rounded to quarters: green 128 gives ink 127, then (127 + 32) / 64 = 2, which is an amount
    // of 0.5.
    for (int py = 0; py < size.cy; ++py)
      for (int px = 0; px < size.cx; ++px) {
        const std::uint32_t pixel = bits[static_cast<std::size_t>(py) * size.cx + px];
        const int ink = 255 - static_cast<int>((pixel >> 8) & 0xFF);
        const int quarters = (ink + 32) / 64;
        canvas.Blend(x + px, y + py, colour, quarters / 4.0);
      }
    gdi.SelectObject(dc, old_bitmap);
  }
  if (bitmap)
    gdi.DeleteObject(bitmap);
  gdi.SelectObject(dc, old_font);
  gdi.DeleteObject(handle);
  gdi.DeleteDC(dc);
}

// The glint: a pale diagonal stripe over the seal's circle, at `position` from 0 to 1 across.
void DrawGlint(Canvas& canvas, double cx, double cy, double r, double position) {
  // `along` sweeps the stripe's centre from -1.6 r to +1.6 r across the seal's bounding square.
  // This lets a stripe tilted by x + 0.6 y fully enter and leave the circle.
  const double along = -r * 1.6 + position * r * 3.2;
  const double half_width = std::max(2.0, r * 0.22);
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
      // Only pixels whose centres lie inside the seal's circle get the glint.
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > r)
        continue;
      const double offset = (x + 0.5 - cx) + (y + 0.5 - cy) * 0.6 - along;
      if (std::abs(offset) <= half_width)
        canvas.Blend(x, y, kWhite, 0.55);
    }
}

struct Layout {
  double seal_x, seal_y, seal_r;
};

// The first frame is the still. When animated it rests kBannerRestCentiseconds, and five copies
// follow with the glint at 1/6 to 5/6 of the way across, each shown for kGlintCentiseconds. A
// still picture has a single frame with delay 0.
std::vector<std::uint8_t> Picture(const Canvas& still, bool animated, const Layout& layout) {
  std::vector<GifFrame> frames;
  frames.push_back({still.pixels(), animated ? kBannerRestCentiseconds : 0});
  if (animated) {
    for (int i = 1; i <= kGlintFrames; ++i) {
      Canvas frame = still;
      DrawGlint(frame, layout.seal_x, layout.seal_y, layout.seal_r,
                static_cast<double>(i) / (kGlintFrames + 1));
      frames.push_back({frame.pixels(), kGlintCentiseconds});
    }
  }
  return WriteGif(still.width(), still.height(), frames);
}

// A dialog's banner: the seal on the left, the product's name and the caption beside it.
std::vector<std::uint8_t> Banner(int width, int height, const std::string& caption_ansi,
                                 bool animated) {
  Canvas canvas(width, height, kBandLeft);
  DrawBand(canvas);
  // The seal fills 76% of the height above the three rule rows, and its centre sits half a height
  // plus 4 pixels from the left. For a 60-pixel banner: r = 21.66, centre (34, 28.5), text at x
  // 67, title 20 pixels, caption 13.
  const double r = (height - 3) * 0.38;
  const Layout layout{height * 0.5 + 4, (height - 3) * 0.5, r};
  DrawSealMark(canvas, layout.seal_x, layout.seal_y, r);
  const int text_x = static_cast<int>(layout.seal_x + r + 12);
  const int title_height = std::max(12, height / 3);
  DrawWords(canvas, text_x, height / 8, text::Utf8ToAnsi(kProductName), title_height, 700,
            kTitleBlue);
  // The caption goes to DrawWords unconverted, since it is already ANSI.
  DrawWords(canvas, text_x + 2, height / 8 + title_height + 4, caption_ansi, title_height * 2 / 3,
            400, kCaptionGrey);
  return Picture(canvas, animated, layout);
}

// The about box: the band across the whole box, a large seal and the product's lines.
std::vector<std::uint8_t> AboutPicture(int width, int height) {
  Canvas canvas(width, height, kBandLeft);
  DrawBand(canvas);
  // The seal's radius is 24% of the box's shorter side. The three text lines sit at fixed offsets
  // of 0, 44 and 72 pixels below a top 0.8 r above the seal's centre.
  const double r = std::min(width, height) * 0.24;
  const Layout layout{width * 0.2, height * 0.44, r};
  DrawSealMark(canvas, layout.seal_x, layout.seal_y, r);
  const int text_x = static_cast<int>(layout.seal_x + r + 28);
  const int top = static_cast<int>(layout.seal_y - r * 0.8);
  DrawWords(canvas, text_x, top, text::Utf8ToAnsi(kProductName), 30, 700, kTitleBlue);
  DrawWords(canvas, text_x + 2, top + 44, text::Utf8ToAnsi(kProductLine), 18, 400, kCaptionGrey);
  DrawWords(canvas, text_x + 2, top + 72, text::Utf8ToAnsi(kMakerName), 16, 400, kCaptionGrey);
  return Picture(canvas, true, layout);
}

// The hint picture: a blue disc with a white "i", on the dialogs' face.
std::vector<std::uint8_t> HintPicture(int width, int height) {
  Canvas canvas(width, height, kFace);
  // The 0.5 subtraction keeps the disc's sampled edge inside the picture.
  const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) / 2.0 - 0.5;
  Fill(canvas, 0, 0, width - 1, height - 1, kRuleBlue,
       [&](double x, double y) { return std::hypot(x - cx, y - cy) <= r; });
  Fill(canvas, 0, 0, width - 1, height - 1, kWhite, [&](double x, double y) {
    const bool dot = std::hypot(x - cx, y - (cy - r * 0.48)) <= r * 0.16;
    const bool stem = std::abs(x - cx) <= r * 0.13 && y >= cy - r * 0.2 && y <= cy + r * 0.6;
    return dot || stem;
  });
  // Layout{} is never read because the picture is not animated.
  return Picture(canvas, false, Layout{});
}

struct PictureInfo {
  int id;
  int dialog; // the template whose control shows it
  bool animated;
};

// The hint picture and the user info page's banner both come from IDD_USER_INFO_PAGE, measured
// from different controls.
constexpr PictureInfo kPictures[] = {
    {IDR_PASSWORD_BANNER, IDD_PASSWORD, false},
    {IDR_SEAL_CHOICE_BANNER, IDD_SEAL_CHOICE, false},
    {IDR_FINGERPRINT_BANNER, IDD_FINGERPRINT, false},
    {IDR_ABOUT_BANNER, IDD_ABOUT, true},
    {IDR_SEAL_INFO_BANNER, IDD_SEAL_INFO, false},
    {IDR_HINT_PICTURE, IDD_USER_INFO_PAGE, false},
    {IDR_SEAL_SETTINGS_BANNER, IDD_SEAL_SETTINGS, true},
    {IDR_LOCAL_SEAL_BANNER, IDD_LOCAL_SEAL, true},
    {IDR_KEY_FILE_BANNER, IDD_KEY_FILE, false},
    {IDR_PRINT_CONTROL_PAGE_BANNER, IDD_PRINT_CONTROL_PAGE, false},
    {IDR_BINDING_PAGE_BANNER, IDD_BINDING_PAGE, false},
    {IDR_DISPLAY_PAGE_BANNER, IDD_DISPLAY_PAGE, false},
    {IDR_USER_INFO_PAGE_BANNER, IDD_USER_INFO_PAGE, false},
};

// The size in pixels of control `control_id` of the template; for a dialog without that
// control, a banner 40 units high across the dialog's width.
std::pair<int, int> PixelSize(const platform::DialogTemplate& dialog, int control_id) {
  // This is the fallback box in dialog units. When several items carry control_id, the last one in
  // the template wins.
  RECT units{0, 0, dialog.cx, 40};
  for (const platform::DialogItemTemplate& item : dialog.items)
    if (item.id == control_id)
      units = RECT{0, 0, item.cx, item.cy};
  // MapDialogRect converts the dialog units to pixels, so the picture matches the control at the
  // current font metrics.
  const RECT pixels = platform::MapDialogRect(units);
  return {pixels.right, pixels.bottom};
}

} // namespace

std::vector<std::uint8_t> LoadPictureResource(int id) {
  const PictureInfo* info = std::find_if(std::begin(kPictures), std::end(kPictures),
                                         [id](const PictureInfo& p) { return p.id == id; });
  if (info == std::end(kPictures))
    return {};
  const std::optional<platform::DialogTemplate> dialog = LoadDialogTemplate(info->dialog);
  if (!dialog)
    return {};
  // The hint is checked before anything else because it is the only picture sized from
  // IDC_HINT_PICTURE rather than IDC_BANNER.
  if (id == IDR_HINT_PICTURE) {
    const auto [width, height] = PixelSize(*dialog, IDC_HINT_PICTURE);
    return HintPicture(width, height);
  }
  const auto [width, height] = PixelSize(*dialog, IDC_BANNER);
  if (id == IDR_ABOUT_BANNER)
    return AboutPicture(width, height);
  return Banner(width, height, dialog->caption, info->animated);
}

} // namespace veq::resources
