#include "src/render/seal_painting.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/render/ink.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace veq::render {

namespace {

// The texts of the drawing, GBK. The stage texts go to the control's trace only.
constexpr char kNotSealed[] = "\xce\xb4  \xc7\xa9  \xd5\xc2";       // 未  签  章
constexpr char kNotSigned[] = "\xce\xb4  \xc7\xa9  \xc3\xfb";       // 未  签  名
constexpr char kDatePattern[] = "%Y\xc4\xea%m\xd4\xc2%d\xc8\xd5";   // %Y年%m月%d日
constexpr char kClockPattern[] = " %H\xca\xb1%M\xb7\xd6%S\xc3\xeb"; //  %H时%M分%S秒
constexpr char kStagePlaceholder[] = "\xc7\xa9\xd5\xc2\xc4\xda\xc8\xdd\xce\xaa\xbf\xd5\xca\xb1\xbb"
                                     "\xe6\xd6\xc6!"; // 签章内容为空时绘制!
constexpr char kStagePlaceholderText[] = "\xbb\xe6\xd6\xc6\xce\xb4\xc7\xa9\xd5\xc2!"; // 绘制未签章!
constexpr char kStageOrganisation[] =
    "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xb5\xa5\xce\xbb!"; // 绘制签章单位!
constexpr char kStageDepartment[] =
    "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xb2\xbf\xc3\xc5!";                   // 绘制签章部门!
constexpr char kStageName[] = "\xbb\xe6\xd6\xc6\xd3\xc3\xbb\xa7\xc3\xfb!"; // 绘制用户名!
constexpr char kStageTitle[] = "\xbb\xe6\xd6\xc6\xd3\xc3\xbb\xa7\xd6\xb0\xce\xf1!"; // 绘制用户职务!
constexpr char kStageReason[] =
    "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xcb\xb5\xc3\xf7!"; // 绘制签章说明!
constexpr char kStagePlace[] = "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xb5\xd8\xb5\xe3!"; // 绘制签章地点!
constexpr char kStageTime[] = "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xca\xb1\xbc\xe4!"; // 绘制签章时间!
constexpr char kStageSeal[] = "\xbb\xe6\xd6\xc6\xd3\xa1\xd5\xc2!";                 // 绘制印章!
constexpr char kStageSignature[] = "\xbb\xe6\xd6\xc6\xc7\xa9\xc3\xfb!";            // 绘制签名!
constexpr char kStageWatermark1[] = "\xbb\xe6\xd6\xc6\xcb\xae\xd3\xa1"
                                    "1!"; // 绘制水印1!
constexpr char kStageWatermark2[] = "\xbb\xe6\xd6\xc6\xcb\xae\xd3\xa1"
                                    "2!"; // 绘制水印2!
constexpr char kStageWatermark3[] = "\xbb\xe6\xd6\xc6\xcb\xae\xd3\xa1"
                                    "3!"; // 绘制水印3!
constexpr char kStageInvalidMark[] =
    "\xbb\xe6\xd6\xc6\xc7\xa9\xd5\xc2\xca\xa7\xd0\xa7\xb1\xea\xbc\xc7!"; // 绘制签章失效标记!

// Display flags of m_lEntityShow.
constexpr std::int32_t kShowSeal = 1;
constexpr std::int32_t kShowWatermarks = 2;
constexpr std::int32_t kShowSignature = 4;
constexpr std::int32_t kShowOrganisation = 8;
constexpr std::int32_t kShowDepartment = 16;
constexpr std::int32_t kShowName = 32;
constexpr std::int32_t kShowTitle = 64;
constexpr std::int32_t kShowReason = 128;
constexpr std::int32_t kShowPlace = 256;
constexpr std::int32_t kShowTime = 512;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kTextHeight = 14;
constexpr int kTextWeight = 300;
constexpr int kLineAdvance = 16;
constexpr int kTextLeft = 5;
// Longest piece of the time line; a longer one would not fit the buffer it was made in.
constexpr std::size_t kTimePieceLimit = 31;

struct KindInfo {
  std::string entity::SealEntity::*image;
  std::int32_t flag;
  const char* stage;
};

const KindInfo& InfoOf(ImageKind kind) {
  static const KindInfo kKinds[] = {
      {&entity::SealEntity::SealImage, kShowSeal, kStageSeal},
      {&entity::SealEntity::SignImage, kShowSignature, kStageSignature},
      {&entity::SealEntity::Watermark1, kShowWatermarks, kStageWatermark1},
      {&entity::SealEntity::Watermark2, kShowWatermarks, kStageWatermark2},
      {&entity::SealEntity::Watermark3, kShowWatermarks, kStageWatermark3},
  };
  return kKinds[static_cast<int>(kind) - 1];
}

HFONT MakeTextFont() {
  return CreateFont(kTextHeight, 0, 0, 0, kTextWeight, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

void Write(HDC dc, int x, int y, std::string_view ansi) {
  TextOut(dc, x, y, ansi.data(), static_cast<int>(ansi.size()));
}

// A memory DC holding a white bitmap of width x height (the background every layer starts
// from, made white in one pass); both are freed with the object unless Release hands the
// bitmap to the caller.
class OffscreenImage {
public:
  OffscreenImage(HDC compatible_with, int width, int height) {
    bitmap_ = platform::Current().gdi->CreateFilledBitmap(compatible_with, width, height, kWhite);
    if (bitmap_)
      Open(compatible_with);
  }
  // Selects an existing bitmap, which stays the caller's.
  OffscreenImage(HDC compatible_with, HBITMAP borrowed) : bitmap_(borrowed), owned_(false) {
    Open(compatible_with);
  }
  ~OffscreenImage() {
    if (dc_) {
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
    }
    if (bitmap_ && owned_)
      DeleteObject(bitmap_);
  }
  OffscreenImage(const OffscreenImage&) = delete;
  OffscreenImage& operator=(const OffscreenImage&) = delete;

  bool ok() const { return dc_ && previous_; }
  HDC dc() const { return dc_; }
  // Hands the bitmap to the caller: it is deselected, and no longer freed with the object.
  HBITMAP Release() {
    if (dc_) {
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
      dc_ = nullptr;
    }
    owned_ = false;
    return bitmap_;
  }

private:
  void Open(HDC compatible_with) {
    dc_ = CreateCompatibleDC(compatible_with);
    if (dc_)
      previous_ = SelectObject(dc_, bitmap_);
  }

  HBITMAP bitmap_ = nullptr;
  bool owned_ = true;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// What a picture slot holds between paints: the text the slot was filled from (a changed
// text is read again) and the entity version it was last found equal at; the decoded picture
// and that picture composed on white at the size it was last drawn, so that drawing it again
// at that size only combines it; or, for an ink signature, the parsed ink and its lines as
// fitted into the box it was last drawn in.
struct KeptPicture {
  std::string source;
  std::uint64_t version = 0;
  std::shared_ptr<platform::Picture> picture;
  std::optional<InkSet> ink;
  // The ink's lines as last fitted, and the box they were fitted into.
  std::vector<InkLine> ink_lines;
  int ink_box_width = -1;
  int ink_box_height = -1;
  HBITMAP layer = nullptr;
  int layer_width = 0;
  int layer_height = 0;
  platform::Gdi* layer_owner = nullptr; // the drawing facility that made the layer
  // The layer's pixels that are not white, as runs [first, last) of each row: white ANDed in
  // changes nothing, so combining the layer touches only these. Runs of row y are
  // runs[row_runs[y]] up to runs[row_runs[y + 1]]; their pixels follow one another in
  // run_pixels, so combining reads no white at all.
  std::vector<std::size_t> row_runs;
  std::vector<std::pair<int, int>> runs;
  std::vector<std::uint32_t> run_pixels;

  KeptPicture() = default;
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;
  ~KeptPicture() { DropLayer(); }

  void DropLayer() {
    // A control that outlives its Platform leaves the bitmap to the facility that made it.
    if (layer && platform::IsInstalled() && platform::Current().gdi.get() == layer_owner)
      DeleteObject(layer);
    layer = nullptr;
  }
};

// The pixels of a bitmap, rows top-down, each 0x00RRGGBB; null pixels when the drawing
// facility does not show them.
struct Rows {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::uint32_t* Row(int y) const {
    return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

Rows RowsOfBitmap(HGDIOBJ bitmap) {
  BITMAP info{};
  if (!bitmap || !platform::Current().gdi->GetBitmapInfo(static_cast<HBITMAP>(bitmap), &info) ||
      info.bmBitsPixel != 32 || info.bmWidthBytes != info.bmWidth * 4)
    return Rows{};
  return Rows{static_cast<std::uint32_t*>(info.bmBits), info.bmWidth, info.bmHeight};
}

Rows RowsOf(HDC dc) {
  return RowsOfBitmap(platform::Current().gdi->GetCurrentObject(dc, OBJ_BITMAP));
}

constexpr std::uint32_t kWhitePixel = 0xFFFFFF;

void FindRuns(KeptPicture& kept) {
  kept.row_runs.clear();
  kept.runs.clear();
  kept.run_pixels.clear();
  const Rows layer = RowsOfBitmap(kept.layer);
  if (!layer.pixels)
    return;
  kept.row_runs.reserve(static_cast<std::size_t>(layer.height) + 1);
  for (int y = 0; y < layer.height; ++y) {
    kept.row_runs.push_back(kept.runs.size());
    const std::uint32_t* row = layer.Row(y);
    for (int x = 0; x < layer.width;) {
      if ((row[x] & 0xFFFFFF) == kWhitePixel) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < layer.width && (row[x] & 0xFFFFFF) != kWhitePixel)
        kept.run_pixels.push_back(row[x++] & 0xFFFFFF);
      kept.runs.emplace_back(first, x);
    }
  }
  kept.row_runs.push_back(kept.runs.size());
}

// The layer ANDed into `into` at (left, top), which holds it whole.
void AndRuns(const KeptPicture& kept, const Rows& into, int left, int top) {
  const std::uint32_t* in = kept.run_pixels.data();
  for (int y = 0; y < kept.layer_height; ++y) {
    std::uint32_t* out = into.Row(top + y) + left;
    for (std::size_t r = kept.row_runs[static_cast<std::size_t>(y)];
         r < kept.row_runs[static_cast<std::size_t>(y) + 1]; ++r) {
      // The run's ends held apart from the pixels, which the compiler must otherwise assume
      // the stores may change.
      const auto [first, last] = kept.runs[r];
      for (int x = first; x < last; ++x)
        out[x] &= *in++;
    }
  }
}

std::size_t SlotOf(ImageKind kind) {
  return static_cast<std::size_t>(kind) - 1;
}

KeptPicture* KeptIn(control::SealControl& control, ImageKind kind) {
  // Only drawing fills the slots, and it always puts a KeptPicture there.
  return static_cast<KeptPicture*>(control.Picture(SlotOf(kind)).get());
}

// What the slot holds for exactly this text, or null. While the entity's version stands its
// texts are those the slot was last checked against; only a new version costs a comparison.
KeptPicture* KeptFor(control::SealControl& control, ImageKind kind, const std::string& text) {
  KeptPicture* kept = KeptIn(control, kind);
  if (!kept)
    return nullptr;
  if (kept->version != control.EntityVersion()) {
    if (kept->source != text)
      return nullptr;
    kept->version = control.EntityVersion();
  }
  return kept;
}

// Puts the finished image onto the target: by AND, so the seal darkens what is beneath, or
// as a transparent copy that leaves the seal's white out.
void CopyToTarget(HDC target, const RECT& bounds, HDC image, int width, int height, bool by_and) {
  if (by_and)
    BitBlt(target, bounds.left, bounds.top, width, height, image, 0, 0, SRCAND);
  else
    TransparentBlt(target, bounds.left, bounds.top, width, height, image, 0, 0, width, height,
                   kWhite);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

Placement PlaceAlong(int box, int size) {
  if (box < size)
    return Placement{0, box};
  return Placement{(box - size) / 2, size};
}

std::string SealTimeLine(std::int32_t seal_time) {
  std::string date = text::FormatLocalTime(seal_time, kDatePattern);
  std::string clock = text::FormatLocalTime(seal_time, kClockPattern);
  if (date.size() > kTimePieceLimit)
    date.resize(kTimePieceLimit);
  if (clock.size() > kTimePieceLimit)
    clock.resize(kTimePieceLimit);
  return date + clock;
}

std::shared_ptr<platform::Picture> SlotPicture(control::SealControl& control, ImageKind kind) {
  const KeptPicture* kept = KeptIn(control, kind);
  return kept ? kept->picture : nullptr;
}

int DecodePicture(control::SealControl& control, ImageKind kind) {
  const std::string& image_text = control.Entity().*InfoOf(kind).image;
  const std::size_t slot = SlotOf(kind);
  // What the slot held came from another text.
  control.KeepPicture(slot, nullptr);
  crypto::CryptoLibrary library;
  const std::string key = crypto::SystemKey();
  // The deciphered bytes are never longer than the text; one more byte for the end mark.
  std::string bytes(image_text.size() + 1, '\0');
  LONG length = static_cast<LONG>(bytes.size());
  const SHORT result = library.DecryptTextRaw(
      key.data(), static_cast<LONG>(key.size()), image_text.data(),
      static_cast<LONG>(image_text.size()), reinterpret_cast<BYTE*>(bytes.data()), &length);
  if (result != 0)
    return result;
  if (length < 0 || static_cast<std::size_t>(length) > image_text.size())
    return crypto::CryptoLibrary::kNotLoaded;
  bytes.resize(static_cast<std::size_t>(length));

  std::shared_ptr<platform::Picture> picture;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (SUCCEEDED(OleLoadPicture(std::span<const std::uint8_t>(data, bytes.size()), &picture)) &&
      picture) {
    auto kept = std::make_shared<KeptPicture>();
    kept->source = image_text;
    kept->version = control.EntityVersion();
    kept->picture = std::move(picture);
    control.KeepPicture(slot, std::move(kept));
  }
  return 0;
}

void DrawImage(control::SealControl& control, HDC dc, int width, int height, ImageKind kind) {
  const KindInfo& info = InfoOf(kind);
  control.SetTrace(info.stage);
  if ((control.Entity().*info.image).empty() || !(control.Entity().m_lEntityShow & info.flag))
    return;
  const std::string& image_text = control.Entity().*info.image;
  KeptPicture* kept = KeptFor(control, kind, image_text);
  if (!kept || !kept->picture) {
    DecodePicture(control, kind);
    kept = KeptFor(control, kind, image_text);
  }
  if (!kept || !kept->picture)
    return;

  OLE_XSIZE_HIMETRIC himetric_width = 0;
  OLE_YSIZE_HIMETRIC himetric_height = 0;
  kept->picture->get_Width(&himetric_width);
  kept->picture->get_Height(&himetric_height);
  const platform::Platform& platform = platform::Current();
  const Placement across =
      PlaceAlong(width, platform::HimetricToPixels(himetric_width, platform.screen_dpi_x));
  const Placement down =
      PlaceAlong(height, platform::HimetricToPixels(himetric_height, platform.screen_dpi_y));
  if (across.length <= 0 || down.length <= 0)
    return;

  // The picture goes onto white first and is then ANDed in, so its white parts let what is
  // already drawn show through and its dark parts darken it. The white layer is only as large
  // as the picture drawn on it, and kept for the next paint at the same size.
  if (!kept->layer || kept->layer_width != across.length || kept->layer_height != down.length) {
    kept->DropLayer();
    OffscreenImage layer(dc, across.length, down.length);
    if (!layer.ok())
      return;
    kept->picture->RenderWhole(layer.dc(), 0, 0, across.length, down.length);
    kept->layer = layer.Release();
    kept->layer_width = across.length;
    kept->layer_height = down.length;
    kept->layer_owner = platform.gdi.get();
    FindRuns(*kept);
  }
  const Rows into = RowsOf(dc);
  if (into.pixels && !kept->row_runs.empty() && across.start + across.length <= into.width &&
      down.start + down.length <= into.height) {
    AndRuns(*kept, into, across.start, down.start);
    return;
  }
  OffscreenImage layer(dc, kept->layer);
  if (!layer.ok())
    return;
  BitBlt(dc, across.start, down.start, across.length, down.length, layer.dc(), 0, 0, SRCAND);
}

void DrawSignature(control::SealControl& control, HDC dc, int width, int height) {
  const entity::SealEntity& entity = control.Entity();
  if (entity.SignImage.empty() || !(entity.m_lEntityShow & kShowSignature))
    return;
  if (StartsWith(entity.SignImage, "VEQInk") || StartsWith(entity.SignImage, "RWKInk")) {
    // Ink is read once per text and kept in the signature's slot; text that is not valid ink
    // draws nothing, not even as a picture, and is read again at the next paint.
    control.SetTrace(kStageSignature);
    KeptPicture* kept = KeptFor(control, kSignatureImage, entity.SignImage);
    if (!kept || !kept->ink) {
      InkSet ink;
      if (!ParseInkText(ink, entity.SignImage))
        return;
      auto parsed = std::make_shared<KeptPicture>();
      parsed->source = entity.SignImage;
      parsed->version = control.EntityVersion();
      parsed->ink = std::move(ink);
      kept = parsed.get();
      control.KeepPicture(SlotOf(kSignatureImage), std::move(parsed));
    }
    if (kept->ink_box_width != width || kept->ink_box_height != height) {
      kept->ink_lines = FitInkLines(*kept->ink, width, height);
      kept->ink_box_width = width;
      kept->ink_box_height = height;
    }
    DrawInkLines(kept->ink_lines, dc);
    return;
  }
  DrawImage(control, dc, width, height, kSignatureImage);
}

void DrawInvalidMark(HDC dc, int width, int height) {
  const int diameter = height * 3 / 4;
  const int left = (width - diameter) / 2;
  const int top = (height - diameter) / 2;
  HPEN pen = CreatePen(PS_SOLID, diameter / 8, kRed);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // A ring: the seal beneath stays visible inside it.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, left, top, left + diameter, top + diameter);
  MoveToEx(dc, left + diameter / 10, top + diameter / 2, nullptr);
  LineTo(dc, left + diameter - diameter / 10, top + diameter / 2);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void DrawPlaceholder(control::SealControl& control, HDC dc, int width, int height) {
  control.SetTrace(kStagePlaceholder);
  HPEN pen = CreatePen(PS_DOT, 1, kRed);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const char* label = kNotSealed;
  if (control.Entity().m_lEntityShow == kShowSignature) {
    // The DC's own white brush fills the rectangle.
    Rectangle(dc, 1, 1, width - 1, height - 1);
    label = kNotSigned;
  } else {
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 0, 0, width, height);
    SelectObject(dc, old_brush);
  }
  control.SetTrace(kStagePlaceholderText);
  HFONT font = MakeTextFont();
  HGDIOBJ old_font = SelectObject(dc, font);
  SetTextColor(dc, kRed);
  Write(dc, width / 2 - 23, height - 45, label);
  SelectObject(dc, old_font);
  DeleteObject(font);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void DrawTextLines(control::SealControl& control, HDC dc, int height) {
  const entity::SealEntity& entity = control.Entity();
  struct Line {
    const std::string* text;
    std::int32_t flag;
    const char* stage;
  };
  const Line lines[] = {
      {&entity.UserOrg, kShowOrganisation, kStageOrganisation},
      {&entity.UserDept, kShowDepartment, kStageDepartment},
      {&entity.UserName, kShowName, kStageName},
      {&entity.UserTitle, kShowTitle, kStageTitle},
      {&entity.SealReason, kShowReason, kStageReason},
      {&entity.SealPlace, kShowPlace, kStagePlace},
  };
  HFONT font = MakeTextFont();
  HGDIOBJ old_font = SelectObject(dc, font);
  // A skipped line takes no room; a line that would start at or below the bottom is dropped.
  int used = 0;
  for (const Line& line : lines) {
    control.SetTrace(line.stage);
    if (used < height && !line.text->empty() && (entity.m_lEntityShow & line.flag)) {
      Write(dc, kTextLeft, used, *line.text);
      used += kLineAdvance;
    }
  }
  control.SetTrace(kStageTime);
  if (used < height && entity.SealTime > 0 && (entity.m_lEntityShow & kShowTime))
    Write(dc, kTextLeft, used, SealTimeLine(entity.SealTime));
  SelectObject(dc, old_font);
  DeleteObject(font);
}

void PaintSeal(control::SealControl& control, HDC target, const RECT& bounds) {
  // Text drawn straight onto the target must not paint a background box.
  SetBkMode(target, TRANSPARENT);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0)
    return;
  OffscreenImage image(target, width, height);
  if (!image.ok())
    return;
  const entity::SealEntity& entity = control.Entity();

  if (entity.SealImage.empty() && entity.SignImage.empty()) {
    DrawPlaceholder(control, image.dc(), width, height);
    CopyToTarget(target, bounds, image.dc(), width, height, entity.ViewNoClient == 1);
    return;
  }

  DrawTextLines(control, image.dc(), height);
  DrawImage(control, image.dc(), width, height, kWatermark1);
  DrawImage(control, image.dc(), width, height, kWatermark2);
  DrawImage(control, image.dc(), width, height, kWatermark3);
  DrawSignature(control, image.dc(), width, height);
  const bool converted = control.Flags().converted;
  if (!converted)
    DrawImage(control, image.dc(), width, height, kSealImage);
  control.SetTrace(kStageInvalidMark);
  if (entity.Invalid != 0)
    DrawInvalidMark(image.dc(), width, height);
  CopyToTarget(target, bounds, image.dc(), width, height, converted || entity.ViewNoClient == 1);
}

} // namespace veq::render
