// The fingerprint reader control. Its "device" is the person at the Driver: activated in place
// it takes over its site's window, reads the finger laid on it (typed text) when pressed (a
// click), matches that finger against its fingerprint data and tells its container through
// the events which user it recognised.
#include "platform/components/fingerprint_reader.h"

#include "platform/components/component_base.h"
#include "platform/components/fingerprint_reader_interface.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/control_types.h"
#include "platform/ui/window_manager.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace veq::components {

namespace {

// What the reader shows in its window (UTF-8 here, ANSI in the window).
constexpr const char* kIdleText = "指纹仪未启动";
constexpr const char* kWaitingText = "请将手指放在指纹仪上";
constexpr const char* kFingerLaidText = "已放上手指，请按下";
constexpr const char* kNotRecognisedText = "未能识别指纹，请重新按手指";
constexpr const char* kRecognisedText = "已识别：";

// Strips spaces, tabs, CR and LF at both ends and returns a view into the same buffer, so the
// source must outlive the result.
std::u16string_view Trimmed(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The user whose enrolled finger is `finger`, or nothing when the data holds no such finger.
std::optional<std::u16string> MatchFinger(std::u16string_view data, std::u16string_view finger) {
  // The typed finger is compared after trimming; a blank finger never matches, not even a blank
  // entry.
  finger = Trimmed(finger);
  if (finger.empty())
    return std::nullopt;
  // Data holds one entry per line as user, tab, finger; blank lines and '#' lines are skipped and
  // the first match wins. For "clerk\t1234\nteller\t5678" and finger " 5678 " the result is
  // "teller".
  while (!data.empty()) {
    const std::size_t end = data.find(u'\n');
    std::u16string_view line = data.substr(0, end);
    // On the last line find gives npos, substr takes the rest, and the whole remainder is dropped,
    // so the loop ends.
    data.remove_prefix(end == std::u16string_view::npos ? data.size() : end + 1);
    line = Trimmed(line);
    if (line.empty() || line.front() == u'#')
      continue;
    // Lines without a tab are ignored; only the first tab splits, so any later tabs belong to the
    // finger text.
    const std::size_t tab = line.find(u'\t');
    if (tab == std::u16string_view::npos)
      continue;
    const std::u16string_view user = Trimmed(line.substr(0, tab));
    // An entry with an empty user name is skipped even when its finger matches.
    if (!user.empty() && Trimmed(line.substr(tab + 1)) == finger)
      return std::u16string(user);
  }
  return std::nullopt;
}

// Serves IFingerprintReader through its vtable and through IDispatch via Members, a connection
// point for its events, and the OLE interfaces a container needs to activate it in place.
class FingerprintReader
    : public com::DualObject<FingerprintReader, IFingerprintReader, IConnectionPointContainer,
                             IOleObject, IOleInPlaceObject>,
      LiveObject {
public:
  FingerprintReader() = default;
  ~FingerprintReader() override { ReleaseWindow(); }

  // FingerprintData appears as a get and a put sharing one DISPID; StartCheck is a method.
  static const com::DispatchTable<IFingerprintReader>& Members() {
    static const com::DispatchTable<IFingerprintReader> table{
        com::DualPropertyGet<&IFingerprintReader::get_FingerprintData>(kFingerprintDataDispId,
                                                                       u"FingerprintData"),
        com::DualPropertyPut<&IFingerprintReader::put_FingerprintData>(kFingerprintDataDispId,
                                                                       u"FingerprintData"),
        com::DualMethod<&IFingerprintReader::StartCheck>(kStartCheckDispId, u"StartCheck"),
    };
    return table;
  }

  // --- IFingerprintReader -----------------------------------------------------------------
  HRESULT get_FingerprintData(BSTR* data) override {
    if (!data)
      return E_POINTER;
    *data = com::Bstr(data_).Detach();
    return S_OK;
  }
  HRESULT put_FingerprintData(BSTR data) override {
    data_ = std::u16string(com::BstrView(data));
    return S_OK;
  }
  HRESULT StartCheck() override {
    // Arms the reader: any finger typed earlier is discarded, and the waiting text is shown if a
    // window is held.
    waiting_ = true;
    finger_.clear();
    ShowStatus(kWaitingText);
    return S_OK;
  }

  // --- IConnectionPointContainer ----------------------------------------------------------
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    // The out pointer is cleared even though enumeration is not implemented.
    if (points)
      *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    return points_.Find(iid, point);
  }

  // --- IOleObject -------------------------------------------------------------------------
  HRESULT SetClientSite(IOleClientSite* site) override {
    site_ = com::ComPtr<IOleClientSite>(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** site) override { return site_.CopyTo(site); }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD) override {
    // The window is given back before the site is dropped.
    ReleaseWindow();
    site_.Reset();
    return S_OK;
  }
  // The in-place verbs take over `parent`, the site's own window, until deactivation.
  HRESULT DoVerb(LONG verb, const void*, IOleClientSite* active_site, LONG, HWND parent,
                 const RECT*) override {
    // A site passed to DoVerb is adopted only when SetClientSite gave none.
    if (active_site && !site_)
      site_ = com::ComPtr<IOleClientSite>(active_site);
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      // Every activating verb takes the same path; activating again with the same window succeeds,
      // and with a different one it fails (see TakeWindow).
      return TakeWindow(parent) ? S_OK : E_FAIL;
    case OLEIVERB_HIDE:
      ReleaseWindow();
      return S_OK;
    default:
      return E_NOTIMPL;
    }
  }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (!clsid)
      return E_POINTER;
    *clsid = CLSID_FingerprintReader;
    return S_OK;
  }
  HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (!status)
      return E_POINTER;
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
  }

  // --- IOleWindow, IOleInPlaceObject ----------------------------------------------------------
  HRESULT GetWindow(HWND* window) override {
    if (!window)
      return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override {
    ReleaseWindow();
    return S_OK;
  }
  HRESULT UIDeactivate() override { return S_OK; }
  // The window is the site's: the site places it.
  HRESULT SetObjectRects(const RECT*, const RECT*) override { return S_OK; }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

private:
  // Returns null when no platform is installed.
  static platform::WindowManager* Windows() {
    return platform::IsInstalled() ? platform::Current().windows.get() : nullptr;
  }

  bool TakeWindow(HWND window) {
    platform::WindowManager* windows = Windows();
    // While a window is already held, this succeeds only for that same window and does not
    // subclass it twice.
    if (window_)
      return window_ == window;
    if (!windows || !window || !windows->IsWindow(window))
      return false;
    window_ = window;
    // Installs this object's handler on the site's window and keeps the handler it replaces;
    // messages not handled here are passed on to it.
    previous_handler_ = windows->SubclassWindow(
        window, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
          return HandleMessage(hwnd, message, wParam, lParam);
        });
    // An armed reader shows the waiting text again after re-activation.
    ShowStatus(waiting_ ? kWaitingText : kIdleText);
    return true;
  }

  // Gives the site's window its own handler back.
  void ReleaseWindow() {
    platform::WindowManager* windows = Windows();
    // The earlier handler is restored only while the window still exists; after WM_NCDESTROY
    // window_ is already null, so nothing is restored.
    if (window_ && windows && windows->IsWindow(window_))
      windows->SubclassWindow(window_, std::move(previous_handler_));
    window_ = nullptr;
    previous_handler_ = nullptr;
  }

  void ShowStatus(const char* status_utf8, std::string_view more_ansi = {}) {
    platform::WindowManager* windows = Windows();
    if (!window_ || !windows)
      return;
    // The status is converted from UTF-8 to ANSI, any extra ANSI text such as a user name is
    // appended, and a repaint with erase is requested.
    windows->SetWindowText(window_, text::Utf8ToAnsi(status_utf8) + std::string(more_ansi));
    windows->InvalidateRect(window_, nullptr, TRUE);
  }

  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Every WM_SETTEXT is answered here with TRUE and not passed to the previous handler; only
    // while the reader is armed is its text kept as the finger.
    case WM_SETTEXT:
      // A finger laid on the reader; it is read when pressed.
      if (waiting_) {
        finger_ = text::AnsiToWide(lParam ? reinterpret_cast<const char*>(lParam) : "");
        ShowStatus(Trimmed(finger_).empty() ? kWaitingText : kFingerLaidText);
      }
      return TRUE;
    // Releasing the left button is the press that reads the finger.
    case WM_LBUTTONUP:
      ReadFinger();
      return 0;
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT paints into the device context passed in wParam.
      Draw(reinterpret_cast<HDC>(wParam));
      return TRUE;
    case WM_NCDESTROY: {
      // The site's window goes first: pass the message on and forget the window.
      platform::MessageHandler previous = std::move(previous_handler_);
      window_ = nullptr;
      previous_handler_ = nullptr;
      return previous ? previous(hwnd, message, wParam, lParam)
                      : Windows()->DefWindowProc(hwnd, message, wParam, lParam);
    }
    default:
      break;
    }
    return previous_handler_ ? previous_handler_(hwnd, message, wParam, lParam)
                             : Windows()->DefWindowProc(hwnd, message, wParam, lParam);
  }

  // The finger pressed down: recognised (event 1, the check is over) or not (event 2, the
  // reader waits for another). Without a finger laid on it nothing is read.
  void ReadFinger() {
    // A press does nothing and fires no event when the reader is not armed or only blanks were
    // typed.
    if (!waiting_ || Trimmed(finger_).empty())
      return;
    // A container may let the reader go while it handles the event.
    const com::ComPtr<IFingerprintReader> keep_alive(this);
    const std::optional<std::u16string> user = MatchFinger(data_, finger_);
    // The finger is used up whatever the result, so a second press needs new text.
    finger_.clear();
    if (user) {
      // A match disarms the reader; a miss leaves it armed for another attempt.
      waiting_ = false;
      ShowStatus(kRecognisedText, text::WideToAnsi(*user));
      FireText(kUserRecognisedEvent, *user);
    } else {
      ShowStatus(kNotRecognisedText);
      // The miss event still passes one argument, an empty text.
      FireText(kFingerNotRecognisedEvent, u"");
    }
  }

  void FireText(DISPID event, std::u16string_view text) {
    // Without a connection point for the event interface, nothing is fired.
    com::ConnectionPoint* point = points_.Get(DIID_FingerprintReaderEvents);
    if (!point)
      return;
    // The text goes out by reference in a BSTR owned here, so a handler may replace it; whatever
    // the BSTR holds afterwards is freed here.
    BSTR value = com::Bstr(text).Detach();
    point->Fire(event, {com::Variant::ByRef(&value)});
    SysFreeString(value);
  }

  // A frame, a finger's whorl and the status line under it.
  void Draw(HDC dc) {
    platform::WindowManager* windows = Windows();
    if (!dc || !window_ || !windows)
      return;
    RECT client{};
    windows->GetClientRect(window_, &client);
    // The white background brush is deleted straight after FillRect, because it is never selected
    // into the context.
    HBRUSH face = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, face);
    DeleteObject(face);
    HPEN frame = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, frame);
    // The null brush makes the frame and the rings outlines only.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, client.right, client.bottom);
    // Ridges are blue while the reader is armed and grey otherwise.
    HPEN ridge = CreatePen(PS_SOLID, 2, waiting_ ? RGB(40, 90, 170) : RGB(150, 150, 150));
    SelectObject(dc, ridge);
    const int centre_x = client.right / 2;
    // The whorl is centred horizontally at two fifths of the height, which leaves the bottom free
    // for the status line.
    const int centre_y = client.bottom * 2 / 5;
    const int rings = 6;
    // Ring spacing is a fifth of the shorter side split over six rings, at least 2 pixels; a 300
    // by 200 client gives step 200 / 5 / 6 = 6, so the outer ring is 72 by 96 pixels.
    const int step = std::max(2, std::min(client.right, client.bottom) / 5 / rings);
    for (int ring = 1; ring <= rings; ++ring) {
      const int rx = ring * step;
      const int ry = ring * step * 4 / 3;
      Ellipse(dc, centre_x - rx, centre_y - ry, centre_x + rx, centre_y + ry);
    }
    // The original pen and brush are selected back before the created pens are deleted.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(ridge);
    DeleteObject(frame);

    // The status line is read back from the window text into a buffer one longer for the
    // terminator, then cut to the count actually copied.
    std::string status(static_cast<std::size_t>(windows->GetWindowTextLength(window_)) + 1, '\0');
    status.resize(static_cast<std::size_t>(
        windows->GetWindowText(window_, status.data(), static_cast<int>(status.size()))));
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SIZE size{};
    GetTextExtentPoint32(dc, status.data(), static_cast<int>(status.size()), &size);
    // The text is centred but kept at least 2 pixels from the left edge, and sits 6 pixels above
    // the bottom.
    TextOut(dc, std::max(2, (static_cast<int>(client.right) - size.cx) / 2),
            client.bottom - size.cy - 6, status.data(), static_cast<int>(status.size()));
    SelectObject(dc, old_font);
  }

  // These are the fingerprint data lines that MatchFinger searches.
  std::u16string data_;
  // Holds the typed text waiting for a press; it is cleared by StartCheck and by every read.
  std::u16string finger_;
  // Set by StartCheck and cleared only by a match.
  bool waiting_ = false;
  // The site's window while it is subclassed, otherwise null.
  HWND window_ = nullptr;
  platform::MessageHandler previous_handler_;
  com::ComPtr<IOleClientSite> site_;
  // A single connection point, for the event interface.
  com::ConnectionPoints points_{this, {DIID_FingerprintReaderEvents}};
};

} // namespace

HRESULT CreateFingerprintReader(REFIID iid, void** object) {
  // Creates a reader and hands out the requested interface.
  return com::MakeObject<FingerprintReader>()->QueryInterface(iid, object);
}

} // namespace veq::components
