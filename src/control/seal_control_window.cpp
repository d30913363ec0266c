/*
 * Runs the control's own child window, creating and destroying it through the platform window
 * manager and handling its messages in HandleMessage. WM_CREATE loads the cursors, builds a
 * tooltip when the control is hosted by the word processor, and connects an event sink to a
 * running word processor. That processor's events arrive as window messages in a reserved range,
 * and its refresh timer drives periodic repaints. WM_DESTROY undoes this setup. Left clicks either
 * start a drag in move mode or seal, and WM_MOVE turns a finished drag into a move of the seal
 * shape in the document.
 */
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/ui/ui_types.h"
#include "src/control/seal_control.h"
#include "src/operations/context_menu.h"
#include "src/operations/sealing.h"
#include "src/operations/tooltip.h"
#include "src/word/document_operations.h"
#include "src/word/word_event_sink.h"

namespace veq::control {

bool SealControl::HaveWindows() {
  // True only when a platform is installed and it has a window manager; Windows() dereferences
  // without checking, so callers test this first.
  return platform::IsInstalled() && platform::Current().windows != nullptr;
}

platform::WindowManager& SealControl::Windows() {
  return *platform::Current().windows;
}

namespace {

// The device context the window paints into: the window's own drawing surface, from the
// drawing facility when there is one.
HDC BeginWindowPaint(HWND window) {
  // Without a drawing facility painting goes on with a null DC, and EndWindowPaint then releases
  // nothing.
  if (!platform::IsInstalled() || !platform::Current().gdi)
    return nullptr;
  return GetDC(window);
}

void EndWindowPaint(HWND window, HDC dc) {
  if (dc)
    ReleaseDC(window, dc);
}

} // namespace

void SealControl::CreateControlWindow(HWND parent, const RECT& position) {
  if (!HaveWindows())
    return;
  // The control itself is passed as the window procedure object, so the window's messages come to
  // HandleMessage; without a window manager no window is made and window_ is left untouched.
  window_ = Windows().CreateWindowEx(WS_EX_TRANSPARENT, "VEQESforWord", "", WS_CHILD | WS_VISIBLE,
                                     position.left, position.top, position.right - position.left,
                                     position.bottom - position.top, parent, nullptr,
                                     static_cast<platform::WindowProc*>(this));
}

void SealControl::DestroyControlWindow() {
  if (window_ && HaveWindows())
    Windows().DestroyWindow(window_);
  // Cleared even when there was no window manager to destroy the window, so later calls see no
  // window.
  window_ = nullptr;
}

LRESULT SealControl::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    // OnCreate needs window_ during creation, before the CreateWindowEx call that made this window
    // has returned the handle.
    window_ = hwnd;
    OnCreate();
    return 0;
  case WM_DESTROY:
    OnDestroy();
    return 0;
  case WM_ERASEBKGND:
    return 1; // the seal paints over what is beneath it
  case WM_PAINT: {
    RECT client{};
    Windows().GetClientRect(hwnd, &client);
    HDC dc = BeginWindowPaint(hwnd);
    // OnDraw gets the client rectangle and, when there is no drawing facility, a null DC.
    OnDraw(dc, client);
    EndWindowPaint(hwnd, dc);
    return 0;
  }
  case WM_SETCURSOR:
    // An open menu wins over move mode, which wins over the normal cursor; returning TRUE keeps
    // the default handler from setting its own.
    Windows().SetCursor(flags_.menu_open   ? cursor_arrow_
                        : flags_.move_mode ? cursor_move_
                                           : cursor_normal_);
    return TRUE;
  case WM_LBUTTONDOWN:
    OnLeftButtonDown();
    return 0;
  case WM_RBUTTONDOWN:
    operations::ShowContextMenu(*this, lParam);
    return 0;
  case WM_MOVE:
    OnMove();
    return 0;
  case WM_TIMER:
    // Timer repaints happen only for the refresh timer and only while ViewNoClient is 0.
    if (wParam == kRefreshTimerId && entity_.ViewNoClient == 0)
      Windows().InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  default:
    break;
  }
  // Word processor events come as messages from EventMessage(kEventQuit) to
  // EventMessage(kEventWindowBeforeDoubleClick); subtracting kWordEventMessageBase gives back the
  // event number.
  if (message >= word::EventMessage(word::kEventQuit) &&
      message <= word::EventMessage(word::kEventWindowBeforeDoubleClick)) {
    switch (static_cast<word::ApplicationEvent>(message - kWordEventMessageBase)) {
    // Saves and selection changes always repaint, while the window events below repaint only when
    // ViewNoClient is 0.
    case word::kEventDocumentBeforeSave:
    case word::kEventWindowSelectionChange:
      Windows().InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case word::kEventWindowActivate:
    case word::kEventWindowDeactivate:
    case word::kEventWindowBeforeRightClick:
    case word::kEventWindowBeforeDoubleClick:
      if (entity_.ViewNoClient == 0)
        Windows().InvalidateRect(hwnd, nullptr, TRUE);
      break;
    default: // quit, document change, open, before close, before print, new document
      break;
    }
    // Every message in the event range is consumed here and never reaches DefWindowProc.
    return 0;
  }
  return Windows().DefWindowProc(hwnd, message, wParam, lParam);
}

void SealControl::OnCreate() {
  platform::WindowManager& windows = Windows();
  // The normal cursor comes from seal_source_module_ when one is set; the move cursor always uses
  // the fixed handle value, and the arrow is the system cursor.
  HMODULE own_resources = seal_source_module_ ? seal_source_module_ : reinterpret_cast<HMODULE>(1);
  cursor_normal_ = windows.LoadCursor(own_resources, IDC_SEAL_NORMAL);
  cursor_move_ = windows.LoadCursor(reinterpret_cast<HMODULE>(1), IDC_SEAL_MOVE);
  cursor_arrow_ = windows.LoadCursor(nullptr, IDC_ARROW);
  UpdateContainerTitle();
  // Only here is a tooltip window made; otherwise tooltip_window_ stays null and RebuildTooltip
  // only refreshes the text fields.
  if (HostedByWordProcessor()) {
    tooltip_window_ = windows.CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "",
                                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                                             window_, nullptr, platform::MessageHandler());
    RebuildTooltip();
  }
  ConnectToWordProcessor();
}

void SealControl::ConnectToWordProcessor() {
  // Attach to a running word processor, if there is one, to hear its events; without one
  // there is no sink and no timer, and nothing to report.
  CLSID word_clsid{};
  // Any failing step, including a refused Connect, returns with word_events_ unset; the sink is
  // given window_ so that events can reach HandleMessage as messages.
  if (FAILED(CLSIDFromProgID(u"Word.Application", &word_clsid)))
    return;
  com::ComPtr<IUnknown> running;
  if (FAILED(GetActiveObject(word_clsid, nullptr, running.Put())) || !running)
    return;
  com::ComPtr<IDispatch> application;
  if (FAILED(running->QueryInterface(IID_IDispatch, application.PutVoid())))
    return;
  auto sink = com::MakeObject<word::WordEventSink>(window_);
  if (FAILED(sink->Connect(application.Get())))
    return;
  // The sink is kept and the timer started only after Connect succeeded, so the Disconnect in
  // OnDestroy runs only on a connected sink.
  word_events_ = sink;
  Windows().SetTimer(window_, kRefreshTimerId, kRefreshTimerMs);
}

void SealControl::OnDestroy() {
  platform::WindowManager& windows = Windows();
  // KillTimer runs whether or not a timer was ever set.
  windows.KillTimer(window_, kRefreshTimerId);
  if (word_events_) {
    word_events_->Disconnect();
    word_events_ = nullptr;
  }
  // Each handle is destroyed if set and then nulled, so running this twice destroys nothing twice.
  for (HCURSOR* cursor : {&cursor_normal_, &cursor_move_, &cursor_arrow_}) {
    if (*cursor)
      windows.DestroyCursor(*cursor);
    *cursor = nullptr;
  }
  tooltip_window_ = nullptr; // owned by the control's window: it goes with it
  ReleasePictures();
}

void SealControl::OnLeftButtonDown() {
  if (flags_.move_mode) {
    // The system drags the window by its caption; WM_MOVE tells where it ended.
    Windows().GetWindowRect(window_, &drag_origin_);
    Windows().PostMessage(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    flags_.move_mode = false;
  } else {
    operations::SealAndUpload(*this);
  }
  // Repaints after either path.
  Refresh();
}

void SealControl::OnMove() {
  const RECT origin = drag_origin_;
  // A coordinate below 1 means no drag is pending, which is the zeroed state set below; origin
  // (100,80) and now (130,70) give dx 30 and dy -10.
  if (origin.left < 1 || origin.top < 1 || origin.right < 1 || origin.bottom < 1)
    return;
  RECT now{};
  Windows().GetWindowRect(window_, &now);
  const int dx = now.left - origin.left;
  const int dy = now.top - origin.top;
  // Cleared before moving the shape, so any WM_MOVE arriving while the shape moves finds no drag
  // pending and returns.
  drag_origin_ = RECT{0, 0, 0, 0};
  if (dx != 0 || dy != 0) {
    trace_ = "MoveSealShape";
    word::MoveSealShape(*this, dx, dy);
  }
}

void SealControl::RebuildTooltip() {
  // Text and colour are stored even when there is no tooltip window to show them.
  operations::TooltipContent content = operations::BuildTooltip(entity_);
  tooltip_text_ = content.text;
  tooltip_colour_ = content.colour;
  if (!tooltip_window_ || !HaveWindows())
    return;
  TOOLINFO tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  // TTF_IDISHWND makes uId the window handle, and TTF_SUBCLASS lets the tooltip watch the window's
  // mouse messages itself.
  tool.uId = reinterpret_cast<UINT_PTR>(window_);
  Windows().GetClientRect(window_, &tool.rect);
  tool.lpszText = tooltip_text_.data();
  platform::WindowManager& windows = Windows();
  if (windows.SendMessage(tooltip_window_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool)) ==
      0) {
    windows.SendMessage(tooltip_window_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // A maximum width of 300 pixels makes long texts wrap onto several lines.
  windows.SendMessage(tooltip_window_, TTM_SETMAXTIPWIDTH, 0, 300);
  windows.SendMessage(tooltip_window_, TTM_SETTIPTEXTCOLOR, tooltip_colour_, 0);
}

} // namespace veq::control
