// Drawing: device contexts, bitmaps, pens, brushes, fonts and pictures.
//
// The system draws the way it would on the real platform: it creates a memory DC, selects a
// bitmap, pens, brushes and fonts into it, draws, and blits the result. Everything here
// keeps the platform's names and geometry (right and bottom edges exclusive, pens centred on
// the outline) so the seal looks the same wherever it is drawn.
//
// Bitmaps are 32 bits per pixel, rows top-down, each pixel 0xAARRGGBB in a std::uint32_t
// (alpha is only meaningful in decoded pictures; bitmaps keep it 0). COLORREF is 0x00BBGGRR.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Vocabulary

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_GUI_FONT = 17;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Font weights.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// GetDeviceCaps indexes.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// GetCurrentObject kinds.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;

// Picture types.
constexpr SHORT PICTYPE_BITMAP = 1;
constexpr SHORT PICTYPE_METAFILE = 2;
constexpr SHORT PICTYPE_ICON = 3;

constexpr HRESULT CTL_E_INVALIDPICTURE = MakeHResult(0x800A01E1u);

using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

constexpr int LF_FACESIZE = 32;

// A logical font. The face name is ANSI (GBK); empty asks for the default face.
struct LOGFONTA {
  LONG lfHeight; // > 0: cell height in pixels; < 0: character (em) height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTA;

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  std::uintptr_t lbHatch;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

// a * b / c rounded to the nearest integer, -1 when c is 0 (the platform's MulDiv).
inline int MulDiv(int a, int b, int c) {
  if (c == 0)
    return -1;
  long long product = static_cast<long long>(a) * b;
  long long result = product / c;
  long long remainder = product % c;
  if (2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -static_cast<long long>(c) : c))
    result += ((product < 0) != (c < 0)) ? -1 : 1;
  if (result > 0x7FFFFFFFLL || result < -0x7FFFFFFFLL - 1)
    return -1;
  return static_cast<int>(result);
}

namespace veq::platform {

// ---------------------------------------------------------------------------------------------
// Decoded images and pictures

// Pixels of a decoded picture or a copy of a bitmap: rows top-down, 0xAARRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Pictures larger than this many pixels are refused: a hostile file must not make us allocate
// hundreds of megabytes. A seal is drawn at most 450 pixels wide, so no picture a seal can use
// needs more than 4096 x 4096.
constexpr long long kMaxPicturePixels = 16LL * 1024 * 1024;

// Our stand-in for the platform's picture object (IPicture). Sizes are in HIMETRIC (0.01 mm).
class Picture {
public:
  virtual ~Picture() = default;
  virtual SHORT get_Type() const = 0;
  virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) const = 0;
  virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) const = 0;
  // Draws the source part of the picture into (x, y, cx, cy) of the DC, stretched. The source
  // is in HIMETRIC with the y axis pointing up, so the whole picture upright is
  // (0, height, width, -height); a positive cySrc gives the picture upside down, as on the
  // platform. Metafiles are always played whole. Transparent parts leave the DC as it was.
  virtual HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                         OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                         const RECT* wbounds) = 0;
  // Convenience: the whole picture, upright, into (x, y, cx, cy).
  HRESULT RenderWhole(HDC hdc, LONG x, LONG y, LONG cx, LONG cy);
  // The size in pixels the picture was decoded at (metafiles: their extent at 96 dpi).
  virtual int PixelWidth() const = 0;
  virtual int PixelHeight() const = 0;
};

// One frame of an animated GIF, already composed over the frames before it.
struct PictureFrame {
  std::shared_ptr<Picture> picture;
  int delay_centiseconds = 0;
};

// HIMETRIC from pixels at a resolution, and back, rounded as the platform does.
inline LONG PixelsToHimetric(int pixels, int dpi) {
  return MulDiv(pixels, 2540, dpi);
}
inline int HimetricToPixels(LONG himetric, int dpi) {
  return MulDiv(himetric, dpi, 2540);
}

// ---------------------------------------------------------------------------------------------
// The drawing facility

class Gdi {
public:
  virtual ~Gdi() = default;

  // Device contexts.
  virtual HDC GetDC(HWND hwnd) = 0; // a screen DC; windows draw through their own surfaces
  virtual int ReleaseDC(HWND hwnd, HDC hdc) = 0;
  virtual HDC CreateCompatibleDC(HDC hdc) = 0;
  virtual BOOL DeleteDC(HDC hdc) = 0;
  virtual int GetDeviceCaps(HDC hdc, int index) = 0;

  // Objects.
  virtual HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) = 0;
  // A bitmap like CreateCompatibleBitmap's, every pixel `color` from the start: an off-screen
  // image that begins white costs one pass over its pixels, not a clearing and a fill.
  virtual HBITMAP CreateFilledBitmap(HDC hdc, int width, int height, COLORREF color) = 0;
  // A 32-bit top-down bitmap whose pixels the caller may read and write through *bits
  // (width * height values of 0x00RRGGBB) for as long as the bitmap lives.
  virtual HBITMAP CreateDIBSection32(int width, int height, std::uint32_t** bits) = 0;
  virtual HPEN CreatePen(int style, int width, COLORREF color) = 0;
  virtual HBRUSH CreateSolidBrush(COLORREF color) = 0;
  virtual HBRUSH CreateBrushIndirect(const LOGBRUSH& brush) = 0;
  virtual HFONT CreateFontIndirect(const LOGFONTA& font) = 0;
  virtual HGDIOBJ GetStockObject(int which) = 0;
  virtual HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) = 0;
  virtual HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) = 0;
  // Deleting an object still selected into a DC is put off until it is deselected or the DC
  // is deleted, so neither order of clean-up leaks or leaves a DC pointing at freed memory.
  virtual BOOL DeleteObject(HGDIOBJ object) = 0;
  virtual BOOL GetBitmapInfo(HBITMAP bitmap, BITMAP* info) = 0;
  // A copy of a bitmap's pixels.
  virtual bool CopyBitmapPixels(HBITMAP bitmap, Image* image) = 0;

  // State.
  virtual int SetBkMode(HDC hdc, int mode) = 0;
  virtual int GetBkMode(HDC hdc) = 0;
  virtual COLORREF SetBkColor(HDC hdc, COLORREF color) = 0;
  virtual COLORREF SetTextColor(HDC hdc, COLORREF color) = 0;
  virtual COLORREF GetTextColor(HDC hdc) = 0;

  // Shapes, lines and pixels.
  virtual BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) = 0;
  virtual BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) = 0;
  virtual BOOL Polygon(HDC hdc, const POINT* points, int count) = 0;
  virtual BOOL Polyline(HDC hdc, const POINT* points, int count) = 0;
  virtual BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) = 0;
  virtual BOOL LineTo(HDC hdc, int x, int y) = 0;
  virtual int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) = 0;
  virtual COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) = 0;
  virtual COLORREF GetPixel(HDC hdc, int x, int y) = 0;

  // Blits.
  virtual BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                      DWORD rop) = 0;
  virtual BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                          int src_cx, int src_cy, DWORD rop) = 0;
  // Copies, stretched, every source pixel that is not the key colour.
  virtual BOOL TransparentBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                              int src_cx, int src_cy, UINT key_color) = 0;
  // Draws a part of an image stretched into the DC, blending by the image's alpha.
  virtual BOOL DrawImage(HDC dest, int x, int y, int cx, int cy, const Image& image, int src_x,
                         int src_y, int src_cx, int src_cy) = 0;

  // Text. TextOutA takes ANSI (GBK) text; (x, y) is the top left of the text's cell.
  virtual BOOL TextOutA(HDC hdc, int x, int y, std::string_view ansi) = 0;
  virtual BOOL TextOutW(HDC hdc, int x, int y, std::u16string_view text) = 0;
  virtual BOOL GetTextExtentPoint32A(HDC hdc, std::string_view ansi, SIZE* size) = 0;
  virtual BOOL GetTextExtentPoint32W(HDC hdc, std::u16string_view text, SIZE* size) = 0;

  // Bitmaps and pictures from file bytes.
  // A BMP file's bytes as a bitmap; 0 for either size keeps the file's own (LoadImage).
  virtual HBITMAP LoadBitmapFromBytes(std::span<const std::uint8_t> bmp_file, int cx, int cy) = 0;
  // The picture loader: BMP, JPEG, GIF (first frame), ICO, placeable WMF, PNG.
  virtual HRESULT LoadPicture(std::span<const std::uint8_t> data,
                              std::shared_ptr<Picture>* picture) = 0;
  // Every frame of a GIF with its delay; a still GIF gives one frame.
  virtual HRESULT LoadPictureFrames(std::span<const std::uint8_t> gif,
                                    std::vector<PictureFrame>* frames) = 0;

  // PNG output of a bitmap, so a person can look at what was drawn.
  virtual bool EncodePng(HBITMAP bitmap, std::vector<std::uint8_t>* png) = 0;
};

// The default implementation: in-memory bitmaps, FreeType fonts matched through fontconfig.
std::unique_ptr<Gdi> MakeDefaultGdi();

// Standalone codecs, also used by the default Gdi.
bool DecodeImage(std::span<const std::uint8_t> data, Image* image, int* dpi_x, int* dpi_y);
bool EncodeImagePng(const Image& image, std::vector<std::uint8_t>* png);

} // namespace veq::platform

// ---------------------------------------------------------------------------------------------
// The platform's names, forwarding to the installed Platform's Gdi, so drawing code reads the
// same here as on the real platform.

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONTA* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family,
                 const char* face_name);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL LineTo(HDC hdc, int x, int y);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, int src_cx,
                int src_cy, DWORD rop);
BOOL TransparentBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                    int src_cx, int src_cy, UINT key_color);
BOOL TextOut(HDC hdc, int x, int y, const char* ansi, int length);
BOOL GetTextExtentPoint32(HDC hdc, const char* ansi, int length, SIZE* size);
// The platform's OleLoadPicture over an in-memory stream of the whole data.
HRESULT OleLoadPicture(std::span<const std::uint8_t> data,
                       std::shared_ptr<veq::platform::Picture>* picture);
