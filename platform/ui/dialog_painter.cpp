/*
 * Renders a window and its visible descendants into a new bitmap without a screen, reading each
 * control's state through the installed window manager and DescribeControl. PaintWindow draws the
 * client area with DrawWindowBody, which picks a drawing routine by class name and style and then
 * recurses through DrawChildren, copying each child's own bitmap onto the parent's canvas at its
 * offset. Canvas owns the memory DC, bitmap and font of one such layer and hands the bitmap out
 * with Release. Top-level windows get a border and an optional caption bar around the body, and
 * PaintWindowPng encodes the result through the drawing facility.
 */
#include "platform/ui/dialog_painter.h"

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/control_types.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace veq::platform {

namespace {

constexpr COLORREF kFace = 0x00F0F0F0;
constexpr COLORREF kWindowColor = 0x00FFFFFF;
constexpr COLORREF kShadow = 0x00A0A0A0;
constexpr COLORREF kDark = 0x00404040;
constexpr COLORREF kText = 0x00000000;
constexpr COLORREF kGrayText = 0x00A0A0A0;
constexpr COLORREF kCaption = 0x00A05A28; // a dark blue bar
constexpr COLORREF kCaptionText = 0x00FFFFFF;
constexpr COLORREF kHighlight = 0x00D77800; // the selected item's background
constexpr COLORREF kHighlightText = 0x00FFFFFF;
constexpr COLORREF kProgress = 0x0025B006;
// Caption bar height and frame width in pixels are used only by PaintWindow around top-level
// windows; the negative font height asks CreateFont for a character height rather than a cell
// height.
constexpr int kCaptionHeight = 24;
constexpr int kBorder = 2;
constexpr int kFontHeight = -12;

// Compares class names ignoring ASCII case, so "Button" matches "BUTTON"; a length mismatch fails
// at once, and only A to Z are folded, so GBK bytes compare unchanged.
bool IsClass(const std::string& class_name, const char* name) {
  if (class_name.size() != std::strlen(name))
    return false;
  for (std::size_t i = 0; i < class_name.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(class_name[i]) != lower(name[i]))
      return false;
  }
  return true;
}

// Sizes the buffer from GetWindowTextLength plus one for the terminator, then trims to the count
// GetWindowText reports: for "OK" the buffer is 3 bytes and the result 2.
std::string TextOf(WindowManager& windows, HWND hwnd) {
  std::string text(static_cast<std::size_t>(windows.GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      windows.GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The text without its '&' mnemonic markers ("&&" is a real ampersand).
std::string WithoutMnemonics(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An '&' is dropped and the character after it is kept as it is, so "&File" shows "File" and
    // "A&&B" shows "A&B"; an '&' in last place is kept.
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
    }
    shown += text[i];
  }
  return shown;
}

// A DC over a new bitmap of the given size, filled with a colour.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ old_font = nullptr;
  int width = 0;
  int height = 0;

  // Sizes are clamped to at least one pixel so a zero-sized client area still gets a bitmap; text
  // is drawn transparently so fills laid down first stay visible behind it.
  Canvas(int cx, int cy, COLORREF fill) : width(std::max(cx, 1)), height(std::max(cy, 1)) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    old_bitmap = SelectObject(dc, bitmap);
    font = CreateFont(kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "");
    old_font = SelectObject(dc, font);
    Fill(RECT{0, 0, width, height}, fill);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
  }
  // Restores the DC's original font and bitmap before deleting them, because an object still
  // selected into a DC should not be deleted; after Release the bitmap is left to the caller.
  ~Canvas() {
    SelectObject(dc, old_font);
    DeleteObject(font);
    SelectObject(dc, old_bitmap);
    if (bitmap)
      DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Hands the bitmap out; the canvas no longer deletes it.
  HBITMAP Release() {
    // Deselects the bitmap first so the caller can select it into another DC, as the BitBlt copies
    // in this file do.
    SelectObject(dc, old_bitmap);
    old_bitmap = nullptr;
    HBITMAP out = bitmap;
    bitmap = nullptr;
    return out;
  }

  void Fill(const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }

  // Uses a one-pixel pen with the null brush so the interior keeps whatever was filled before.
  void Frame(const RECT& rect, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }

  SIZE Extent(const std::string& text) {
    SIZE size{0, 0};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
  }

  void Text(int x, int y, const std::string& text, COLORREF color) {
    SetTextColor(dc, color);
    TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  }

  // Text placed in a rectangle: centred or from the left, vertically centred.
  void TextIn(const RECT& rect, const std::string& text, COLORREF color, bool centre) {
    // Centring uses the measured extent: a 75-pixel-wide rect and a 40-pixel text start at 17; a
    // text wider than the rect gets a negative offset and is clipped by the bitmap.
    SIZE size = Extent(text);
    int x = centre ? rect.left + (rect.right - rect.left - size.cx) / 2 : rect.left;
    int y = rect.top + (rect.bottom - rect.top - size.cy) / 2;
    Text(x, y, text, color);
  }
};

void DrawPushButton(Canvas& canvas, const std::string& text, bool enabled, bool is_default) {
  RECT all{0, 0, canvas.width, canvas.height};
  canvas.Fill(all, 0x00E1E1E1);
  // The default push button is told apart only by the darker frame.
  canvas.Frame(all, is_default ? kDark : kShadow);
  canvas.TextIn(all, WithoutMnemonics(text), enabled ? kText : kGrayText, true);
}

void DrawCheck(Canvas& canvas, const std::string& text, bool enabled, int check, bool radio) {
  // The mark is a fixed 13-pixel square centred vertically; the label starts four pixels to its
  // right.
  int box = 13;
  int top = (canvas.height - box) / 2;
  RECT mark{0, top, box, top + box};
  canvas.Fill(mark, kWindowColor);
  HPEN pen = CreatePen(PS_SOLID, 1, enabled ? kDark : kShadow);
  HGDIOBJ old_pen = SelectObject(canvas.dc, pen);
  HGDIOBJ old_brush = SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  // Radio buttons get a white circle on the face colour and, when checked, a dark dot inset four
  // pixels; check boxes get a square and a two-segment tick drawn with a 2-pixel pen. Any non-zero
  // check value draws the mark.
  if (radio) {
    canvas.Fill(mark, kFace);
    HBRUSH white = CreateSolidBrush(kWindowColor);
    SelectObject(canvas.dc, white);
    Ellipse(canvas.dc, mark.left, mark.top, mark.right, mark.bottom);
    SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    DeleteObject(white);
    if (check) {
      HBRUSH dot = CreateSolidBrush(kDark);
      SelectObject(canvas.dc, dot);
      Ellipse(canvas.dc, mark.left + 4, mark.top + 4, mark.right - 4, mark.bottom - 4);
      SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
      DeleteObject(dot);
    }
  } else {
    ::Rectangle(canvas.dc, mark.left, mark.top, mark.right, mark.bottom);
    if (check) {
      HPEN tick = CreatePen(PS_SOLID, 2, kDark);
      SelectObject(canvas.dc, tick);
      MoveToEx(canvas.dc, mark.left + 3, mark.top + 6, nullptr);
      LineTo(canvas.dc, mark.left + 5, mark.top + 9);
      LineTo(canvas.dc, mark.left + 10, mark.top + 3);
      // Reselects the outline pen so the tick pen is no longer in the DC when it is deleted.
      SelectObject(canvas.dc, pen);
      DeleteObject(tick);
    }
  }
  SelectObject(canvas.dc, old_brush);
  SelectObject(canvas.dc, old_pen);
  DeleteObject(pen);
  canvas.TextIn(RECT{box + 4, 0, canvas.width, canvas.height}, WithoutMnemonics(text),
                enabled ? kText : kGrayText, false);
}

void DrawGroupBox(Canvas& canvas, const std::string& text, COLORREF face) {
  SIZE size = canvas.Extent(text);
  // The frame starts halfway down the caption's height so the caption sits on the top line, and a
  // face-coloured patch behind the caption breaks the line there.
  int line_y = size.cy / 2;
  canvas.Frame(RECT{0, line_y, canvas.width, canvas.height}, kShadow);
  if (!text.empty()) {
    canvas.Fill(RECT{6, 0, 6 + size.cx + 4, size.cy}, face);
    canvas.Text(8, 0, WithoutMnemonics(text), kText);
  }
}

void DrawField(Canvas& canvas, const std::string& text, bool enabled, bool read_only) {
  RECT all{0, 0, canvas.width, canvas.height};
  // Disabled and read-only fields use the face colour instead of the window colour; the text
  // starts four pixels in, on one vertically centred line.
  canvas.Fill(all, enabled && !read_only ? kWindowColor : kFace);
  canvas.Frame(all, kShadow);
  canvas.TextIn(RECT{4, 0, canvas.width - 2, canvas.height}, text, enabled ? kText : kGrayText,
                false);
}

void DrawCombo(Canvas& canvas, const std::string& text, bool enabled) {
  DrawField(canvas, text, enabled, false);
  // The drop button is square, up to 17 pixels wide and narrower on shorter controls; the triangle
  // is drawn with the null pen so only the brush shows.
  int arrow = std::min(canvas.height, 17);
  RECT button{canvas.width - arrow, 0, canvas.width, canvas.height};
  canvas.Fill(RECT{button.left, 1, button.right - 1, canvas.height - 1}, 0x00E1E1E1);
  canvas.Frame(button, kShadow);
  int cx = (button.left + button.right) / 2, cy = canvas.height / 2;
  POINT triangle[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
  HBRUSH dark = CreateSolidBrush(enabled ? kDark : kShadow);
  HGDIOBJ old_brush = SelectObject(canvas.dc, dark);
  HGDIOBJ old_pen = SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Polygon(canvas.dc, triangle, 3);
  SelectObject(canvas.dc, old_pen);
  SelectObject(canvas.dc, old_brush);
  DeleteObject(dark);
}

void DrawList(Canvas& canvas, const DialogControl& seen) {
  RECT all{0, 0, canvas.width, canvas.height};
  canvas.Fill(all, seen.enabled ? kWindowColor : kFace);
  // Rows are 16 pixels high from 2 pixels down and only whole rows are drawn: with a 50-pixel
  // height rows 0 to 2 (tops 2, 18, 34) fit and row 3 (top 50) ends the loop.
  int line = 16;
  for (std::size_t index = 0; index < seen.items.size(); ++index) {
    int top = 2 + static_cast<int>(index) * line;
    if (top + line > canvas.height)
      break;
    // A row is highlighted when it is in the selection vector or, when that vector is empty, when
    // it is the current item.
    bool selected = std::find(seen.selection.begin(), seen.selection.end(),
                              static_cast<int>(index)) != seen.selection.end() ||
                    (seen.selection.empty() && seen.selected == static_cast<int>(index));
    RECT row{2, top, canvas.width - 2, top + line};
    if (selected)
      canvas.Fill(row, kHighlight);
    // Item texts come as UTF-8 in the description and are turned back into ANSI for drawing.
    canvas.TextIn(RECT{5, top, canvas.width - 2, top + line},
                  veq::text::Utf8ToAnsi(seen.items[index]), selected ? kHighlightText : kText,
                  false);
  }
  canvas.Frame(all, kShadow);
}

void DrawProgressBar(Canvas& canvas, HWND control) {
  WindowManager& windows = *Current().windows;
  RECT all{0, 0, canvas.width, canvas.height};
  canvas.Fill(all, 0x00E6E6E6);
  // PBM_GETRANGE answers the low end when wParam is TRUE and the high end when it is FALSE.
  int low = static_cast<int>(windows.SendMessage(control, PBM_GETRANGE, TRUE, 0));
  int high = static_cast<int>(windows.SendMessage(control, PBM_GETRANGE, FALSE, 0));
  int position = static_cast<int>(windows.SendMessage(control, PBM_GETPOS, 0, 0));
  // The fill is in proportion to the position within the range, over the width less the two frame
  // pixels: width 102, range 0 to 100 and position 50 fill 50 pixels. An empty or inverted range
  // draws no fill and avoids dividing by zero.
  if (high > low) {
    int filled = (canvas.width - 2) * (position - low) / (high - low);
    canvas.Fill(RECT{1, 1, 1 + filled, canvas.height - 1}, kProgress);
  }
  canvas.Frame(all, kShadow);
}

// A text control's text, wrapped at the control's width as the platform's static control
// wraps it: after the last character (never half a GBK one) that fits, or at a line break.
void DrawStaticText(Canvas& canvas, const std::string& text, bool centre, COLORREF color) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\r' || text[at] == '\n') {
      // A CRLF pair counts as one break, so "a\r\nb" gives two lines, not three.
      at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
      lines.push_back(line);
      line.clear();
      continue;
    }
    // A byte of 0x81 or above is taken together with the next byte as one two-byte character, so a
    // wrap never splits it.
    std::size_t step = static_cast<unsigned char>(text[at]) >= 0x81 && at + 1 < text.size() ? 2 : 1;
    std::string longer = line + text.substr(at, step);
    // A wrap happens only when the line already holds something, so a character wider than the
    // control still gets a line of its own and the loop always moves on.
    if (!line.empty() && canvas.Extent(longer).cx > canvas.width) {
      lines.push_back(line);
      line = text.substr(at, step);
    } else {
      line = longer;
    }
    at += step;
  }
  lines.push_back(line);
  int y = 0;
  for (const std::string& shown : lines) {
    // An empty line is measured as a space so it still moves down by one text height.
    SIZE size = canvas.Extent(shown.empty() ? std::string(" ") : shown);
    canvas.Text(centre ? (canvas.width - size.cx) / 2 : 0, y, shown, color);
    y += size.cy;
    // Lines that would start at or below the bottom of the control are not drawn.
    if (y >= canvas.height)
      break;
  }
}

// A control of our own class or an owner-drawn one: it draws itself, else its dialog draws
// it; with neither, a frame with its class name says where it is.
void DrawCustom(Canvas& canvas, HWND control, const DialogControl& seen) {
  WindowManager& windows = *Current().windows;
  // A non-zero answer to WM_PRINTCLIENT means the control has painted itself into the canvas DC.
  if (windows.SendMessage(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), 0))
    return;
  // Otherwise the parent gets a WM_DRAWITEM for the whole control, typed as a button for the
  // button class and as a static for anything else; disabled is the only state passed.
  DRAWITEMSTRUCT item{};
  item.CtlType = IsClass(seen.class_name, WC_BUTTON) ? ODT_BUTTON : ODT_STATIC;
  item.CtlID = static_cast<UINT>(seen.id);
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = seen.enabled ? 0 : ODS_DISABLED;
  item.hwndItem = control;
  item.hDC = canvas.dc;
  item.rcItem = RECT{0, 0, canvas.width, canvas.height};
  if (windows.SendMessage(windows.GetParent(control), WM_DRAWITEM, static_cast<WPARAM>(seen.id),
                          reinterpret_cast<LPARAM>(&item)))
    return;
  // When nothing drew it, a grey frame and the control's text, or its class name when the text is
  // empty, show where it is.
  canvas.Frame(RECT{0, 0, canvas.width, canvas.height}, kShadow);
  canvas.TextIn(RECT{4, 0, canvas.width, canvas.height},
                veq::text::Utf8ToAnsi(seen.text.empty() ? seen.class_name : seen.text), kShadow,
                true);
}

// Declared ahead because it and DrawChildren call each other, one level for each generation of
// windows.
HBITMAP DrawWindowBody(HWND hwnd);

// Draws the window's children onto its canvas, each at its place.
void DrawChildren(Canvas& canvas, HWND hwnd) {
  WindowManager& windows = *Current().windows;
  RECT parent_rect{};
  // Child offsets are each child's window rectangle minus the parent's window rectangle.
  windows.GetWindowRect(hwnd, &parent_rect);
  for (HWND child = windows.GetWindow(hwnd, GW_CHILD); child;
       child = windows.GetWindow(child, GW_HWNDNEXT)) {
    // Hidden children and children whose body could not be drawn are skipped; each drawn child's
    // bitmap is copied at its full size and then deleted.
    if (!windows.IsWindowVisible(child))
      continue;
    RECT rect{};
    windows.GetWindowRect(child, &rect);
    HBITMAP body = DrawWindowBody(child);
    if (!body)
      continue;
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(source, body);
    BitBlt(canvas.dc, rect.left - parent_rect.left, rect.top - parent_rect.top,
           rect.right - rect.left, rect.bottom - rect.top, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(body);
  }
}

// The window's client area with its children, as a new bitmap.
HBITMAP DrawWindowBody(HWND hwnd) {
  WindowManager& windows = *Current().windows;
  RECT rect{};
  windows.GetClientRect(hwnd, &rect);
  // Every window starts on the face colour at its client size; the drawing for its class goes on
  // top, and then its children over that.
  Canvas canvas(rect.right, rect.bottom, kFace);
  DialogControl seen = DescribeControl(hwnd);
  DWORD style = static_cast<DWORD>(windows.GetWindowLongPtr(hwnd, GWL_STYLE));
  std::string text = veq::text::Utf8ToAnsi(seen.text);
  const std::string& name = seen.class_name;
  // A dialog draws nothing here itself; it is asked to print its client area, which is how a
  // window with a background of its own, such as a sheet's tabs, puts it under the children.
  if (IsClass(name, WC_DIALOG)) {
    windows.SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), 0);
  } else if (IsClass(name, WC_BUTTON)) {
    // Any button type not listed here is drawn as a push button, and BS_DEFPUSHBUTTON gets the
    // dark frame.
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      DrawCheck(canvas, text, seen.enabled, seen.check, false);
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      DrawCheck(canvas, text, seen.enabled, seen.check, true);
      break;
    case BS_GROUPBOX:
      DrawGroupBox(canvas, text, kFace);
      break;
    case BS_OWNERDRAW:
      DrawCustom(canvas, hwnd, seen);
      break;
    default:
      DrawPushButton(canvas, text, seen.enabled, (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      break;
    }
  } else if (IsClass(name, WC_EDIT)) {
    // An edit's text is read from the window itself, not from the description; a password edit
    // shows one '*' per byte, so a two-byte GBK character shows as two.
    std::string shown = TextOf(windows, hwnd);
    if (style & ES_PASSWORD)
      shown = std::string(shown.size(), '*');
    DrawField(canvas, shown, seen.enabled, (style & ES_READONLY) != 0);
  } else if (IsClass(name, WC_COMBOBOX)) {
    DrawCombo(canvas, text, seen.enabled);
  } else if (IsClass(name, WC_LISTBOX)) {
    DrawList(canvas, seen);
  } else if (IsClass(name, PROGRESS_CLASS)) {
    DrawProgressBar(canvas, hwnd);
  } else if (IsClass(name, WC_STATIC) && (style & SS_TYPEMASK) != SS_OWNERDRAW &&
             (style & SS_TYPEMASK) != SS_BITMAP) {
    DrawStaticText(canvas, WithoutMnemonics(text), (style & SS_TYPEMASK) == SS_CENTER,
                   seen.enabled ? kText : kGrayText);
  } else {
    DrawCustom(canvas, hwnd, seen);
  }
  // Children are drawn last so they cover their parent's own drawing.
  DrawChildren(canvas, hwnd);
  return canvas.Release();
}

} // namespace

HBITMAP PaintWindow(HWND window) {
  // Needs the platform installed with both a window manager and a drawing facility, and a live
  // window; otherwise nothing is drawn.
  if (!IsInstalled() || !Current().windows || !Current().gdi ||
      !Current().windows->IsWindow(window))
    return nullptr;
  WindowManager& windows = *Current().windows;
  DWORD style = static_cast<DWORD>(windows.GetWindowLongPtr(window, GWL_STYLE));
  HBITMAP body = DrawWindowBody(window);
  // A child window's image is its body alone, with no frame or caption.
  if (style & WS_CHILD)
    return body;
  RECT client{};
  windows.GetClientRect(window, &client);
  // Both caption style bits must be set, so a window with WS_BORDER alone gets no bar.
  bool captioned = (style & WS_CAPTION) == WS_CAPTION;
  int top = kBorder + (captioned ? kCaptionHeight : 0);
  // The frame adds kBorder on each side plus the caption above: a 300 by 200 client with a caption
  // makes a 304 by 228 bitmap, with the body copied in at (2, 26). Filling with the shadow colour
  // and then with the face colour one pixel in leaves a one-pixel outline.
  Canvas frame(client.right + 2 * kBorder, client.bottom + top + kBorder, kShadow);
  frame.Fill(RECT{1, 1, frame.width - 1, frame.height - 1}, kFace);
  if (captioned) {
    frame.Fill(RECT{kBorder, kBorder, frame.width - kBorder, kBorder + kCaptionHeight}, kCaption);
    // The caption is the window's own text, read as ANSI, drawn eight pixels in from the border.
    frame.TextIn(RECT{kBorder + 8, kBorder, frame.width - kBorder, kBorder + kCaptionHeight},
                 TextOf(windows, window), kCaptionText, false);
  }
  HDC source = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(source, body);
  BitBlt(frame.dc, kBorder, top, client.right, client.bottom, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(body);
  return frame.Release();
}

bool PaintWindowPng(HWND window, std::vector<std::uint8_t>* png) {
  HBITMAP bitmap = PaintWindow(window);
  if (!bitmap)
    return false;
  // The bitmap is deleted whether or not encoding succeeds; the result is the encoder's answer.
  bool encoded = Current().gdi->EncodePng(bitmap, png);
  DeleteObject(bitmap);
  return encoded;
}

} // namespace veq::platform
