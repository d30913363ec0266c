// The headless window manager is one class on purpose: windows, their messages, timers,
// painting, focus and capture all work on the one table of windows and must agree on it.
// What stands apart lives in files of its own: menus (menu_table), tooltips (tooltip_window)
// and the standard controls (controls).
#include "platform/ui/window_manager.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/menu_table.h"
#include "platform/ui/tooltip_window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace veq::platform {

// Wraps the WindowProc in a handler that keeps only the pointer, so the object must outlive the
// window. A null proc leaves the handler empty, and the MessageHandler overload then falls back to
// a standard control handler or to DefWindowProc.
HWND WindowManager::CreateWindowEx(DWORD ex_style, const std::string& class_name,
                                   const std::string& title, DWORD style, int x, int y, int width,
                                   int height, HWND parent, HMENU id_or_menu, WindowProc* proc) {
  MessageHandler handler;
  if (proc) {
    handler = [proc](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      return proc->HandleMessage(hwnd, message, wParam, lParam);
    };
  }
  return CreateWindowEx(ex_style, class_name, title, style, x, y, width, height, parent, id_or_menu,
                        std::move(handler));
}

namespace {

// A handle's value is its key in the manager's maps, so converting one into the other needs no
// lookup.
template <typename Handle> std::uintptr_t Key(Handle handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}
template <typename Handle> Handle FromKey(std::uintptr_t key) {
  return reinterpret_cast<Handle>(key);
}

// Only ASCII A–Z are folded; other bytes must match exactly. The size test comes first so
// std::equal never reads past the end of b.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string Utf8(const std::string& ansi) {
  return veq::text::AnsiToUtf8(ansi);
}

// Returns 0 when no platform is installed or it has no clock. Timers then stay frozen: SetTimer(h,
// 1, 5) gets due 0 + 10 = 10, and with now stuck at 0 that timer never comes due.
std::uint64_t Ticks() {
  if (!IsInstalled() || !Current().clock)
    return 0;
  return Current().clock->TickCount();
}

// needs_paint and needs_erase are set by showing and invalidating, and cleared by dispatching
// WM_PAINT or by ValidateRect. destroying stops a second DestroyWindow from running again and
// hides the window from GetWindow. tooltip exists only for TOOLTIPS_CLASS windows.
struct Window {
  std::string class_name;
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{0, 0, 0, 0}; // relative to the parent's client area for a child, else the screen
  HWND parent = nullptr; // parent of a child, owner of any other window
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  MessageHandler handler;
  bool needs_paint = false;
  bool needs_erase = false;
  bool destroying = false;
  std::unique_ptr<ToolTipWindow> tooltip;
};

// module is null for a system cursor; the pair (module, id) identifies a shared cursor.
struct Cursor {
  HMODULE module = nullptr;
  int id = 0;
};

// period is already raised to USER_TIMER_MINIMUM; due is in Ticks() units.
struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  std::uint64_t due = 0;
};

// Covers every IDC_ value declared in ui_types.h, from IDC_ARROW through IDC_HAND.
bool IsSystemCursorId(int id) {
  return id >= 32512 && id <= 32651;
}

class HeadlessWindowManager : public WindowManager {
public:
  using WindowManager::CreateWindowEx;

  // A child whose parent is unknown fails before anything is built. Each CW_USEDEFAULT becomes 0:
  // x = CW_USEDEFAULT with width 200 gives left 0 and right 200. The tooltip class replaces any
  // handler passed in, while a standard control handler is used only when none is given. The
  // window goes into the table before WM_CREATE so its handler can call back into the manager. A
  // -1 reply destroys the window, and a handler that destroys its own window yields null.
  HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& title,
                      DWORD style, int x, int y, int width, int height, HWND parent,
                      HMENU id_or_menu, MessageHandler handler) override {
    if ((style & WS_CHILD) && !Find(parent))
      return nullptr;
    auto window = std::make_unique<Window>();
    window->class_name = class_name;
    window->title = title;
    window->style = style;
    window->ex_style = ex_style;
    auto value = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
    window->rect = RECT{value(x), value(y), value(x) + value(width), value(y) + value(height)};
    window->parent = Find(parent) ? parent : nullptr;
    if (style & WS_CHILD)
      window->id = static_cast<LONG_PTR>(Key(id_or_menu));
    if (EqualsIgnoringCase(class_name, TOOLTIPS_CLASS)) {
      window->tooltip = std::make_unique<ToolTipWindow>();
      window->handler = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return ToolTipProc(hwnd, message, wParam, lParam);
      };
    } else if (!handler && IsStandardControlClass(class_name)) {
      window->handler = MakeStandardControlHandler(*this, class_name);
    } else {
      window->handler = std::move(handler);
    }
    if (style & WS_VISIBLE)
      window->needs_paint = window->needs_erase = true;
    // The counter advances before use, so the first handle is 0x10004 and keys grow in creation
    // order.
    next_window_ += 4;
    HWND hwnd = FromKey<HWND>(next_window_);
    windows_[next_window_] = std::move(window);
    if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
  }

  // WM_DESTROY goes out before the dependants are destroyed, and WM_NCDESTROY after. The window
  // stays in the table until the end, so handlers can still reach it. The destroying flag turns
  // re-entrant calls into a plain TRUE.
  BOOL DestroyWindow(HWND hwnd) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    if (window->destroying)
      return TRUE;
    window->destroying = true;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // Children and owned windows, in the order they were made.
    std::vector<HWND> dependants;
    for (auto& [key, other] : windows_)
      if (other->parent == hwnd)
        dependants.push_back(FromKey<HWND>(key));
    for (HWND dependant : dependants)
      DestroyWindow(dependant);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);

    // Timers, queued messages and the foreground, focus and capture handles are cleared so no
    // stale handle remains; no WM_KILLFOCUS is sent for this.
    std::erase_if(timers_, [hwnd](const Timer& timer) { return timer.hwnd == hwnd; });
    std::erase_if(queue_, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
    if (foreground_ == hwnd)
      foreground_ = nullptr;
    if (focus_ == hwnd)
      focus_ = nullptr;
    if (capture_ == hwnd)
      capture_ = nullptr;
    windows_.erase(Key(hwnd));
    return TRUE;
  }

  BOOL IsWindow(HWND hwnd) override { return Find(hwnd) != nullptr; }

  // windows_ is ordered by key, which is creation order. GW_CHILD gives the first child created,
  // and GW_HWNDNEXT the next sibling with a larger key. Windows being destroyed are skipped. Only
  // a non-child has an owner.
  HWND GetWindow(HWND hwnd, UINT command) override {
    Window* window = Find(hwnd);
    if (!window)
      return nullptr;
    auto is_child_of = [](const Window& other, HWND parent) {
      return other.parent == parent && (other.style & WS_CHILD) && !other.destroying;
    };
    switch (command) {
    case GW_CHILD:
      for (auto& [key, other] : windows_)
        if (is_child_of(*other, hwnd))
          return FromKey<HWND>(key);
      return nullptr;
    case GW_HWNDNEXT:
      if (!(window->style & WS_CHILD))
        return nullptr;
      for (auto it = windows_.upper_bound(Key(hwnd)); it != windows_.end(); ++it)
        if (is_child_of(*it->second, window->parent))
          return FromKey<HWND>(it->first);
      return nullptr;
    case GW_OWNER:
      return (window->style & WS_CHILD) ? nullptr : window->parent;
    default:
      return nullptr;
    }
  }

  // Returns the previous handler so the new one can chain to it. A window that had none yields a
  // DefWindowProc forwarder, so the result can always be called. An unknown window yields an empty
  // handler and nothing changes.
  MessageHandler SubclassWindow(HWND hwnd, MessageHandler handler) override {
    Window* window = Find(hwnd);
    if (!window)
      return {};
    MessageHandler previous = std::move(window->handler);
    window->handler = std::move(handler);
    if (!previous) {
      previous = [this](HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProc(target, message, wParam, lParam);
      };
    }
    return previous;
  }

  // WM_CLOSE destroys the window, and WM_ERASEBKGND reports it erased. WM_SETTEXT with a null
  // lParam clears the title. WM_GETTEXT treats wParam as the buffer size. All other messages
  // return 0.
  LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    Window* window = Find(hwnd);
    if (!window)
      return 0;
    switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT:
      window->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT:
      return CopyAnsi(window->title, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->title.size());
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return 0;
    }
  }

  // Delivery is synchronous. When the handler has dealt with WM_NCLBUTTONDOWN on HTCAPTION, the
  // drag follows whatever the handler returned, but only if the window still exists.
  LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    Window* window = Find(hwnd);
    if (!window)
      return 0;
    // The handler may destroy its own window; it runs from a copy.
    MessageHandler handler = window->handler;
    LRESULT result = handler ? handler(hwnd, message, wParam, lParam)
                             : DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCLBUTTONDOWN && static_cast<LRESULT>(wParam) == HTCAPTION && IsWindow(hwnd))
      RunMoveLoop(hwnd);
    return result;
  }

  // A null hwnd is allowed and queues a message for the thread; a non-null hwnd must exist.
  BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (hwnd && !Find(hwnd))
      return FALSE;
    queue_.push_back(MakeMsg(hwnd, message, wParam, lParam));
    return TRUE;
  }

  // Goes to the back of the queue, so messages posted earlier are handed out first. The exit code
  // travels in wParam.
  void PostQuitMessage(int exit_code) override {
    queue_.push_back(MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0));
  }

  // Never blocks. When no queued message, paint or due timer matches, it fabricates WM_QUIT and
  // returns 0, so a classic GetMessage loop ends as soon as the work runs out.
  BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) override {
    if (!msg)
      return -1;
    if (!NextMessage(msg, hwnd, filter_min, filter_max, true)) {
      *msg = MakeMsg(nullptr, WM_QUIT, 0, 0);
      return 0;
    }
    return msg->message == WM_QUIT ? 0 : 1;
  }

  // Without PM_REMOVE a queued message stays queued and a due timer keeps its due time.
  BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) override {
    if (!msg)
      return FALSE;
    return NextMessage(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0);
  }

  // Nothing is translated, so no WM_CHAR is ever produced from key messages.
  BOOL TranslateMessage(const MSG*) override { return FALSE; }

  // Messages with a null hwnd, such as thread messages, are dropped and return 0.
  LRESULT DispatchMessage(const MSG* msg) override {
    if (!msg || !msg->hwnd)
      return 0;
    Window* window = Find(msg->hwnd);
    if (!window)
      return 0;
    if (msg->message == WM_PAINT) {
      // Painting validates the window, as BeginPaint does; a paint handler that invalidates
      // again gets another WM_PAINT.
      bool erase = window->needs_erase;
      // Clearing the flags before sending is what stops NextMessage from returning the same
      // WM_PAINT forever.
      window->needs_paint = window->needs_erase = false;
      if (erase)
        SendMessage(msg->hwnd, WM_ERASEBKGND, 0, 0);
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  }

  // WM_QUIT is taken off the queue but neither dispatched nor counted. Thread messages count as
  // delivered even though DispatchMessage drops them.
  std::size_t PumpMessages() override {
    std::size_t delivered = 0;
    MSG msg;
    while (NextMessage(&msg, nullptr, 0, 0, true)) {
      if (msg.message == WM_QUIT)
        break;
      DispatchMessage(&msg);
      ++delivered;
    }
    return delivered;
  }

  // Setting an existing (hwnd, id) pair again restarts it instead of adding a second timer. For
  // example, SetTimer(h, 7, 3) at tick 100 gets period 10 and due 110. The id is returned as
  // given, 0 included.
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) override {
    if (!Find(hwnd))
      return 0;
    UINT period = std::max(elapse_ms, USER_TIMER_MINIMUM);
    std::uint64_t due = Ticks() + period;
    for (Timer& timer : timers_) {
      if (timer.hwnd == hwnd && timer.id == id) {
        timer.period = period;
        timer.due = due;
        return id;
      }
    }
    timers_.push_back(Timer{hwnd, id, period, due});
    return id;
  }

  // Returns TRUE only when a live timer was removed; any queued WM_TIMER for it is withdrawn
  // either way.
  BOOL KillTimer(HWND hwnd, UINT_PTR id) override {
    auto removed = std::erase_if(
        timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
    // A WM_TIMER already queued for it is withdrawn too.
    std::erase_if(queue_, [&](const MSG& msg) {
      return msg.hwnd == hwnd && msg.message == WM_TIMER && msg.wParam == id;
    });
    return removed ? TRUE : FALSE;
  }

  // The rectangle is ignored and the whole window is invalidated. erase can set needs_erase but
  // never clears it.
  BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    window->needs_paint = true;
    if (erase)
      window->needs_erase = true;
    return TRUE;
  }

  // Clears both flags, so no WM_PAINT or WM_ERASEBKGND comes out for the window until it is
  // invalidated again.
  BOOL ValidateRect(HWND hwnd, const RECT*) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    window->needs_paint = window->needs_erase = false;
    return TRUE;
  }

  // Paints at once, bypassing the queue, only when the window needs it and it and its parents are
  // visible.
  BOOL UpdateWindow(HWND hwnd) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    if (window->needs_paint && IsWindowVisible(hwnd)) {
      MSG paint = MakeMsg(hwnd, WM_PAINT, 0, 0);
      DispatchMessage(&paint);
    }
    return TRUE;
  }

  // The update region is all or nothing: the whole client rect or an empty one.
  BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    if (rect) {
      if (window->needs_paint)
        GetClientRect(hwnd, rect);
      else
        *rect = RECT{0, 0, 0, 0};
    }
    return window->needs_paint ? TRUE : FALSE;
  }

  // Converted to screen coordinates through ScreenOrigin; the size is the stored rect's.
  BOOL GetWindowRect(HWND hwnd, RECT* rect) override {
    Window* window = Find(hwnd);
    if (!window || !rect)
      return FALSE;
    POINT origin = ScreenOrigin(hwnd);
    *rect = RECT{origin.x, origin.y, origin.x + Width(*window), origin.y + Height(*window)};
    return TRUE;
  }

  // With no frame, the client size equals the window size.
  BOOL GetClientRect(HWND hwnd, RECT* rect) override {
    Window* window = Find(hwnd);
    if (!window || !rect)
      return FALSE;
    *rect = RECT{0, 0, Width(*window), Height(*window)};
    return TRUE;
  }

  BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) override {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
  }

  // Z-order only toggles WS_EX_TOPMOST; windows are never reordered. Example: rect {10,10,110,60}
  // with SWP_NOMOVE, cx 50 and cy 20 gives {10,10,60,30}. That is a resize, so the window is
  // invalidated and gets WM_SIZE with (50,20). The order is invalidate, show or hide, WM_MOVE,
  // then WM_SIZE, and WM_SIZE goes only if WM_MOVE left the window alive.
  BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                    UINT flags) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    if (!(flags & SWP_NOZORDER)) {
      if (insert_after == HWND_TOPMOST)
        window->ex_style |= WS_EX_TOPMOST;
      if (insert_after == HWND_NOTOPMOST)
        window->ex_style &= ~WS_EX_TOPMOST;
    }
    RECT old = window->rect;
    RECT now = old;
    if (!(flags & SWP_NOMOVE)) {
      now.left = x;
      now.top = y;
    }
    now.right = now.left + ((flags & SWP_NOSIZE) ? Width(*window) : cx);
    now.bottom = now.top + ((flags & SWP_NOSIZE) ? Height(*window) : cy);
    window->rect = now;
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) ||
                 (now.bottom - now.top) != (old.bottom - old.top);
    if ((moved || sized) && !(flags & SWP_NOREDRAW))
      InvalidateRect(hwnd, nullptr, TRUE);
    if (flags & SWP_SHOWWINDOW)
      ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
      ShowWindow(hwnd, SW_HIDE);
    if (moved)
      SendMessage(hwnd, WM_MOVE, 0, MakePointLParam(now.left, now.top));
    if (sized && IsWindow(hwnd))
      SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                  MakePointLParam(now.right - now.left, now.bottom - now.top));
    return TRUE;
  }

  BOOL ClientToScreen(HWND hwnd, POINT* point) override {
    if (!Find(hwnd) || !point)
      return FALSE;
    POINT origin = ScreenOrigin(hwnd);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
  }

  BOOL ScreenToClient(HWND hwnd, POINT* point) override {
    if (!Find(hwnd) || !point)
      return FALSE;
    POINT origin = ScreenOrigin(hwnd);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
  }

  // Only the screen size is known: 1024x768 until SetScreenSize changes it.
  int GetSystemMetrics(int index) override {
    switch (index) {
    case SM_CXSCREEN:
      return screen_width_;
    case SM_CYSCREEN:
      return screen_height_;
    default:
      return 0;
    }
  }

  void SetScreenSize(int width, int height) override {
    screen_width_ = width;
    screen_height_ = height;
  }

  // For a top-level window this is its owner.
  HWND GetParent(HWND hwnd) override {
    Window* window = Find(hwnd);
    return window ? window->parent : nullptr;
  }

  // Returns the earliest created child with that id.
  HWND GetDlgItem(HWND parent, int id) override {
    if (!Find(parent))
      return nullptr;
    for (auto& [key, window] : windows_)
      if (window->parent == parent && (window->style & WS_CHILD) && window->id == id)
        return FromKey<HWND>(key);
    return nullptr;
  }

  // A non-child has id 0 unless SetWindowLongPtr(GWLP_ID) set one.
  int GetDlgCtrlID(HWND hwnd) override {
    Window* window = Find(hwnd);
    return window ? static_cast<int>(window->id) : 0;
  }

  HWND GetForegroundWindow() override { return foreground_; }

  // Only records the handle; no activation messages are sent.
  BOOL SetForegroundWindow(HWND hwnd) override {
    if (!Find(hwnd))
      return FALSE;
    foreground_ = hwnd;
    return TRUE;
  }

  HWND GetFocus() override { return focus_; }

  // A null hwnd clears the focus, while an unknown one returns null and leaves the focus as it
  // was. focus_ changes before the messages go out, so handlers already see the new focus.
  // WM_KILLFOCUS carries the new window and WM_SETFOCUS the previous one.
  HWND SetFocus(HWND hwnd) override {
    HWND previous = focus_;
    if (hwnd && !Find(hwnd))
      return nullptr;
    focus_ = hwnd;
    if (previous && previous != hwnd)
      SendMessage(previous, WM_KILLFOCUS, Key(hwnd), 0);
    if (hwnd && previous != hwnd)
      SendMessage(hwnd, WM_SETFOCUS, Key(previous), 0);
    return previous;
  }

  HWND GetCapture() override { return capture_; }

  // An unknown handle clears the capture; the previous capture is returned either way.
  HWND SetCapture(HWND hwnd) override {
    HWND previous = capture_;
    capture_ = Find(hwnd) ? hwnd : nullptr;
    return previous;
  }

  BOOL ReleaseCapture() override {
    capture_ = nullptr;
    return TRUE;
  }

  // Any command other than SW_HIDE shows the window. The return value is the previous visibility.
  // No WM_SHOWWINDOW is sent when nothing changes, and showing marks the window for paint and
  // erase.
  BOOL ShowWindow(HWND hwnd, int command) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    bool was_visible = (window->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show == was_visible)
      return was_visible ? TRUE : FALSE;
    if (show) {
      window->style |= WS_VISIBLE;
      window->needs_paint = window->needs_erase = true;
    } else {
      window->style &= ~WS_VISIBLE;
    }
    SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return was_visible ? TRUE : FALSE;
  }

  // Climbs through WS_CHILD parents; the first non-child's own flag decides. A child whose parent
  // no longer exists counts as hidden.
  BOOL IsWindowVisible(HWND hwnd) override {
    for (Window* window = Find(hwnd); window; window = Find(window->parent)) {
      if (!(window->style & WS_VISIBLE))
        return FALSE;
      if (!(window->style & WS_CHILD))
        return TRUE;
    }
    return FALSE;
  }

  // Returns the previous disabled state. was_disabled equals enable exactly when the state flips,
  // for example when a disabled window gets enable TRUE, and only then is WM_ENABLE sent.
  BOOL EnableWindow(HWND hwnd, BOOL enable) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    bool was_disabled = (window->style & WS_DISABLED) != 0;
    if (enable)
      window->style &= ~WS_DISABLED;
    else
      window->style |= WS_DISABLED;
    if (was_disabled == static_cast<bool>(enable))
      SendMessage(hwnd, WM_ENABLE, enable, 0);
    return was_disabled ? TRUE : FALSE;
  }

  BOOL IsWindowEnabled(HWND hwnd) override {
    Window* window = Find(hwnd);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
  }

  // Reads the stored title directly instead of sending WM_GETTEXT. An unknown window still leaves
  // an empty string in a usable buffer.
  int GetWindowText(HWND hwnd, char* buffer, int max_count) override {
    Window* window = Find(hwnd);
    if (!window) {
      if (buffer && max_count > 0)
        buffer[0] = '\0';
      return 0;
    }
    return CopyAnsi(window->title, buffer, max_count);
  }

  int GetWindowTextLength(HWND hwnd) override {
    Window* window = Find(hwnd);
    return window ? static_cast<int>(window->title.size()) : 0;
  }

  // Stores the title without sending WM_SETTEXT, so the window's handler never sees the change.
  BOOL SetWindowText(HWND hwnd, const std::string& text) override {
    Window* window = Find(hwnd);
    if (!window)
      return FALSE;
    window->title = text;
    return TRUE;
  }

  std::string GetClassName(HWND hwnd) override {
    Window* window = Find(hwnd);
    return window ? window->class_name : std::string();
  }

  LONG_PTR GetWindowLongPtr(HWND hwnd, int index) override {
    Window* window = Find(hwnd);
    if (!window)
      return 0;
    switch (index) {
    case GWLP_USERDATA:
      return window->user_data;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(window->ex_style);
    case GWLP_ID:
      return window->id;
    default:
      return 0;
    }
  }

  // The old value is read before the write. An unknown index returns 0 and changes nothing. A
  // style set here does not mark the window for painting.
  LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) override {
    Window* window = Find(hwnd);
    if (!window)
      return 0;
    LONG_PTR previous = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWLP_USERDATA:
      window->user_data = value;
      break;
    case GWL_STYLE:
      window->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      window->ex_style = static_cast<DWORD>(value);
      break;
    case GWLP_ID:
      window->id = value;
      break;
    default:
      return 0;
    }
    return previous;
  }

  // A null module accepts only system cursor ids, and an id of 0 or less is rejected. A new cursor
  // gets the counter after a step of 4, so the first is 0x30004.
  HCURSOR LoadCursor(HMODULE module, int id) override {
    if (!module && !IsSystemCursorId(id))
      return nullptr;
    if (id <= 0)
      return nullptr;
    // Loaded cursors are shared, as resource cursors are on the platform: loading the same
    // one twice gives the same handle.
    for (auto& [key, cursor] : cursors_)
      if (cursor.module == module && cursor.id == id)
        return FromKey<HCURSOR>(key);
    next_cursor_ += 4;
    cursors_[next_cursor_] = Cursor{module, id};
    return FromKey<HCURSOR>(next_cursor_);
  }

  // A handle that LoadCursor did not hand out becomes null.
  HCURSOR SetCursor(HCURSOR cursor) override {
    HCURSOR previous = current_cursor_;
    current_cursor_ = cursor && cursors_.count(Key(cursor)) ? cursor : nullptr;
    return previous;
  }

  HCURSOR GetCursor() override { return current_cursor_; }

  BOOL DestroyCursor(HCURSOR cursor) override {
    // Shared cursors outlive every user, so several controls can each release theirs.
    return cursor && cursors_.count(Key(cursor)) ? TRUE : FALSE;
  }

  // Unknown handles give 0.
  int CursorId(HCURSOR cursor) override {
    auto found = cursors_.find(Key(cursor));
    return found == cursors_.end() ? 0 : found->second.id;
  }

  // Both kinds of menu come from the same table; menu items are kept by MenuTable.
  HMENU CreateMenu() override { return menus_.Create(); }
  HMENU CreatePopupMenu() override { return menus_.Create(); }

  BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_submenu,
                  const std::string& text) override {
    return menus_.Append(menu, flags, id_or_submenu, text);
  }
  UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) override {
    return menus_.Enable(menu, item, flags);
  }
  DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) override {
    return menus_.Check(menu, item, flags);
  }
  UINT GetMenuState(HMENU menu, UINT item, UINT flags) override {
    return menus_.State(menu, item, flags);
  }
  HMENU GetSubMenu(HMENU menu, int position) override { return menus_.SubMenu(menu, position); }
  int GetMenuItemCount(HMENU menu) override { return menus_.ItemCount(menu); }
  UINT GetMenuItemID(HMENU menu, int position) override { return menus_.ItemId(menu, position); }
  std::string GetMenuString(HMENU menu, UINT item, UINT flags) override {
    return menus_.Text(menu, item, flags);
  }
  BOOL DestroyMenu(HMENU menu) override { return menus_.Destroy(menu); }

  // The driver picks the command, and 0 means the menu was dismissed. A non-zero answer must be an
  // enabled item, or UnexpectedRequest is thrown. With TPM_RETURNCMD the command itself is
  // returned. Otherwise WM_COMMAND is posted to the owner, not sent, unless TPM_NONOTIFY is set.
  // The position is passed on to the driver, which decides what to do with it.
  BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) override {
    if (!menus_.Exists(menu))
      return FALSE;
    MenuRequest request;
    request.owner = owner;
    request.at = POINT{x, y};
    request.items = menus_.Describe(menu);
    std::string description = DescribeRequest(request);
    UINT command = RequireDriver(description).ChooseMenuCommand(request);
    if (command != 0) {
      const MenuItem* item = FindMenuItem(request.items, command);
      if (!item || !item->enabled)
        throw UnexpectedRequest(description + ": the answer " + std::to_string(command) +
                                " is not an enabled item of the menu");
    }
    if (flags & TPM_RETURNCMD)
      return static_cast<BOOL>(command);
    if (command != 0 && !(flags & TPM_NONOTIFY) && owner)
      PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
    return command != 0 ? TRUE : FALSE;
  }

  // The driver receives both the raw ANSI texts and UTF-8 copies, together with the masked button
  // and icon kinds. An answer that is not one of the box's buttons throws UnexpectedRequest.
  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT type) override {
    MessageBoxRequest request;
    request.owner = owner;
    request.text_ansi = text;
    request.caption_ansi = caption;
    request.text = Utf8(text);
    request.caption = Utf8(caption);
    request.buttons = type & MB_TYPEMASK;
    request.icon = type & MB_ICONMASK;
    std::string description = DescribeRequest(request);
    int answer = RequireDriver(description).AnswerMessageBox(request);
    std::vector<int> choices = MessageBoxChoices(request.buttons);
    if (std::find(choices.begin(), choices.end(), answer) == choices.end())
      throw UnexpectedRequest(description + ": the answer " + MessageBoxResultName(answer) +
                              " is not one of its buttons");
    return answer;
  }

  // The filter and default name go to the driver as UTF-8, and the chosen path comes back
  // converted to ANSI. A cancelled choice gives nullopt.
  std::optional<std::string> GetOpenFileName(HWND owner, const std::string& filter,
                                             const std::string& default_name,
                                             DWORD flags) override {
    OpenFileRequest request;
    request.owner = owner;
    request.filter = Utf8(filter);
    request.default_name = Utf8(default_name);
    request.flags = flags;
    std::optional<std::string> path =
        RequireDriver(DescribeRequest(request)).ChooseOpenFile(request);
    if (!path)
      return std::nullopt;
    return veq::text::Utf8ToAnsi(*path);
  }

private:
  // A null handle is turned away before the map lookup.
  Window* Find(HWND hwnd) {
    if (!hwnd)
      return nullptr;
    auto found = windows_.find(Key(hwnd));
    return found == windows_.end() ? nullptr : found->second.get();
  }

  static LONG Width(const Window& window) { return window.rect.right - window.rect.left; }
  static LONG Height(const Window& window) { return window.rect.bottom - window.rect.top; }

  // The screen position of the window's top-left corner (its client area's, as there is no
  // frame here).
  POINT ScreenOrigin(HWND hwnd) {
    // Adds up the window's rect and each WS_CHILD parent's rect, stopping at the first non-child,
    // whose rect is already in screen coordinates. A top-level window at (100,50) with a child at
    // (10,20) gives (110,70).
    POINT origin{0, 0};
    for (Window* window = Find(hwnd); window;) {
      origin.x += window->rect.left;
      origin.y += window->rect.top;
      window = (window->style & WS_CHILD) ? Find(window->parent) : nullptr;
    }
    return origin;
  }

  bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
    // Only WS_CHILD links are followed, so an owned popup does not count as a descendant of its
    // owner.
    for (Window* window = Find(hwnd); window; window = Find(window->parent)) {
      if (hwnd == ancestor)
        return true;
      if (!(window->style & WS_CHILD))
        return false;
      hwnd = window->parent;
    }
    return false;
  }

  MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The time is truncated to 32 bits, and pt is always (0,0).
    return MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(Ticks()), POINT{0, 0}};
  }

  // A window filter takes the window and its children, as the platform's does.
  bool Matches(HWND filter, UINT filter_min, UINT filter_max, HWND hwnd, UINT message) {
    // A range of 0 to 0 means every message.
    if (filter && !IsSelfOrDescendant(filter, hwnd))
      return false;
    if (filter_min == 0 && filter_max == 0)
      return true;
    return message >= filter_min && message <= filter_max;
  }

  // Queued messages first, then a paint, then the first due timer.
  bool NextMessage(MSG* msg, HWND filter, UINT filter_min, UINT filter_max, bool remove) {
    // WM_QUIT is returned whatever the filters say. Paint messages are never stored anywhere. A
    // window is offered again until DispatchMessage or ValidateRect clears its flags, whatever
    // remove says. Paints come in creation order.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->message == WM_QUIT ||
          Matches(filter, filter_min, filter_max, it->hwnd, it->message)) {
        *msg = *it;
        if (remove)
          queue_.erase(it);
        return true;
      }
    }
    for (auto& [key, window] : windows_) {
      HWND hwnd = FromKey<HWND>(key);
      if (window->needs_paint && Matches(filter, filter_min, filter_max, hwnd, WM_PAINT) &&
          IsWindowVisible(hwnd)) {
        *msg = MakeMsg(hwnd, WM_PAINT, 0, 0);
        return true;
      }
    }
    // Read once, so every timer is judged against the same moment. The first due timer in timers_
    // order wins, and without remove its due time stays.
    std::uint64_t now = Ticks();
    for (Timer& timer : timers_) {
      if (timer.due <= now && Matches(filter, filter_min, filter_max, timer.hwnd, WM_TIMER)) {
        *msg = MakeMsg(timer.hwnd, WM_TIMER, timer.id, 0);
        // However many periods went by, one WM_TIMER stands for them all.
        if (remove)
          timer.due = now + timer.period;
        return true;
      }
    }
    return false;
  }

  void RunMoveLoop(HWND hwnd) {
    // The driver reports an offset. Its call may destroy the window, so the window is looked up
    // again afterwards. The move is relative to the stored rect, which is parent-relative for a
    // child. The size is kept, and a zero offset moves nothing.
    DragRequest request;
    request.window = hwnd;
    GetWindowRect(hwnd, &request.window_rect);
    request.title = Utf8(Find(hwnd)->title);
    std::optional<DragAnswer> answer = RequireDriver(DescribeRequest(request)).DragWindow(request);
    Window* window = Find(hwnd);
    if (!answer || !window || (answer->dx == 0 && answer->dy == 0))
      return;
    SetWindowPos(hwnd, nullptr, window->rect.left + answer->dx, window->rect.top + answer->dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // ToolTipWindow takes the TTM_ messages; everything else goes to DefWindowProc.
  LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = Find(hwnd);
    if (!window || !window->tooltip)
      return 0;
    LRESULT result = 0;
    if (window->tooltip->Handle(message, wParam, lParam, &result))
      return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
  }

  // Ordered by handle value, which is creation order, and GetWindow, DestroyWindow, GetDlgItem and
  // the choice of paint all depend on that order.
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows_;
  MenuTable menus_;
  std::map<std::uintptr_t, Cursor> cursors_;
  // Only posted messages are stored here; paints and timer messages are made up by NextMessage on
  // demand.
  std::deque<MSG> queue_;
  std::vector<Timer> timers_;
  // Both counters advance by 4 before each new handle, so handles are never 0 and are never
  // reused.
  std::uintptr_t next_window_ = 0x10000;
  std::uintptr_t next_cursor_ = 0x30000;
  HWND foreground_ = nullptr;
  HWND focus_ = nullptr;
  HWND capture_ = nullptr;
  HCURSOR current_cursor_ = nullptr;
  int screen_width_ = 1024;
  int screen_height_ = 768;
};

} // namespace

// The headless manager is the only implementation this function ever returns.
std::unique_ptr<WindowManager> MakeDefaultWindowManager() {
  return std::make_unique<HeadlessWindowManager>();
}

} // namespace veq::platform
