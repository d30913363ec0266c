// Windows, messages and timers, in the shapes of the platform's window functions. Everything
// runs in the one thread of the caller without a screen: a window is a record (class, title,
// styles, rectangle, parent, handler), SendMessage calls the handler at once, PostMessage
// queues, and PumpMessages() delivers what is queued and due (paints, then timers, which fire
// when the Platform's Clock::TickCount passes their due time) until nothing is left. Where the
// platform would let the user act (a menu, a message box, a window drag, a file dialog) the
// window manager asks the installed Driver (Platform::driver).
//
// Windows belong to the thread that made them, as on the platform: the window manager takes
// no locks, and worker threads must leave windows alone.
//
// Texts passed in and out are ANSI (GBK), as the system holds them.
#pragma once

#include "platform/ui/ui_types.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veq::platform {

// The receiver of a window's messages. Messages a handler does not handle should go to
// WindowManager::DefWindowProc, as on the platform.
class WindowProc {
public:
  virtual ~WindowProc() = default;
  virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

using MessageHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

class WindowManager {
public:
  virtual ~WindowManager() = default;

  // --- Windows ---------------------------------------------------------------------------
  // Creates a window and sends it WM_CREATE (a handler returning -1 refuses the creation:
  // the window is destroyed and nullptr returned). With WS_CHILD, x/y are relative to the
  // parent's client area; without it, `parent` is the owner and x/y are screen positions.
  // CW_USEDEFAULT gives 0 for positions and sizes. `id_or_menu` is a child's control id
  // (GetDlgCtrlID). A window of class TOOLTIPS_CLASS answers the TTM_ messages itself. A
  // window created visible is marked for painting. An empty handler gives DefWindowProc, or
  // for a standard control class (Button, Edit, Static, ComboBox, ListBox, msctls_progress32)
  // the class's own handler (platform/ui/controls.h).
  virtual HWND CreateWindowEx(DWORD ex_style, const std::string& class_name,
                              const std::string& title, DWORD style, int x, int y, int width,
                              int height, HWND parent, HMENU id_or_menu,
                              MessageHandler handler) = 0;
  // The same with a WindowProc that must outlive the window.
  HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& title,
                      DWORD style, int x, int y, int width, int height, HWND parent,
                      HMENU id_or_menu, WindowProc* proc);
  // Sends WM_DESTROY to the window, destroys its children and owned windows (each with its
  // own WM_DESTROY ... WM_NCDESTROY), then sends WM_NCDESTROY to the window; its timers and
  // queued messages go with it.
  virtual BOOL DestroyWindow(HWND hwnd) = 0;
  virtual BOOL IsWindow(HWND hwnd) = 0;
  // GW_CHILD: the first child; GW_HWNDNEXT: the next sibling (children are in the order they
  // were made); GW_OWNER: the owner of a window that is not a child. nullptr when none.
  virtual HWND GetWindow(HWND hwnd, UINT command) = 0;
  // Gives the window a new handler and returns the one it had (subclassing, as setting
  // GWLP_WNDPROC does): the new handler passes what it leaves to the old one.
  virtual MessageHandler SubclassWindow(HWND hwnd, MessageHandler handler) = 0;
  // Handles WM_CLOSE (destroys the window) and WM_ERASEBKGND (reports it erased); returns 0
  // for the rest.
  virtual LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // --- Messages --------------------------------------------------------------------------
  // Calls the window's handler now; 0 for a window that does not exist. A WM_NCLBUTTONDOWN
  // on HTCAPTION, sent or posted, then runs the platform's move loop: the Driver says where
  // the user drops the window, which is moved there (WM_MOVE follows).
  virtual LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Queues the message; FALSE for a window that does not exist. A null hwnd queues a thread
  // message that GetMessage hands out and DispatchMessage ignores.
  virtual BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void PostQuitMessage(int exit_code) = 0;
  // The next message: queued ones first, then a paint, then a due timer. With nothing left
  // there is nobody to wait for, so it returns 0 as if the loop were told to quit (as it
  // does for WM_QUIT). The filters are the platform's (null hwnd and 0,0 take everything).
  virtual BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) = 0;
  virtual BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) = 0;
  virtual BOOL TranslateMessage(const MSG* msg) = 0;
  // Delivers a message to its window's handler (WM_PAINT validates the window first and is
  // preceded by WM_ERASEBKGND when an erase was asked).
  virtual LRESULT DispatchMessage(const MSG* msg) = 0;
  // Delivers everything queued, painted or due until nothing is left (or WM_QUIT is met);
  // returns the number of messages delivered.
  virtual std::size_t PumpMessages() = 0;

  // --- Timers ----------------------------------------------------------------------------
  // Starts or restarts timer `id` of the window; WM_TIMER (wParam = id) comes when the clock
  // passes the due time, once per pass however many periods went by. Returns id, or 0 for a
  // window that does not exist.
  virtual UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) = 0;
  virtual BOOL KillTimer(HWND hwnd, UINT_PTR id) = 0;

  // --- Painting --------------------------------------------------------------------------
  // Marks the window for painting; any number of calls give one WM_PAINT (preceded by
  // WM_ERASEBKGND when an erase was asked). Delivering WM_PAINT validates the window.
  virtual BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) = 0;
  virtual BOOL ValidateRect(HWND hwnd, const RECT* rect) = 0;
  // Sends WM_PAINT now if the window is marked.
  virtual BOOL UpdateWindow(HWND hwnd) = 0;
  // TRUE when the window is marked for painting; the rectangle is the client area.
  virtual BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) = 0;

  // --- Geometry --------------------------------------------------------------------------
  // Screen coordinates. Windows have no frame here: the client area is the whole window.
  virtual BOOL GetWindowRect(HWND hwnd, RECT* rect) = 0;
  virtual BOOL GetClientRect(HWND hwnd, RECT* rect) = 0;
  // A change of position sends WM_MOVE with the new client top-left (relative to the
  // parent's client area for a child, else the screen) packed in lParam; a change of size
  // sends WM_SIZE.
  virtual BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) = 0;
  virtual BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                            UINT flags) = 0;
  virtual BOOL ClientToScreen(HWND hwnd, POINT* point) = 0;
  virtual BOOL ScreenToClient(HWND hwnd, POINT* point) = 0;
  virtual int GetSystemMetrics(int index) = 0;
  // The screen the full-screen windows size themselves to (1024 x 768 unless set).
  virtual void SetScreenSize(int width, int height) = 0;

  // --- State -----------------------------------------------------------------------------
  // The parent of a child, the owner of any other window.
  virtual HWND GetParent(HWND hwnd) = 0;
  virtual HWND GetDlgItem(HWND parent, int id) = 0;
  virtual int GetDlgCtrlID(HWND hwnd) = 0;
  virtual HWND GetForegroundWindow() = 0;
  virtual BOOL SetForegroundWindow(HWND hwnd) = 0;
  virtual HWND GetFocus() = 0;
  virtual HWND SetFocus(HWND hwnd) = 0;
  virtual HWND GetCapture() = 0;
  virtual HWND SetCapture(HWND hwnd) = 0;
  virtual BOOL ReleaseCapture() = 0;
  virtual BOOL ShowWindow(HWND hwnd, int command) = 0; // returns the previous visibility
  virtual BOOL IsWindowVisible(HWND hwnd) = 0;
  virtual BOOL EnableWindow(HWND hwnd, BOOL enable) = 0; // returns TRUE if was disabled
  virtual BOOL IsWindowEnabled(HWND hwnd) = 0;
  // Copies at most max_count - 1 bytes and a terminating NUL, never half a GBK character;
  // returns the bytes copied.
  virtual int GetWindowText(HWND hwnd, char* buffer, int max_count) = 0;
  virtual int GetWindowTextLength(HWND hwnd) = 0;
  virtual BOOL SetWindowText(HWND hwnd, const std::string& text) = 0;
  virtual std::string GetClassName(HWND hwnd) = 0;
  // GWLP_USERDATA, GWL_STYLE, GWL_EXSTYLE, GWLP_ID; the setter returns the previous value.
  virtual LONG_PTR GetWindowLongPtr(HWND hwnd, int index) = 0;
  virtual LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) = 0;

  // --- Cursors ---------------------------------------------------------------------------
  // Without a module: the system cursors (IDC_ARROW...). With any module handle: that
  // module's cursor resource `id` (there are no pixels here, only the record). Cursors are
  // shared: the same module and id give the same handle. nullptr for an unknown system
  // cursor.
  virtual HCURSOR LoadCursor(HMODULE module, int id) = 0;
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0; // returns the previous cursor
  virtual HCURSOR GetCursor() = 0;
  // Shared system cursors stay valid.
  virtual BOOL DestroyCursor(HCURSOR cursor) = 0;
  // The resource id a cursor was loaded from (IDC_ARROW for the arrow); 0 if not a cursor.
  virtual int CursorId(HCURSOR cursor) = 0;

  // --- Menus -----------------------------------------------------------------------------
  virtual HMENU CreateMenu() = 0;
  virtual HMENU CreatePopupMenu() = 0;
  // MF_STRING with a command id, MF_SEPARATOR, or MF_POPUP with the submenu's HMENU in
  // `id_or_submenu` (the submenu then belongs to this menu). MF_GRAYED/MF_CHECKED may be added.
  virtual BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_submenu,
                          const std::string& text) = 0;
  // By command (searched through submenus) or MF_BYPOSITION; returns the previous
  // MF_GRAYED|MF_DISABLED state, or (UINT)-1 when the item does not exist.
  virtual UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) = 0;
  virtual DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) = 0;
  // MF_GRAYED / MF_DISABLED / MF_CHECKED / MF_SEPARATOR / MF_POPUP bits, or (UINT)-1.
  virtual UINT GetMenuState(HMENU menu, UINT item, UINT flags) = 0;
  virtual HMENU GetSubMenu(HMENU menu, int position) = 0;
  virtual int GetMenuItemCount(HMENU menu) = 0;
  // The command id at the position; (UINT)-1 for a submenu or a missing item.
  virtual UINT GetMenuItemID(HMENU menu, int position) = 0;
  virtual std::string GetMenuString(HMENU menu, UINT item, UINT flags) = 0;
  // Destroys the menu and its submenus.
  virtual BOOL DestroyMenu(HMENU menu) = 0;
  // Asks the Driver to choose. With TPM_RETURNCMD returns the command id (0 for none);
  // otherwise returns whether an item was chosen and, unless TPM_NONOTIFY, posts WM_COMMAND
  // with its id to `owner`. A Driver answer that is no enabled item throws UnexpectedRequest.
  virtual BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                              const RECT* rect) = 0;

  // --- Common dialogs --------------------------------------------------------------------
  // Texts are ANSI. Returns IDOK, IDYES...: what the Driver answered (an answer the box has
  // no button for throws UnexpectedRequest). Without a Driver every request here throws
  // UnexpectedRequest naming what was asked.
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                         UINT type) = 0;
  // The open-file dialog: filter "描述|*.EXT||", a default file name and OFN_ flags. Returns
  // the chosen path (ANSI), or nothing when cancelled. The path is not checked here: callers
  // meet files that vanished or cannot be read anyway and report them.
  virtual std::optional<std::string> GetOpenFileName(HWND owner, const std::string& filter,
                                                     const std::string& default_name,
                                                     DWORD flags) = 0;
};

// The window manager of a process without a screen, described above.
std::unique_ptr<WindowManager> MakeDefaultWindowManager();

} // namespace veq::platform
