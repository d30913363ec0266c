// Windows and messages: delivery order, painting, timers, destruction, geometry, the caption
// drag, texts, cursors and tooltips.
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "tests/platform/ui/ui_fixture.h"

#include <cstring>

namespace veq::platform {
namespace {

constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Drops the window names, for order checks where only one window receives messages.
std::vector<UINT> MessageIds(const std::vector<Delivered>& log) {
  std::vector<UINT> ids;
  for (const Delivered& delivered : log)
    ids.push_back(delivered.message);
  return ids;
}

// SendMessage reaches the handler before it returns, while PostMessage only queues; PumpMessages
// returns how many queued messages it dispatched, 1 here and 0 once the queue is empty.
TEST_F(UiTest, SentMessagesArriveAtOncePostedOnesWhenPumped) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 10, 10});
  log_.clear();
  wm().SendMessage(hwnd, WM_USER + 1, 0, 0);
  EXPECT_TRUE(wm().PostMessage(hwnd, WM_USER + 2, 7, 8));
  wm().SendMessage(hwnd, WM_USER + 3, 0, 0);
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));

  EXPECT_EQ(wm().PumpMessages(), 1u);
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[2].message, WM_USER + 2);
  EXPECT_EQ(log_[2].wParam, 7u);
  EXPECT_EQ(log_[2].lParam, 8);
  EXPECT_EQ(wm().PumpMessages(), 0u);
}

// A destroyed handle is unknown: posting fails, sending returns 0 without reaching a handler, and
// destroying it again returns false.
TEST_F(UiTest, MessagesToMissingWindowsGoNowhere) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 10, 10});
  wm().DestroyWindow(hwnd);
  EXPECT_FALSE(wm().IsWindow(hwnd));
  EXPECT_FALSE(wm().PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(wm().SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(wm().DestroyWindow(hwnd));
}

TEST_F(UiTest, GetMessageAndPeekMessage) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 10, 10});
  wm().PostMessage(hwnd, WM_USER, 1, 0);
  MSG msg{};
  // PM_NOREMOVE leaves the message queued, so GetMessage below still finds it.
  ASSERT_TRUE(wm().PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  // GetMessage returns 1 for an ordinary message and removes it from the queue.
  ASSERT_EQ(wm().GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_FALSE(wm().PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // With nothing left a message loop must end rather than wait forever.
  EXPECT_EQ(wm().GetMessage(&msg, nullptr, 0, 0), 0);

  // A quit message sits between two posts: the first pump dispatches WM_USER + 5 and stops at the
  // quit, which no window logs, leaving WM_USER + 6 queued for the second pump.
  wm().PostMessage(hwnd, WM_USER + 5, 0, 0);
  wm().PostQuitMessage(3);
  wm().PostMessage(hwnd, WM_USER + 6, 0, 0);
  log_.clear();
  wm().PumpMessages(); // stops at the quit message
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_USER + 5}));
  wm().PumpMessages();
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_USER + 5, WM_USER + 6}));
}

// A window filter matches that window and its children, and min and max bound the message id
// inclusively, with 0, 0 meaning any id.
TEST_F(UiTest, MessageFiltersTakeAWindowAndItsChildren) {
  HWND parent = Create("parent", WS_POPUP, {0, 0, 50, 50});
  HWND child = Create("child", WS_CHILD, {0, 0, 5, 5}, parent);
  HWND other = Create("other", WS_POPUP, {0, 0, 5, 5});
  wm().PostMessage(other, WM_USER, 0, 0);
  wm().PostMessage(child, WM_TIMER + 100, 0, 0);
  wm().PostMessage(child, WM_USER + 1, 0, 0);

  struct Case {
    HWND filter;
    UINT min, max;
    HWND expected_hwnd;
    UINT expected_message;
  };
  // Every peek uses PM_NOREMOVE, so all cases see the same queue. With no filter, the oldest
  // message, the post to other, comes first. Filtering on parent skips other and finds the child's
  // WM_TIMER + 100. The WM_USER range skips WM_TIMER + 100, which lies below WM_USER.
  const Case cases[] = {
      {nullptr, 0, 0, other, WM_USER},
      {parent, 0, 0, child, WM_TIMER + 100},
      {child, WM_USER, WM_USER + 5, child, WM_USER + 1},
      {nullptr, WM_USER + 1, WM_USER + 1, child, WM_USER + 1},
  };
  for (const Case& c : cases) {
    MSG msg{};
    ASSERT_TRUE(wm().PeekMessage(&msg, c.filter, c.min, c.max, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, c.expected_hwnd);
    EXPECT_EQ(msg.message, c.expected_message);
  }
  MSG msg{};
  // Neither window was created visible and nothing was invalidated, so no paint is pending for
  // parent.
  EXPECT_FALSE(wm().PeekMessage(&msg, parent, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// Returning -1 from WM_CREATE makes CreateWindowEx return nullptr, yet the handler still gets
// WM_DESTROY and WM_NCDESTROY, so its cleanup runs even for a refused window.
TEST_F(UiTest, CreateSendsWmCreateAndMinusOneRefusesTheWindow) {
  std::vector<UINT> seen;
  HWND refused = wm().CreateWindowEx(0, "Refuser", "", kPopup, 0, 0, 5, 5, nullptr, nullptr,
                                     [&seen](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                       seen.push_back(message);
                                       return message == WM_CREATE ? -1 : 0;
                                     });
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

  HWND accepted = Create("w", kPopup, {0, 0, 5, 5});
  EXPECT_TRUE(wm().IsWindow(accepted));
  EXPECT_EQ(Receivers(WM_CREATE), (std::vector<std::string>{"w"}));
}

// This is the object form of a handler; its return value is what SendMessage hands back.
class RecordingProc : public WindowProc {
public:
  LRESULT HandleMessage(HWND, UINT message, WPARAM, LPARAM) override {
    messages.push_back(message);
    return 42;
  }
  std::vector<UINT> messages;
};

TEST_F(UiTest, WindowProcObjectsReceiveMessages) {
  RecordingProc proc;
  HWND hwnd = wm().CreateWindowEx(0, "Proc", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, &proc);
  EXPECT_EQ(wm().SendMessage(hwnd, WM_USER, 0, 0), 42);
  EXPECT_EQ(proc.messages, (std::vector<UINT>{WM_CREATE, WM_USER}));
}

TEST_F(UiTest, InvalidationsCoalesceIntoOnePaint) {
  HWND hwnd = Create("w", kPopup, {0, 0, 50, 50});
  wm().PumpMessages(); // a new visible window paints once
  EXPECT_EQ(Receivers(WM_PAINT).size(), 1u);
  log_.clear();

  for (int i = 0; i < 3; ++i)
    wm().InvalidateRect(hwnd, nullptr, FALSE);
  RECT update{};
  EXPECT_TRUE(wm().GetUpdateRect(hwnd, &update, FALSE));
  EXPECT_EQ(update.right, 50);
  EXPECT_EQ(wm().PumpMessages(), 1u);
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_PAINT}));
  // The paint leaves the window valid, so no update rect remains.
  EXPECT_FALSE(wm().GetUpdateRect(hwnd, nullptr, FALSE));

  // An erase request sends WM_ERASEBKGND just before the paint.
  log_.clear();
  wm().InvalidateRect(hwnd, nullptr, TRUE);
  // The later FALSE does not clear the erase request from the earlier TRUE, so WM_ERASEBKGND is
  // still sent before the paint.
  wm().InvalidateRect(hwnd, nullptr, FALSE);
  wm().PumpMessages();
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));

  // UpdateWindow paints at once; a valid window gets nothing.
  log_.clear();
  wm().InvalidateRect(hwnd, nullptr, FALSE);
  wm().UpdateWindow(hwnd);
  // The second UpdateWindow finds the window valid and sends nothing.
  wm().UpdateWindow(hwnd);
  EXPECT_EQ(MessageIds(log_), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(UiTest, HiddenWindowsPaintWhenShown) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 50, 50});
  // The hidden window is invalidated but gets no paint until it is shown.
  wm().InvalidateRect(hwnd, nullptr, FALSE);
  wm().PumpMessages();
  EXPECT_TRUE(Receivers(WM_PAINT).empty());
  // ShowWindow returns whether the window was visible before: false here, and true when hiding
  // below.
  EXPECT_FALSE(wm().ShowWindow(hwnd, SW_SHOW));
  EXPECT_TRUE(wm().IsWindowVisible(hwnd));
  wm().PumpMessages();
  EXPECT_EQ(Receivers(WM_PAINT).size(), 1u);
  EXPECT_TRUE(wm().ShowWindow(hwnd, SW_HIDE));
  EXPECT_FALSE(wm().IsWindowVisible(hwnd));
}

TEST_F(UiTest, TimersFireOnlyWhenTheClockPassesThem) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 5, 5});
  // SetTimer returns the timer id it was given.
  ASSERT_EQ(wm().SetTimer(hwnd, 4024, 5000), 4024u);

  struct Step {
    std::uint64_t advance_ms;
    std::size_t fired; // WM_TIMER messages after the pump
  };
  // However long the pause, one WM_TIMER stands for all the periods it spanned.
  const Step steps[] = {{0, 0}, {4999, 0}, {1, 1}, {1000, 0}, {4000, 1}, {60000, 1}, {0, 0}};
  for (const Step& step : steps) {
    log_.clear();
    clock().AdvanceTicks(step.advance_ms);
    wm().PumpMessages();
    auto timers = Messages(WM_TIMER);
    EXPECT_EQ(timers.size(), step.fired) << "after advancing " << step.advance_ms << " ms";
    for (const Delivered& timer : timers)
      EXPECT_EQ(timer.wParam, 4024u);
  }

  // KillTimer returns true only for a timer that exists, so the second call fails.
  EXPECT_TRUE(wm().KillTimer(hwnd, 4024));
  EXPECT_FALSE(wm().KillTimer(hwnd, 4024));
  log_.clear();
  clock().AdvanceTicks(20000);
  wm().PumpMessages();
  EXPECT_TRUE(Messages(WM_TIMER).empty());
}

TEST_F(UiTest, TimersEndWithTheirWindowAndRestartWhenSetAgain) {
  HWND hwnd = Create("w", WS_POPUP, {0, 0, 5, 5});
  // The timer is due at 100; setting it again at 90 moves the due time to 190, so nothing fires at
  // 180 and one fires at 190.
  wm().SetTimer(hwnd, 1, 100);
  clock().AdvanceTicks(90);
  wm().SetTimer(hwnd, 1, 100); // restarting counts from now
  clock().AdvanceTicks(90);
  wm().PumpMessages();
  EXPECT_TRUE(Messages(WM_TIMER).empty());
  clock().AdvanceTicks(10);
  wm().PumpMessages();
  EXPECT_EQ(Messages(WM_TIMER).size(), 1u);

  // Destroying the window ends its timers, so the pump has nothing to dispatch, and SetTimer on
  // the dead handle returns 0.
  wm().DestroyWindow(hwnd);
  log_.clear();
  clock().AdvanceTicks(1000);
  EXPECT_EQ(wm().PumpMessages(), 0u);
  EXPECT_EQ(wm().SetTimer(hwnd, 1, 100), 0u);
}

TEST_F(UiTest, DestroyingAParentDestroysChildrenAndOwnedWindowsFirst) {
  HWND parent = Create("parent", kPopup, {0, 0, 100, 100});
  HWND child = Create("child", kChild, {0, 0, 10, 10}, parent);
  HWND grandchild = Create("grandchild", kChild, {0, 0, 5, 5}, child);
  // owned is a popup given parent as its owner, not a child; destroying parent takes it too.
  HWND owned = Create("owned", kPopup, {0, 0, 10, 10}, parent);
  HWND other = Create("other", kPopup, {0, 0, 10, 10});
  // This queued message to child is discarded along with child, as the pump count below shows.
  wm().PostMessage(child, WM_USER, 0, 0);
  log_.clear();

  EXPECT_TRUE(wm().DestroyWindow(parent));
  std::vector<std::pair<std::string, UINT>> order;
  for (const Delivered& delivered : log_)
    order.emplace_back(delivered.window, delivered.message);
  // Each window gets WM_DESTROY on the way down and WM_NCDESTROY on the way back. The order is
  // parent first, then its children depth-first with grandchild finishing before child, then owned
  // windows, and parent's WM_NCDESTROY last of all.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, UINT>>{
                       {"parent", WM_DESTROY},
                       {"child", WM_DESTROY},
                       {"grandchild", WM_DESTROY},
                       {"grandchild", WM_NCDESTROY},
                       {"child", WM_NCDESTROY},
                       {"owned", WM_DESTROY},
                       {"owned", WM_NCDESTROY},
                       {"parent", WM_NCDESTROY},
                   }));
  for (HWND gone : {parent, child, grandchild, owned})
    EXPECT_FALSE(wm().IsWindow(gone));
  EXPECT_TRUE(wm().IsWindow(other));
  log_.clear();
  EXPECT_EQ(wm().PumpMessages(), 1u); // only the other window's first paint
  EXPECT_EQ(Receivers(WM_PAINT), (std::vector<std::string>{"other"}));
}

// DefWindowProc handles WM_CLOSE by destroying the window, and destroying the foreground window
// leaves no foreground window.
TEST_F(UiTest, CloseDestroysThroughDefWindowProc) {
  HWND hwnd = Create("w", kPopup, {0, 0, 10, 10});
  wm().SetForegroundWindow(hwnd);
  wm().PostMessage(hwnd, WM_CLOSE, 0, 0);
  wm().PumpMessages();
  EXPECT_FALSE(wm().IsWindow(hwnd));
  EXPECT_EQ(wm().GetForegroundWindow(), nullptr);
}

TEST_F(UiTest, MovingSendsWmMoveWithTheNewClientPosition) {
  // A child's position is relative to its parent's origin, so 10, 20 inside a parent at 100, 200
  // gives a window rect of 110, 220 to 160, 280 and a 50 by 60 client rect from 0, 0.
  HWND parent = Create("parent", kPopup, {100, 200, 400, 500});
  HWND child = Create("child", kChild, {10, 20, 60, 80}, parent);
  RECT rect{};
  ASSERT_TRUE(wm().GetWindowRect(child, &rect));
  EXPECT_EQ(rect.left, 110);
  EXPECT_EQ(rect.top, 220);
  EXPECT_EQ(rect.right, 160);
  EXPECT_EQ(rect.bottom, 280);
  ASSERT_TRUE(wm().GetClientRect(child, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 50);
  EXPECT_EQ(rect.bottom, 60);

  struct Case {
    int x, y, width, height;
    bool moves, sizes;
  };
  // Each case compares against the state the previous one left. A move alone sends only WM_MOVE; a
  // resize alone sends only WM_SIZE, with the width in the low word and the height in the high
  // word. GET_X_LPARAM and GET_Y_LPARAM sign-extend -5 and -7 back out.
  const Case cases[] = {
      {15, 25, 50, 60, true, false},
      {15, 25, 50, 60, false, false}, // the same place sends nothing
      {-5, -7, 50, 60, true, false},  // negative positions survive the packing
      {-5, -7, 70, 90, false, true},
  };
  for (const Case& c : cases) {
    log_.clear();
    wm().MoveWindow(child, c.x, c.y, c.width, c.height, FALSE);
    auto moves = Messages(WM_MOVE);
    ASSERT_EQ(moves.size(), c.moves ? 1u : 0u) << c.x << "," << c.y;
    if (c.moves) {
      EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), c.x);
      EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), c.y);
    }
    auto sizes = Messages(WM_SIZE);
    ASSERT_EQ(sizes.size(), c.sizes ? 1u : 0u);
    if (c.sizes) {
      EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(sizes[0].lParam)), c.width);
      EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(sizes[0].lParam)), c.height);
    }
  }

  log_.clear();
  // With SWP_NOMOVE and SWP_NOSIZE only the topmost flag changes: no messages are sent, but
  // WS_EX_TOPMOST is set in the extended style.
  wm().SetWindowPos(child, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(wm().GetWindowLongPtr(child, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(UiTest, ClientAndScreenPointsConvertBothWays) {
  HWND parent = Create("parent", kPopup, {100, 200, 400, 500});
  HWND child = Create("child", kChild, {10, 20, 60, 80}, parent);
  POINT point{3, 4};
  // Both origins are added: 3 + 10 + 100 = 113 and 4 + 20 + 200 = 224; ScreenToClient on parent
  // then subtracts only 100, 200.
  ASSERT_TRUE(wm().ClientToScreen(child, &point));
  EXPECT_EQ(point.x, 113);
  EXPECT_EQ(point.y, 224);
  ASSERT_TRUE(wm().ScreenToClient(parent, &point));
  EXPECT_EQ(point.x, 13);
  EXPECT_EQ(point.y, 24);
}

TEST_F(UiTest, ACaptionClickLetsTheUserDragTheWindow) {
  HWND parent = Create("parent", kPopup, {100, 100, 500, 500});
  // The child at 30, 40 in a parent at 100, 100 is at 130, 140 on screen, the position the
  // driver's request names.
  HWND child = wm().CreateWindowEx(0, "Seal", "seal", kChild, 30, 40, 50, 50, parent, nullptr,
                                   Recorder("child"));
  driver().ExpectDrag(10, -4);
  // A caption click makes DefWindowProc ask the scripted driver for a drag; the answer 10, -4
  // moves the child to 40, 36 in its parent and 140, 136 on screen.
  wm().PostMessage(child, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), 0);
  log_.clear();
  wm().PumpMessages();

  auto moves = Messages(WM_MOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 40);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 36);
  RECT rect{};
  wm().GetWindowRect(child, &rect);
  EXPECT_EQ(rect.left, 140);
  EXPECT_EQ(rect.top, 136);
  ASSERT_EQ(driver().Log().size(), 1u);
  EXPECT_NE(driver().Log()[0].description.find("\"seal\" at (130, 140)"), std::string::npos)
      << driver().Log()[0].description;

  // An abandoned drag, or a click that is not on the caption, leaves the window in place.
  driver().ExpectDragCancel();
  log_.clear();
  // The HTCAPTION click uses up the cancel expectation without moving; the HTCLIENT click asks
  // nothing, so AllAnswered holds.
  wm().SendMessage(child, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), 0);
  wm().SendMessage(child, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCLIENT), 0);
  EXPECT_TRUE(Messages(WM_MOVE).empty());
  EXPECT_TRUE(driver().AllAnswered());
}

TEST_F(UiTest, ADragNobodyAnswersFailsLoudly) {
  HWND hwnd = Create("w", kPopup, {0, 0, 10, 10});
  // With no drag scripted, the driver throws UnexpectedRequest out of PumpMessages and keeps a
  // description of the request in Unexpected.
  wm().PostMessage(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), 0);
  EXPECT_THROW(wm().PumpMessages(), UnexpectedRequest);
  ASSERT_EQ(driver().Unexpected().size(), 1u);
  EXPECT_NE(driver().Unexpected()[0].find("window drag"), std::string::npos);
}

TEST_F(UiTest, WindowTextIsCutWithoutSplittingACharacter) {
  const std::string seal = veq::text::Utf8ToAnsi("签章系统"); // 8 bytes of GBK
  ASSERT_EQ(seal.size(), 8u);
  struct Case {
    std::string title;
    int max_count;
    std::string expected;
  };
  // GetWindowText copies at most max_count - 1 bytes plus a terminator and backs off rather than
  // end on a lead byte. With 4, three bytes fit but the third is the second character's lead byte,
  // so two remain. With 3, the byte after a would be a lead byte, so only a is copied. With 1,
  // only the terminator fits.
  const Case cases[] = {
      {"Document1 - Microsoft Word", 100, "Document1 - Microsoft Word"},
      {"abcdef", 4, "abc"},
      {seal, 9, seal},
      {seal, 5, seal.substr(0, 4)}, // room for 4 bytes: two characters
      {seal, 4, seal.substr(0, 2)}, // room for 3 bytes: one character, never one and a half
      {"a" + seal, 3, "a"},
      {"abc", 1, ""},
  };
  HWND hwnd = Create("", WS_POPUP, {0, 0, 1, 1});
  for (const Case& c : cases) {
    wm().SetWindowText(hwnd, c.title);
    char buffer[32];
    // Filling the buffer with x shows that the terminator is really written, since the comparison
    // reads up to it.
    std::memset(buffer, 'x', sizeof buffer);
    int copied = wm().GetWindowText(hwnd, buffer, c.max_count);
    EXPECT_EQ(std::string(buffer), c.expected) << c.max_count;
    EXPECT_EQ(copied, static_cast<int>(c.expected.size()));
  }
  EXPECT_EQ(wm().GetWindowTextLength(hwnd), 3);
  char buffer[4] = "xyz";
  // A max_count of 0 writes nothing, not even a terminator.
  EXPECT_EQ(wm().GetWindowText(hwnd, buffer, 0), 0);
  EXPECT_EQ(std::string(buffer), "xyz");
}

TEST_F(UiTest, WindowRecordsKeepUserDataIdsAndState) {
  HWND parent = Create("parent", kPopup, {0, 0, 100, 100});
  HWND child =
      wm().CreateWindowEx(WS_EX_TRANSPARENT, "Edit", "", kChild, 0, 0, 10, 10, parent,
                          reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1524)), nullptr);
  EXPECT_EQ(wm().GetDlgItem(parent, 1524), child);
  EXPECT_EQ(wm().GetDlgCtrlID(child), 1524);
  EXPECT_EQ(wm().GetDlgItem(parent, 1525), nullptr);
  EXPECT_EQ(wm().GetParent(child), parent);
  EXPECT_EQ(wm().GetClassName(child), "Edit");
  EXPECT_EQ(wm().GetWindowLongPtr(child, GWL_EXSTYLE), static_cast<LONG_PTR>(WS_EX_TRANSPARENT));

  // SetWindowLongPtr returns the previous value, 0 for fresh user data.
  EXPECT_EQ(wm().SetWindowLongPtr(child, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(wm().SetWindowLongPtr(child, GWLP_USERDATA, 99), 1234);
  EXPECT_EQ(wm().GetWindowLongPtr(child, GWLP_USERDATA), 99);

  // EnableWindow returns whether the window was disabled before: false while it was enabled, true
  // when re-enabling.
  EXPECT_FALSE(wm().EnableWindow(child, FALSE));
  EXPECT_FALSE(wm().IsWindowEnabled(child));
  EXPECT_TRUE(wm().EnableWindow(child, TRUE));
  EXPECT_TRUE(wm().IsWindowEnabled(child));

  EXPECT_EQ(wm().GetForegroundWindow(), nullptr);
  EXPECT_TRUE(wm().SetForegroundWindow(parent));
  EXPECT_EQ(wm().GetForegroundWindow(), parent);

  EXPECT_EQ(wm().SetCapture(child), nullptr);
  EXPECT_EQ(wm().GetCapture(), child);
  wm().ReleaseCapture();
  EXPECT_EQ(wm().GetCapture(), nullptr);

  // The screen starts 1024 wide until SetScreenSize changes the metrics.
  EXPECT_EQ(wm().GetSystemMetrics(SM_CXSCREEN), 1024);
  wm().SetScreenSize(1920, 1080);
  EXPECT_EQ(wm().GetSystemMetrics(SM_CYSCREEN), 1080);
}

TEST_F(UiTest, ChildrenNeedAParent) {
  // A WS_CHILD window without a parent is refused with nullptr.
  EXPECT_EQ(wm().CreateWindowEx(0, "Seal", "", kChild, 0, 0, 5, 5, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(UiTest, CursorsAreSharedRecordsOfTheirResourceId) {
  HMODULE module = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x4000));
  // A null module loads only system cursors such as IDC_ARROW. A module and resource id give one
  // shared handle per id, so loading 1554 twice returns the same handle, and CursorId maps a
  // handle back to its id.
  HCURSOR arrow = wm().LoadCursor(nullptr, IDC_ARROW);
  HCURSOR normal = wm().LoadCursor(module, 1554);
  HCURSOR move = wm().LoadCursor(module, 1592);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(move, nullptr);
  EXPECT_NE(normal, move);
  EXPECT_EQ(wm().LoadCursor(module, 1554), normal);
  EXPECT_EQ(wm().CursorId(arrow), IDC_ARROW);
  EXPECT_EQ(wm().CursorId(move), 1592);
  // A resource id is no system cursor.
  EXPECT_EQ(wm().LoadCursor(nullptr, 1554), nullptr);

  // SetCursor returns the cursor it replaces, none at first.
  EXPECT_EQ(wm().SetCursor(normal), nullptr);
  EXPECT_EQ(wm().SetCursor(move), normal);
  EXPECT_EQ(wm().GetCursor(), move);

  // Two controls may each load and release the shared cursors.
  EXPECT_TRUE(wm().DestroyCursor(normal));
  EXPECT_TRUE(wm().DestroyCursor(normal));
  // Destroying a shared cursor keeps its record, so the handle still resolves to 1554.
  EXPECT_EQ(wm().CursorId(normal), 1554);
}

TEST_F(UiTest, TooltipsKeepTheirToolTextAndColour) {
  HWND control = Create("control", kPopup, {0, 0, 225, 225});
  HWND tip = wm().CreateWindowEx(
      WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, control, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  std::string text = veq::text::Utf8ToAnsi("\r\n    未签章。    \r\n");
  TOOLINFO tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = control;
  tool.uId = 1;
  tool.lpszText = text.data();
  // The tool is keyed by its hwnd and uId, which TTM_GETTEXT and TTM_UPDATETIPTEXT below use to
  // find it.
  EXPECT_TRUE(wm().SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(wm().SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  // TTM_SETMAXTIPWIDTH returns the previous width, -1 while none was set.
  EXPECT_EQ(wm().SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
  EXPECT_EQ(wm().SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);
  wm().SendMessage(tip, TTM_SETTIPTEXTCOLOR, RGB(255, 0, 0), 0);
  // The colour goes in through wParam and comes back as the LRESULT.
  EXPECT_EQ(static_cast<COLORREF>(wm().SendMessage(tip, TTM_GETTIPTEXTCOLOR, 0, 0)),
            RGB(255, 0, 0));

  auto read_text = [&] {
    char buffer[500] = {};
    TOOLINFO query{};
    query.hwnd = control;
    query.uId = 1;
    query.lpszText = buffer;
    // wParam gives the buffer size and the text is written through query.lpszText; the stored text
    // comes back byte for byte, line breaks and spaces included.
    wm().SendMessage(tip, TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&query));
    return std::string(buffer);
  };
  EXPECT_EQ(read_text(), text);

  std::string updated = veq::text::Utf8ToAnsi("当前签章失效。");
  tool.lpszText = updated.data();
  // TTM_UPDATETIPTEXT replaces the text of the tool matching control and uId 1.
  wm().SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(read_text(), updated);

  // The tooltip is owned by the control and goes with it.
  wm().DestroyWindow(control);
  EXPECT_FALSE(wm().IsWindow(tip));
}

} // namespace
} // namespace veq::platform
