// The default drawing facility: memory bitmaps, a handle table and FreeType text. One piece on
// purpose: every drawing call resolves its handles in the one table of DefaultGdi, whose object
// and device-context records no other file may see; the codecs, fonts, metafiles and raster
// operations it draws with already live in files of their own.
#include "platform/gdi/codecs.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/raster.h"
#include "platform/platform.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace veq::platform {

namespace {

// Base of every record in the handle table. `kind` holds the OBJ_ value that SelectObject,
// FillRect and FindBitmap check before treating the record as one of the derived types. `stock`
// records are never freed: DeleteObject answers TRUE for them and leaves them in place.
struct Object {
  UINT kind = 0;
  bool stock = false;
  int selections = 0;          // how many DCs hold it
  bool delete_pending = false; // deleted while selected: freed when the last DC lets go
  virtual ~Object() = default;
};

// A memory bitmap. Its pixel vector is the surface that Begin hands to the raster routines while
// the bitmap is selected into a DC.
struct BitmapObject : Object {
  Image image; // alpha kept 0
};

struct PenObject : Object {
  raster::PenStyle pen;
};

// `hollow` marks a brush that fills nothing. Begin and FillRect skip the fill for it, and `pixel`
// is then ignored.
struct BrushObject : Object {
  bool hollow = false;
  std::uint32_t pixel = 0xFFFFFF;
};

struct FontObject : Object {
  LOGFONTA font{};
};

// The state of one device context. Each of the four handles is counted once in that object's
// `selections` for as long as it sits here. `position` is the current point that MoveToEx sets and
// LineTo draws from.
struct DeviceContext {
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  int bk_mode = OPAQUE;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  POINT position{0, 0};
};

// Bitmaps are capped like pictures: a request for an absurd size fails instead of
// exhausting memory.
bool BitmapSizeAllowed(long long width, long long height) {
  // Each side is capped at 65536 and the area at kMaxPicturePixels. A 70000 x 1 request therefore
  // fails even though its area is small.
  return width > 0 && height > 0 && width <= 1 << 16 && height <= 1 << 16 &&
         width * height <= kMaxPicturePixels;
}

// With the platform's text service installed, the conversion is handed to it. Otherwise bytes
// below 0x80 are copied as they are and every other byte becomes '?', so an accented letter in a
// single-byte code page comes out as "?".
std::u16string AnsiToWideText(std::string_view ansi) {
  if (IsInstalled() && Current().text)
    return veq::text::AnsiToWide(ansi);
  std::u16string wide;
  for (char c : ansi)
    wide.push_back(static_cast<unsigned char>(c) < 0x80 ? c : u'?');
  return wide;
}

// A picture with its size in HIMETRIC, fixed when it is decoded.
class SizedPicture : public Picture {
public:
  // Reports the size fixed at construction. A null out pointer gives E_POINTER, and nothing is
  // written.
  HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) const override {
    if (!width)
      return E_POINTER;
    *width = width_;
    return S_OK;
  }
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) const override {
    if (!height)
      return E_POINTER;
    *height = height_;
    return S_OK;
  }

protected:
  // Both sizes stay at least 1 because the constructors clamp them. RasterPicture::Render divides
  // by them.
  LONG width_ = 1;
  LONG height_ = 1;
};

class RasterPicture : public SizedPicture {
public:
  // The HIMETRIC size comes from the pixel size and the decoded resolution, with each side clamped
  // to at least 1.
  RasterPicture(SHORT type, codec::Decoded decoded)
      : type_(type), image_(std::move(decoded.image)) {
    width_ = std::max<LONG>(1, PixelsToHimetric(image_.width, decoded.dpi_x));
    height_ = std::max<LONG>(1, PixelsToHimetric(image_.height, decoded.dpi_y));
  }
  SHORT get_Type() const override { return type_; }
  HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC x_src,
                 OLE_YPOS_HIMETRIC y_src, OLE_XSIZE_HIMETRIC cx_src, OLE_YSIZE_HIMETRIC cy_src,
                 const RECT*) override {
    if (!hdc)
      return E_INVALIDARG;
    // A zero-sized destination or source draws nothing but still reports success.
    if (cx == 0 || cy == 0 || cx_src == 0 || cy_src == 0)
      return S_OK;
    // HIMETRIC with y up to pixel rows top-down.
    auto px = [&](long long v) { return static_cast<int>(v * image_.width / width_); };
    // Maps HIMETRIC source coordinates onto pixels in proportion to the picture's size. Take a 100
    // x 50 image with width_ 2000 and height_ 1000, drawn through RenderWhole: x_src 0 and cx_src
    // 2000 give sx 0 and sw 100, while y_src 1000 and cy_src -1000 give sy = py(0) = 0 and sh =
    // py(1000) = 50. That is the whole image, read from the top row.
    auto py = [&](long long v) { return static_cast<int>(v * image_.height / height_); };
    int sx = px(x_src);
    int sw = px(cx_src);
    int sy = py(static_cast<long long>(height_) - y_src);
    int sh = py(-static_cast<long long>(cy_src));
    // A source rectangle that rounds to zero pixels on either side is skipped rather than passed
    // to DrawImage.
    if (sw == 0 || sh == 0)
      return S_OK;
    // A part that falls outside the DC simply draws nothing, as on the platform.
    Current().gdi->DrawImage(hdc, x, y, cx, cy, image_, sx, sy, sw, sh);
    return S_OK;
  }
  int PixelWidth() const override { return image_.width; }
  int PixelHeight() const override { return image_.height; }

private:
  SHORT type_;
  Image image_;
};

class MetafilePicture : public SizedPicture {
public:
  explicit MetafilePicture(Metafile metafile) : metafile_(std::move(metafile)) {
    // The metafile's bounds are measured in its own units. Each side is converted to HIMETRIC with
    // rounding: 2540 HIMETRIC per inch times units over units_per_inch. For example, 1440 units at
    // 1440 per inch gives 2540.
    long long w = static_cast<long long>(metafile_.bounds.right) - metafile_.bounds.left;
    long long h = static_cast<long long>(metafile_.bounds.bottom) - metafile_.bounds.top;
    width_ = std::max<LONG>(
        1, static_cast<LONG>((w * 2540 + metafile_.units_per_inch / 2) / metafile_.units_per_inch));
    height_ = std::max<LONG>(
        1, static_cast<LONG>((h * 2540 + metafile_.units_per_inch / 2) / metafile_.units_per_inch));
  }
  SHORT get_Type() const override { return PICTYPE_METAFILE; }
  HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC, OLE_YPOS_HIMETRIC,
                 OLE_XSIZE_HIMETRIC, OLE_YSIZE_HIMETRIC, const RECT*) override {
    if (!hdc)
      return E_INVALIDARG;
    // The source rectangle is ignored, and the whole metafile is played into the destination
    // rectangle.
    if (cx == 0 || cy == 0)
      return S_OK;
    PlayMetafile(*Current().gdi, hdc, metafile_, x, y, cx, cy);
    return S_OK;
  }
  // The pixel size is derived from the HIMETRIC size at 96 dots per inch rather than read from the
  // metafile.
  int PixelWidth() const override { return HimetricToPixels(width_, 96); }
  int PixelHeight() const override { return HimetricToPixels(height_, 96); }

private:
  Metafile metafile_;
};

class DefaultGdi : public Gdi {
public:
  // The stock objects are built once and marked stock, so they outlive every DC and survive
  // DeleteObject. The 1 x 1 default bitmap gives a fresh DC a surface, which means drawing on it
  // succeeds before any bitmap is selected.
  DefaultGdi() {
    default_bitmap_ = AddStock(MakeBitmap(1, 1));
    stock_[WHITE_BRUSH] = AddStock(MakeBrush(false, RGB(255, 255, 255)));
    stock_[LTGRAY_BRUSH] = AddStock(MakeBrush(false, RGB(192, 192, 192)));
    stock_[GRAY_BRUSH] = AddStock(MakeBrush(false, RGB(128, 128, 128)));
    stock_[DKGRAY_BRUSH] = AddStock(MakeBrush(false, RGB(64, 64, 64)));
    stock_[BLACK_BRUSH] = AddStock(MakeBrush(false, RGB(0, 0, 0)));
    stock_[NULL_BRUSH] = AddStock(MakeBrush(true, 0));
    stock_[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    stock_[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    stock_[NULL_PEN] = AddStock(MakePen(PS_NULL, 1, 0));
    LOGFONTA system{};
    system.lfHeight = 16;
    system.lfWeight = FW_NORMAL;
    // Any stock index left unset stays null, and GetStockObject returns that null.
    stock_[DEFAULT_GUI_FONT] = AddStock(MakeFont(system));
  }

  // The window is ignored: each call gets a new memory DC with a 1 x 1 surface. ReleaseDC deletes
  // that DC and answers 1 on success.
  HDC GetDC(HWND) override { return CreateCompatibleDC(nullptr); }
  int ReleaseDC(HWND, HDC hdc) override { return DeleteDC(hdc) ? 1 : 0; }

  // A new DC starts with the default bitmap, the black pen, the white brush and the default GUI
  // font. Each of them gains one selection here, which DeleteDC later gives back.
  HDC CreateCompatibleDC(HDC) override {
    std::lock_guard lock(mutex_);
    auto dc = std::make_unique<DeviceContext>();
    dc->bitmap = default_bitmap_;
    dc->pen = stock_[BLACK_PEN];
    dc->brush = stock_[WHITE_BRUSH];
    dc->font = stock_[DEFAULT_GUI_FONT];
    for (HGDIOBJ o : {dc->bitmap, dc->pen, dc->brush, dc->font})
      Find(o)->selections++;
    // DCs and objects draw ids from the one counter. A DC handle and an object handle therefore
    // never share a value, and a lookup in the wrong table fails.
    std::uintptr_t id = NextId();
    dcs_[id] = std::move(dc);
    return reinterpret_cast<HDC>(id);
  }

  BOOL DeleteDC(HDC hdc) override {
    std::lock_guard lock(mutex_);
    auto found = dcs_.find(reinterpret_cast<std::uintptr_t>(hdc));
    if (found == dcs_.end())
      return FALSE;
    DeviceContext& dc = *found->second;
    // Releasing the four selections may free objects that were deleted while this DC still held
    // them.
    for (HGDIOBJ o : {dc.bitmap, dc.pen, dc.brush, dc.font})
      Release(o);
    dcs_.erase(found);
    return TRUE;
  }

  // This call takes no lock and does not look at the DC. The resolution comes from the installed
  // platform, or 96 if none is installed, while the screen size and depth are fixed values. Any
  // other index gives 0.
  int GetDeviceCaps(HDC, int index) override {
    bool installed = IsInstalled();
    switch (index) {
    case LOGPIXELSX:
      return installed ? Current().screen_dpi_x : 96;
    case LOGPIXELSY:
      return installed ? Current().screen_dpi_y : 96;
    case HORZRES:
      return 1280;
    case VERTRES:
      return 1024;
    case BITSPIXEL:
      return 32;
    default:
      return 0;
    }
  }

  HBITMAP CreateCompatibleBitmap(HDC, int width, int height) override {
    std::lock_guard lock(mutex_);
    if (!BitmapSizeAllowed(width, height))
      return nullptr;
    return Add(MakeBitmap(width, height));
  }

  HBITMAP CreateFilledBitmap(HDC, int width, int height, COLORREF color) override {
    std::lock_guard lock(mutex_);
    if (!BitmapSizeAllowed(width, height))
      return nullptr;
    return Add(MakeBitmap(width, height, raster::PixelFromColor(color)));
  }

  HBITMAP CreateDIBSection32(int width, int height, std::uint32_t** bits) override {
    std::lock_guard lock(mutex_);
    if (!BitmapSizeAllowed(width, height))
      return nullptr;
    auto bitmap = MakeBitmap(width, height);
    // `bits` points straight into the bitmap's pixel vector, so the caller writes into the bitmap
    // itself. It is valid only while the bitmap object exists.
    if (bits)
      *bits = bitmap->image.pixels.data();
    return Add(std::move(bitmap));
  }

  HPEN CreatePen(int style, int width, COLORREF color) override {
    std::lock_guard lock(mutex_);
    return Add(MakePen(style, width, color));
  }

  HBRUSH CreateSolidBrush(COLORREF color) override {
    std::lock_guard lock(mutex_);
    return Add(MakeBrush(false, color));
  }

  HBRUSH CreateBrushIndirect(const LOGBRUSH& brush) override {
    std::lock_guard lock(mutex_);
    return Add(MakeBrush(brush.lbStyle == BS_NULL, brush.lbColor));
  }

  HFONT CreateFontIndirect(const LOGFONTA& font) override {
    std::lock_guard lock(mutex_);
    return Add(MakeFont(font));
  }

  // The bounds check keeps an out-of-range index from reading outside the stock array.
  HGDIOBJ GetStockObject(int which) override {
    if (which < 0 || which >= static_cast<int>(std::size(stock_)))
      return nullptr;
    return stock_[which];
  }

  HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    Object* object = Find(handle);
    // An object already marked for deletion cannot be selected again. It can only wait to be let
    // go.
    if (!dc || !object || object->delete_pending)
      return nullptr;
    HGDIOBJ* slot = SlotFor(*dc, object->kind);
    if (!slot)
      return nullptr;
    HGDIOBJ previous = *slot;
    // Reselecting the handle a DC already holds changes no count. Without this check the increment
    // and the Release below would leave the count unchanged but could free a pending object.
    if (previous == handle)
      return previous;
    // A bitmap can be selected into one DC at a time.
    if (object->kind == OBJ_BITMAP && !object->stock && object->selections > 0)
      return nullptr;
    // The count goes up before the previous object is released. If the previous object was pending
    // deletion and this DC was its last holder, it is erased here, and the returned handle no
    // longer resolves.
    object->selections++;
    *slot = handle;
    // An object deleted while selected goes once the last DC lets go of it; the handle
    // handed back is then only informative.
    Release(previous);
    return previous;
  }

  HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    if (!dc)
      return nullptr;
    HGDIOBJ* slot = SlotFor(*dc, kind);
    return slot ? *slot : nullptr;
  }

  BOOL DeleteObject(HGDIOBJ handle) override {
    std::lock_guard lock(mutex_);
    Object* object = Find(handle);
    if (!object)
      return FALSE;
    // Stock objects report success but stay in the table.
    if (object->stock)
      return TRUE;
    // A selected object is only marked. Release erases it when its last DC lets go, either through
    // SelectObject or through DeleteDC.
    if (object->selections > 0) {
      object->delete_pending = true;
      return TRUE;
    }
    Erase(reinterpret_cast<std::uintptr_t>(handle));
    return TRUE;
  }

  BOOL GetBitmapInfo(HBITMAP handle, BITMAP* info) override {
    std::lock_guard lock(mutex_);
    BitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap || !info)
      return FALSE;
    *info = BITMAP{0,  bitmap->image.width,        bitmap->image.height, bitmap->image.width * 4, 1,
                   32, bitmap->image.pixels.data()};
    return TRUE;
  }

  bool CopyBitmapPixels(HBITMAP handle, Image* image) override {
    std::lock_guard lock(mutex_);
    BitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap || !image)
      return false;
    *image = bitmap->image;
    return true;
  }

  int SetBkMode(HDC hdc, int mode) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    // Only TRANSPARENT and OPAQUE are accepted. Any other mode, or an unknown DC, returns 0 and
    // changes nothing.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
      return 0;
    return std::exchange(dc->bk_mode, mode);
  }

  int GetBkMode(HDC hdc) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    return dc ? dc->bk_mode : 0;
  }

  COLORREF SetBkColor(HDC hdc, COLORREF color) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    if (!dc)
      return CLR_INVALID;
    // Only the low 24 bits are kept, and the previous colour is returned.
    return std::exchange(dc->bk_color, color & 0xFFFFFF);
  }

  COLORREF SetTextColor(HDC hdc, COLORREF color) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    if (!dc)
      return CLR_INVALID;
    return std::exchange(dc->text_color, color & 0xFFFFFF);
  }

  COLORREF GetTextColor(HDC hdc) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    return dc ? dc->text_color : CLR_INVALID;
  }

  BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d))
      return FALSE;
    raster::DrawRectangle(d.surface, left, top, right, bottom, d.pen->pen, d.fill);
    return TRUE;
  }

  BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d))
      return FALSE;
    raster::DrawEllipse(d.surface, left, top, right, bottom, d.pen->pen, d.fill);
    return TRUE;
  }

  BOOL Polygon(HDC hdc, const POINT* points, int count) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    // Fewer than two points fails without drawing.
    if (!Begin(hdc, &d) || !points || count < 2)
      return FALSE;
    raster::DrawPolygon(d.surface, std::vector<POINT>(points, points + count), d.pen->pen, d.fill);
    return TRUE;
  }

  BOOL Polyline(HDC hdc, const POINT* points, int count) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d) || !points || count < 2)
      return FALSE;
    // Draws count - 1 segments, each from one point to the next. Unlike LineTo, this leaves the
    // DC's current position untouched.
    for (int i = 1; i < count; ++i)
      raster::DrawLine(d.surface, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y,
                       d.pen->pen);
    return TRUE;
  }

  BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    if (!dc)
      return FALSE;
    if (previous)
      *previous = dc->position;
    dc->position = {x, y};
    return TRUE;
  }

  BOOL LineTo(HDC hdc, int x, int y) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d))
      return FALSE;
    // Draws from the current position and then moves it to the end point, so successive LineTo
    // calls chain.
    raster::DrawLine(d.surface, d.dc->position.x, d.dc->position.y, x, y, d.pen->pen);
    d.dc->position = {x, y};
    return TRUE;
  }

  int FillRect(HDC hdc, const RECT* rect, HBRUSH handle) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    Object* object = Find(handle);
    // The brush is passed in rather than taken from the DC. It must be a brush object, and the DC
    // must still pass Begin.
    if (!rect || !object || object->kind != OBJ_BRUSH || !Begin(hdc, &d))
      return 0;
    auto* brush = static_cast<BrushObject*>(object);
    // A hollow brush succeeds without painting anything.
    if (!brush->hollow)
      raster::FillRect(d.surface, rect->left, rect->top, rect->right, rect->bottom, brush->pixel);
    return 1;
  }

  COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d) || !d.surface.Contains(x, y))
      return CLR_INVALID;
    d.surface.Row(y)[x] = raster::PixelFromColor(color);
    // This returns the colour that was asked for, masked to 24 bits, rather than reading the
    // stored pixel back.
    return color & 0xFFFFFF;
  }

  COLORREF GetPixel(HDC hdc, int x, int y) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d) || !d.surface.Contains(x, y))
      return CLR_INVALID;
    return raster::ColorFromPixel(d.surface.Row(y)[x]);
  }

  BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
              DWORD rop) override {
    // Takes no lock of its own. StretchBlt locks instead, with the source size equal to the
    // destination size.
    return StretchBlt(dest, x, y, cx, cy, src, src_x, src_y, cx, cy, rop);
  }

  BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, int src_cx,
                  int src_cy, DWORD rop) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(dest, &d))
      return FALSE;
    raster::Surface source;
    // With no source DC, `source` stays a default Surface, for raster operations that use only the
    // destination and the brush.
    if (src) {
      Drawing s;
      if (!Begin(src, &s))
        return FALSE;
      source = s.surface;
    }
    // With a hollow brush, or with none, white stands in as the brush pixel passed to Blit.
    std::uint32_t brush = d.fill ? *d.fill : 0xFFFFFF;
    return raster::Blit(d.surface, x, y, cx, cy, source, src_x, src_y, src_cx, src_cy, rop, brush)
               ? TRUE
               : FALSE;
  }

  BOOL TransparentBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                      int src_cx, int src_cy, UINT key_color) override {
    std::lock_guard lock(mutex_);
    Drawing d, s;
    if (!Begin(dest, &d) || !Begin(src, &s))
      return FALSE;
    return raster::TransparentBlit(d.surface, x, y, cx, cy, s.surface, src_x, src_y, src_cx, src_cy,
                                   raster::PixelFromColor(key_color))
               ? TRUE
               : FALSE;
  }

  BOOL DrawImage(HDC dest, int x, int y, int cx, int cy, const Image& image, int src_x, int src_y,
                 int src_cx, int src_cy) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(dest, &d))
      return FALSE;
    // Rejects an image whose pixel count does not match width times height before the raster code
    // indexes it.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
      return FALSE;
    return raster::DrawImage(d.surface, x, y, cx, cy, image, src_x, src_y, src_cx, src_cy) ? TRUE
                                                                                           : FALSE;
  }

  BOOL TextOutA(HDC hdc, int x, int y, std::string_view ansi) override {
    // Converts the text, then goes through TextOutW, which does the locking.
    return TextOutW(hdc, x, y, AnsiToWideText(ansi));
  }

  BOOL TextOutW(HDC hdc, int x, int y, std::u16string_view text) override {
    std::lock_guard lock(mutex_);
    Drawing d;
    if (!Begin(hdc, &d))
      return FALSE;
    const LOGFONTA& font = CurrentFont(*d.dc);
    // In OPAQUE mode the text box is filled with the background colour first. The box runs from x
    // across the text's advance and from y down ascent plus descent: an advance of 40 with ascent
    // 12 and descent 4 fills (x, y) to (x + 40, y + 16). If the metrics are unavailable, nothing
    // is filled, but the text is still drawn.
    if (d.dc->bk_mode == OPAQUE) {
      FontMetrics metrics;
      if (fonts_.Metrics(font, &metrics)) {
        int width = fonts_.Advance(font, text);
        raster::FillRect(d.surface, x, y, x + width, y + metrics.ascent + metrics.descent,
                         raster::PixelFromColor(d.dc->bk_color));
      }
    }
    fonts_.Draw(d.surface, font, x, y, text, raster::PixelFromColor(d.dc->text_color));
    return TRUE;
  }

  BOOL GetTextExtentPoint32A(HDC hdc, std::string_view ansi, SIZE* size) override {
    return GetTextExtentPoint32W(hdc, AnsiToWideText(ansi), size);
  }

  BOOL GetTextExtentPoint32W(HDC hdc, std::u16string_view text, SIZE* size) override {
    std::lock_guard lock(mutex_);
    DeviceContext* dc = FindDc(hdc);
    if (!dc || !size)
      return FALSE;
    const LOGFONTA& font = CurrentFont(*dc);
    FontMetrics metrics;
    if (!fonts_.Metrics(font, &metrics))
      return FALSE;
    size->cx = fonts_.Advance(font, text);
    // The height is the font's full line extent, and it does not depend on the text.
    size->cy = metrics.ascent + metrics.descent;
    return TRUE;
  }

  HBITMAP LoadBitmapFromBytes(std::span<const std::uint8_t> bmp_file, int cx, int cy) override {
    codec::Decoded decoded;
    // Decoding happens before the lock is taken, so a slow decode does not hold up other drawing
    // calls.
    if (!DecodeImage(bmp_file, &decoded.image, &decoded.dpi_x, &decoded.dpi_y))
      return nullptr;
    // A positive cx or cy stretches the picture to that size. Zero or a negative value keeps the
    // picture's own width or height.
    int width = cx > 0 ? cx : decoded.image.width;
    int height = cy > 0 ? cy : decoded.image.height;
    std::lock_guard lock(mutex_);
    if (!BitmapSizeAllowed(width, height))
      return nullptr;
    auto bitmap = MakeBitmap(width, height);
    raster::Surface surface{bitmap->image.pixels.data(), width, height};
    // Transparent parts of a picture become white, the colour the system's bitmaps are
    // composed on.
    raster::FillRect(surface, 0, 0, width, height, 0xFFFFFF);
    raster::DrawImage(surface, 0, 0, width, height, decoded.image, 0, 0, decoded.image.width,
                      decoded.image.height);
    return Add(std::move(bitmap));
  }

  HRESULT LoadPicture(std::span<const std::uint8_t> data,
                      std::shared_ptr<Picture>* picture) override {
    if (!picture)
      return E_POINTER;
    // The result is cleared first, so every failure leaves an empty pointer behind.
    picture->reset();
    codec::Decoded decoded;
    // Metafiles and icons get their own picture types. Unknown data fails. Every other recognised
    // format goes through DecodeImage, which sniffs the data again and, for a GIF, keeps only the
    // first frame.
    switch (codec::Sniff(data)) {
    case codec::Format::kWmf: {
      Metafile metafile;
      if (!ParseMetafile(data, &metafile))
        return CTL_E_INVALIDPICTURE;
      *picture = std::make_shared<MetafilePicture>(std::move(metafile));
      return S_OK;
    }
    case codec::Format::kIco:
      if (!codec::DecodeIco(data, &decoded))
        return CTL_E_INVALIDPICTURE;
      *picture = std::make_shared<RasterPicture>(PICTYPE_ICON, std::move(decoded));
      return S_OK;
    case codec::Format::kUnknown:
      return CTL_E_INVALIDPICTURE;
    default:
      if (!DecodeImage(data, &decoded.image, &decoded.dpi_x, &decoded.dpi_y))
        return CTL_E_INVALIDPICTURE;
      *picture = std::make_shared<RasterPicture>(PICTYPE_BITMAP, std::move(decoded));
      return S_OK;
    }
  }

  HRESULT LoadPictureFrames(std::span<const std::uint8_t> gif,
                            std::vector<PictureFrame>* frames) override {
    if (!frames)
      return E_POINTER;
    frames->clear();
    std::vector<codec::GifFrame> decoded;
    // Each decoded frame is already the whole logical screen. It becomes its own bitmap picture at
    // the default 96 dots per inch, paired with its delay.
    if (codec::Sniff(gif) != codec::Format::kGif || !codec::DecodeGif(gif, false, &decoded))
      return CTL_E_INVALIDPICTURE;
    for (codec::GifFrame& frame : decoded) {
      codec::Decoded still;
      still.image = std::move(frame.image);
      frames->push_back({std::make_shared<RasterPicture>(PICTYPE_BITMAP, std::move(still)),
                         frame.delay_centiseconds});
    }
    return S_OK;
  }

  bool EncodePng(HBITMAP handle, std::vector<std::uint8_t>* png) override {
    // A bitmap is opaque: written from its own pixels, without their alpha bytes.
    std::lock_guard lock(mutex_);
    const BitmapObject* bitmap = FindBitmap(handle);
    return png && bitmap && codec::EncodeOpaquePng(bitmap->image, png);
  }

private:
  // `fill` points at `fill_pixel` inside the same record. A Drawing must therefore stay where
  // Begin filled it, because a copy would point into the original.
  struct Drawing {
    DeviceContext* dc = nullptr;
    raster::Surface surface;
    PenObject* pen = nullptr;
    const std::uint32_t* fill = nullptr; // null for a hollow brush
    std::uint32_t fill_pixel = 0;
  };

  // Resolves the DC, its bitmap, pen and brush under the caller's lock. It fails when the DC, its
  // bitmap or its pen cannot be found. A missing or hollow brush only leaves `fill` null.
  bool Begin(HDC hdc, Drawing* d) {
    d->dc = FindDc(hdc);
    if (!d->dc)
      return false;
    BitmapObject* bitmap = FindBitmap(d->dc->bitmap);
    if (!bitmap)
      return false;
    d->surface = {bitmap->image.pixels.data(), bitmap->image.width, bitmap->image.height};
    d->pen = static_cast<PenObject*>(Find(d->dc->pen));
    auto* brush = static_cast<BrushObject*>(Find(d->dc->brush));
    if (brush && !brush->hollow) {
      d->fill_pixel = brush->pixel;
      d->fill = &d->fill_pixel;
    }
    return d->pen != nullptr;
  }

  const LOGFONTA& CurrentFont(const DeviceContext& dc) {
    return static_cast<FontObject*>(Find(dc.font))->font;
  }

  // Ids start above 0x10000 and step by 0x10, so the first handle handed out is 0x10010. Ids are
  // not reused while the counter grows.
  std::uintptr_t NextId() {
    next_id_ += 0x10;
    return next_id_;
  }

  HGDIOBJ Add(std::unique_ptr<Object> object) {
    std::uintptr_t id = NextId();
    objects_[id] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(id);
  }

  HGDIOBJ AddStock(std::unique_ptr<Object> object) {
    object->stock = true;
    return Add(std::move(object));
  }

  // New bitmaps are black, as the platform's are, unless a colour is asked for.
  std::unique_ptr<BitmapObject> MakeBitmap(int width, int height, std::uint32_t pixel = 0) {
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->kind = OBJ_BITMAP;
    bitmap->image.width = width;
    bitmap->image.height = height;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint32_t>& pixels = bitmap->image.pixels;
    // The pixels of the last bitmap freed serve again for one of about their size, filled
    // once at the speed of a memset.
    if (spare_pixels_.capacity() >= count && spare_pixels_.capacity() <= 2 * count + 4096) {
      pixels = std::exchange(spare_pixels_, {});
      pixels.resize(count);
      raster::FillPixels(pixels.data(), count, pixel);
    } else {
      pixels.assign(count, pixel);
    }
    return bitmap;
  }

  // Frees an object; a bitmap leaves its pixels behind as the spare.
  void Erase(std::uintptr_t id) {
    auto found = objects_.find(id);
    if (found == objects_.end())
      return;
    // Only non-stock bitmaps hand over their pixels, and each handover replaces the previous
    // spare.
    if (found->second->kind == OBJ_BITMAP && !found->second->stock)
      spare_pixels_ = std::move(static_cast<BitmapObject*>(found->second.get())->image.pixels);
    objects_.erase(found);
  }

  static std::unique_ptr<PenObject> MakePen(int style, int width, COLORREF color) {
    auto pen = std::make_unique<PenObject>();
    pen->kind = OBJ_PEN;
    // Only the low four bits are read. Dot, dash and null styles are kept, and every other style
    // becomes solid. The width is clamped, so 0 becomes 1.
    int base = style & 0x0F;
    pen->pen.style = (base == PS_DOT || base == PS_DASH || base == PS_NULL) ? base : PS_SOLID;
    pen->pen.width = std::clamp(width, 1, 10000);
    pen->pen.pixel = raster::PixelFromColor(color);
    return pen;
  }

  static std::unique_ptr<BrushObject> MakeBrush(bool hollow, COLORREF color) {
    auto brush = std::make_unique<BrushObject>();
    brush->kind = OBJ_BRUSH;
    brush->hollow = hollow;
    brush->pixel = raster::PixelFromColor(color);
    return brush;
  }

  static std::unique_ptr<FontObject> MakeFont(const LOGFONTA& font) {
    auto object = std::make_unique<FontObject>();
    object->kind = OBJ_FONT;
    object->font = font;
    return object;
  }

  Object* Find(HGDIOBJ handle) {
    auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : found->second.get();
  }

  BitmapObject* FindBitmap(HGDIOBJ handle) {
    Object* object = Find(handle);
    return object && object->kind == OBJ_BITMAP ? static_cast<BitmapObject*>(object) : nullptr;
  }

  DeviceContext* FindDc(HDC hdc) {
    auto found = dcs_.find(reinterpret_cast<std::uintptr_t>(hdc));
    return found == dcs_.end() ? nullptr : found->second.get();
  }

  static HGDIOBJ* SlotFor(DeviceContext& dc, UINT kind) {
    switch (kind) {
    case OBJ_BITMAP:
      return &dc.bitmap;
    case OBJ_PEN:
      return &dc.pen;
    case OBJ_BRUSH:
      return &dc.brush;
    case OBJ_FONT:
      return &dc.font;
    default:
      return nullptr;
    }
  }

  // Drops one selection and erases the object once it was deleted and no DC holds it any longer.
  // An unknown handle is ignored.
  void Release(HGDIOBJ handle) {
    Object* object = Find(handle);
    if (!object)
      return;
    object->selections--;
    if (object->delete_pending && object->selections == 0)
      Erase(reinterpret_cast<std::uintptr_t>(handle));
  }

  // Every public call that touches the tables takes this lock. It is recursive, so a thread that
  // already holds it can enter again without deadlocking.
  std::recursive_mutex mutex_;
  std::uintptr_t next_id_ = 0x10000;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Object>> objects_;
  std::unordered_map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs_;
  // The pixels of the last bitmap freed. A paint makes and frees an off-screen image of the
  // same size every time, and fresh memory costs a page fault per page; keeping one bitmap's
  // worth makes the next one cost only its filling.
  std::vector<std::uint32_t> spare_pixels_;
  HGDIOBJ stock_[DEFAULT_GUI_FONT + 1] = {};
  HGDIOBJ default_bitmap_ = nullptr;
  FontEngine fonts_;
};

} // namespace

std::unique_ptr<Gdi> MakeDefaultGdi() {
  return std::make_unique<DefaultGdi>();
}

// Sniffs the format and decodes BMP, PNG, JPEG, ICO or the first GIF frame. A metafile or unknown
// data returns false. Each output pointer is optional, and a GIF keeps the default 96 dots per
// inch.
bool DecodeImage(std::span<const std::uint8_t> data, Image* image, int* dpi_x, int* dpi_y) {
  codec::Decoded decoded;
  bool ok = false;
  switch (codec::Sniff(data)) {
  case codec::Format::kBmp:
    ok = codec::DecodeBmp(data, &decoded);
    break;
  case codec::Format::kPng:
    ok = codec::DecodePng(data, &decoded);
    break;
  case codec::Format::kJpeg:
    ok = codec::DecodeJpeg(data, &decoded);
    break;
  case codec::Format::kIco:
    ok = codec::DecodeIco(data, &decoded);
    break;
  case codec::Format::kGif: {
    std::vector<codec::GifFrame> frames;
    ok = codec::DecodeGif(data, true, &frames);
    if (ok)
      decoded.image = std::move(frames.front().image);
    break;
  }
  default:
    break;
  }
  if (!ok)
    return false;
  if (image)
    *image = std::move(decoded.image);
  if (dpi_x)
    *dpi_x = decoded.dpi_x;
  if (dpi_y)
    *dpi_y = decoded.dpi_y;
  return true;
}

bool EncodeImagePng(const Image& image, std::vector<std::uint8_t>* png) {
  // Unlike the member EncodePng, this keeps each pixel's alpha.
  return png && codec::EncodePng(image, png);
}

HRESULT Picture::RenderWhole(HDC hdc, LONG x, LONG y, LONG cx, LONG cy) {
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
  get_Width(&width);
  get_Height(&height);
  // HIMETRIC runs with y upward. Starting at y = height with a height of -height therefore reads
  // the picture from its top edge down over its full size.
  return Render(hdc, x, y, cx, cy, 0, height, width, -height, nullptr);
}

} // namespace veq::platform
