/*
 * Gives drawing code the platform's free-function names and forwards each call to the Gdi of the
 * current Platform. Most functions pass their arguments straight through. A few reshape them:
 * CreateFont packs its fourteen arguments into a LOGFONTA, CreateFontIndirect turns a pointer into
 * a reference, and the text functions turn a pointer and length into a string_view. No state is
 * kept here, so results, handles and ownership rules are those of the installed Gdi.
 */
#include "platform/gdi/gdi.h"

#include "platform/platform.h"

#include <cstring>

namespace {
// Looked up on every call, so each wrapper uses whichever Platform is current at the moment of
// that call.
veq::platform::Gdi& Facility() {
  return *veq::platform::Current().gdi;
}

// A negative length means the text runs to its terminating NUL. For example, ("abc", -1) gives
// three characters and ("abc", 2) gives "ab". A null pointer gives an empty view whatever the
// length.
std::string_view Counted(const char* text, int length) {
  if (!text)
    return {};
  return length < 0 ? std::string_view(text)
                    : std::string_view(text, static_cast<std::size_t>(length));
}
} // namespace

HDC GetDC(HWND hwnd) {
  return Facility().GetDC(hwnd);
}
int ReleaseDC(HWND hwnd, HDC hdc) {
  return Facility().ReleaseDC(hwnd, hdc);
}
HDC CreateCompatibleDC(HDC hdc) {
  return Facility().CreateCompatibleDC(hdc);
}
BOOL DeleteDC(HDC hdc) {
  return Facility().DeleteDC(hdc);
}
int GetDeviceCaps(HDC hdc, int index) {
  return Facility().GetDeviceCaps(hdc, index);
}
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  return Facility().CreateCompatibleBitmap(hdc, width, height);
}
HPEN CreatePen(int style, int width, COLORREF color) {
  return Facility().CreatePen(style, width, color);
}
HBRUSH CreateSolidBrush(COLORREF color) {
  return Facility().CreateSolidBrush(color);
}
HFONT CreateFontIndirect(const LOGFONTA* font) {
  // A null LOGFONTA pointer gives a null handle without reaching the Gdi.
  return font ? Facility().CreateFontIndirect(*font) : nullptr;
}
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family,
                 const char* face_name) {
  // Zeroed first, so the face name stays NUL-terminated, and a null face_name leaves it empty,
  // which asks for the default face.
  LOGFONTA font{};
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfEscapement = escapement;
  font.lfOrientation = orientation;
  font.lfWeight = weight;
  // Each DWORD flag is cut to its low byte, so 0x101 becomes 1 and 0x100 becomes 0.
  font.lfItalic = static_cast<BYTE>(italic);
  font.lfUnderline = static_cast<BYTE>(underline);
  font.lfStrikeOut = static_cast<BYTE>(strike_out);
  font.lfCharSet = static_cast<BYTE>(char_set);
  font.lfOutPrecision = static_cast<BYTE>(out_precision);
  font.lfClipPrecision = static_cast<BYTE>(clip_precision);
  font.lfQuality = static_cast<BYTE>(quality);
  font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // At most LF_FACESIZE - 1 (31) bytes are copied, so the zeroed final byte survives even for
  // longer names.
  if (face_name)
    std::strncpy(font.lfFaceName, face_name, LF_FACESIZE - 1);
  return Facility().CreateFontIndirect(font);
}
HGDIOBJ GetStockObject(int which) {
  return Facility().GetStockObject(which);
}
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  return Facility().SelectObject(hdc, object);
}
BOOL DeleteObject(HGDIOBJ object) {
  return Facility().DeleteObject(object);
}
int SetBkMode(HDC hdc, int mode) {
  return Facility().SetBkMode(hdc, mode);
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Facility().SetBkColor(hdc, color);
}
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Facility().SetTextColor(hdc, color);
}
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return Facility().Rectangle(hdc, left, top, right, bottom);
}
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return Facility().Ellipse(hdc, left, top, right, bottom);
}
BOOL Polygon(HDC hdc, const POINT* points, int count) {
  return Facility().Polygon(hdc, points, count);
}
BOOL Polyline(HDC hdc, const POINT* points, int count) {
  return Facility().Polyline(hdc, points, count);
}
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  return Facility().MoveToEx(hdc, x, y, previous);
}
BOOL LineTo(HDC hdc, int x, int y) {
  return Facility().LineTo(hdc, x, y);
}
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  return Facility().FillRect(hdc, rect, brush);
}
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  return Facility().SetPixel(hdc, x, y, color);
}
COLORREF GetPixel(HDC hdc, int x, int y) {
  return Facility().GetPixel(hdc, x, y);
}
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, DWORD rop) {
  return Facility().BitBlt(dest, x, y, cx, cy, src, src_x, src_y, rop);
}
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, int src_cx,
                int src_cy, DWORD rop) {
  return Facility().StretchBlt(dest, x, y, cx, cy, src, src_x, src_y, src_cx, src_cy, rop);
}
BOOL TransparentBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y,
                    int src_cx, int src_cy, UINT key_color) {
  return Facility().TransparentBlt(dest, x, y, cx, cy, src, src_x, src_y, src_cx, src_cy,
                                   key_color);
}
BOOL TextOut(HDC hdc, int x, int y, const char* ansi, int length) {
  return Facility().TextOutA(hdc, x, y, Counted(ansi, length));
}
BOOL GetTextExtentPoint32(HDC hdc, const char* ansi, int length, SIZE* size) {
  return Facility().GetTextExtentPoint32A(hdc, Counted(ansi, length), size);
}
HRESULT OleLoadPicture(std::span<const std::uint8_t> data,
                       std::shared_ptr<veq::platform::Picture>* picture) {
  // The whole span is the stream; the result code and *picture are whatever the Gdi's LoadPicture
  // produces.
  return Facility().LoadPicture(data, picture);
}
