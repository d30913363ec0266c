// Dialogs made from templates: the init / command / paint flow, the controls a person acts on
// through the Driver and the notifications each act sends, what a person cannot do, and the
// window going away however the dialog ends.
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/dialog_snapshot.h"
#include "tests/platform/ui/ui_fixture.h"

#include <nlohmann/json.hpp>

namespace veq::platform {
namespace {

using SD = ScriptedDriver;
using Json = nlohmann::json;

// Control ids of the test template. The numbers themselves matter: the actions test records
// commands as "id:code" strings such as "100:768", so renumbering a control means changing those
// expectations too.
enum : int {
  kName = 100,
  kSecret = 101,
  kLock = 102,
  kFirstRadio = 103,
  kSecondRadio = 104,
  kSource = 105,
  kServer = 106,
  kSections = 107,
  kShown = 109,
  kHiddenButton = 110,
  kDisabledButton = 111,
  kBanner = 112,
  kSingleList = 113,
};

// Template 900 is the id that every ExpectDialog and JSON script entry in this file matches
// against. The caption is stored in ANSI, but requests to the driver carry it back as UTF-8. Item
// positions are in dialog units. The drawing test maps the same rectangles for kName and kShown
// through MapDialogRect, so moving those items means moving its sample points.
DialogTemplate TestTemplate() {
  DialogTemplate t;
  t.id = 900;
  t.caption = text::Utf8ToAnsi("签章设置");
  t.cx = 240;
  t.cy = 200;
  // The fields run id, class, text, style, then x, y, width and height. The trailing true on
  // kHiddenButton is what makes the first test see that control as not visible. WS_GROUP on
  // kFirstRadio starts a group and WS_GROUP on kSource starts the next one, so the two radios form
  // one group.
  t.items = {
      {kName, WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 100, 12},
      {kSecret, WC_EDIT, "", ES_PASSWORD, 10, 26, 100, 12},
      {kLock, WC_BUTTON, text::Utf8ToAnsi("锁定配置信息"), BS_AUTOCHECKBOX, 10, 42, 100, 10},
      {kFirstRadio, WC_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 56, 40, 10},
      {kSecondRadio, WC_BUTTON, "B", BS_AUTORADIOBUTTON, 60, 56, 40, 10},
      {kSource, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_GROUP, 10, 70, 100, 60},
      {kServer, WC_COMBOBOX, "", CBS_DROPDOWN, 10, 86, 100, 60},
      {kSections, WC_LISTBOX, "", LBS_MULTIPLESEL | LBS_NOTIFY, 120, 10, 100, 60},
      {kShown, WC_EDIT, "", ES_READONLY, 10, 102, 100, 12},
      {kHiddenButton, WC_BUTTON, "hidden", BS_PUSHBUTTON, 10, 118, 40, 14, true},
      {kDisabledButton, WC_BUTTON, "off", BS_PUSHBUTTON | WS_DISABLED, 60, 118, 40, 14},
      {kBanner, WC_PICTURE, "banner.gif", SS_NOTIFY, 120, 80, 100, 30},
      {kSingleList, WC_LISTBOX, "", LBS_NOTIFY, 120, 120, 100, 40},
      {IDOK, WC_BUTTON, text::Utf8ToAnsi("确定"), BS_DEFPUSHBUTTON, 120, 170, 50, 14},
      {IDCANCEL, WC_BUTTON, text::Utf8ToAnsi("取消"), BS_PUSHBUTTON, 175, 170, 50, 14},
  };
  return t;
}

// Records the flow it goes through and what it read on OK.
class TestDialog : public Dialog {
public:
  TestDialog() : Dialog(TestTemplate()) {}

  // flow collects "init", "paint" and one "id:code" entry per WM_COMMAND, in arrival order. The
  // read-back fields keep their defaults (-1 and 0) unless OnOK gets past the refusal.
  std::vector<std::string> flow;
  std::string name, secret, server;
  int lock = -1, radio = 0, source = -1;
  std::vector<int> sections;
  // When set, the first OnOK returns without reaching Dialog::OnOK, so the dialog stays open and
  // the driver is asked again. The flag clears itself, so the next OK goes through.
  bool refuse_ok_once = false;

protected:
  // This runs before the driver first sees the dialog, so everything set here shows in the first
  // request. InsertItem at index 0 puts "b.example" ahead of the earlier "a.example", giving
  // {"b.example", "a.example"}. SetCurrentItem(kSource, 2) makes the third item current, which the
  // request reports as selected 2 with that item's text.
  BOOL OnInitDialog() override {
    flow.push_back("init");
    for (const char* item : {"服务器", "电子钥匙", "本机"})
      AddItem(kSource, text::Utf8ToAnsi(item));
    SetCurrentItem(kSource, 2);
    AddItem(kServer, "a.example");
    InsertItem(kServer, 0, "b.example");
    for (const char* item : {"文件节 1", "文件节 2", "页眉 1"})
      AddItem(kSections, text::Utf8ToAnsi(item));
    SetItemSelected(kSections, 1, true);
    AddItem(kSingleList, "x");
    AddItem(kSingleList, "y");
    SetDlgItemText(kShown, "read me");
    CheckRadioButton(kFirstRadio, kSecondRadio, kFirstRadio);
    return TRUE;
  }
  // LOWORD is the control id and HIWORD the notification code, so a press of IDOK logs "1:0".
  // Passing on to Dialog::OnCommand keeps the base handling for every command.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    flow.push_back(std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
    return Dialog::OnCommand(wParam, lParam);
  }
  // Only records the call and draws nothing of its own. The actions test expects exactly one
  // "paint", between "init" and the first command.
  void OnPaint() override { flow.push_back("paint"); }
  // Reads every control back before handing on to Dialog::OnOK. radio becomes kSecondRadio only
  // when that button is checked and kFirstRadio otherwise. lock is whatever IsDlgButtonChecked
  // returns, which is 1 after a scripted Check.
  void OnOK() override {
    if (refuse_ok_once) {
      refuse_ok_once = false;
      return;
    }
    name = GetDlgItemText(kName);
    secret = GetDlgItemText(kSecret);
    server = GetDlgItemText(kServer);
    lock = IsDlgButtonChecked(kLock);
    radio = IsDlgButtonChecked(kSecondRadio) ? kSecondRadio : kFirstRadio;
    source = CurrentItem(kSource);
    sections = SelectedItems(kSections);
    Dialog::OnOK();
  }
};

class DialogTest : public UiTest {};

// Linear search over the request's controls that returns the first control with the id, or
// nullptr. The pointer points into request.controls, so it is only usable while that request
// lives. Callers that dereference it at once count on the id being present.
const DialogControl* FindControl(const DialogRequest& request, int id) {
  for (const DialogControl& control : request.controls)
    if (control.id == id)
      return &control;
  return nullptr;
}

// A driver that remembers each dialog request it passes on to the script.
class WatchingDriver : public ScriptedDriver {
public:
  // seen holds a copy of every request in the order asked. ended holds each dialog's final state
  // together with its result.
  std::vector<DialogRequest> seen;
  std::vector<std::pair<DialogRequest, INT_PTR>> ended;
  // Records before deferring, so the script still chooses the actions and still throws on anything
  // it does not expect.
  std::vector<DialogAction> AnswerDialog(const DialogRequest& request) override {
    seen.push_back(request);
    return ScriptedDriver::AnswerDialog(request);
  }
  void DialogEnded(const DialogRequest& request, INT_PTR result) override {
    ended.emplace_back(request, result);
  }
};

// The reference is taken before the move because the platform owns the driver afterwards. One
// scripted entry allows one request, which is why exactly one is seen.
TEST_F(DialogTest, ShowsItsControlsToTheDriverAsAPersonSeesThem) {
  auto watching = std::make_unique<WatchingDriver>();
  WatchingDriver& driver = *watching;
  test_.platform().driver = std::move(watching);
  driver.ExpectDialog(900, {SD::SetText(kSecret, "846"), SD::Press(IDCANCEL)});
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(driver.seen.size(), 1u);
  const DialogRequest& request = driver.seen[0];
  EXPECT_EQ(request.caption, "签章设置");
  // selected is -1 where nothing is selected. kSource reports its current item's text and index,
  // and kSections reports 1 here with its whole selection checked below. kHiddenButton is enabled
  // but not visible, and kDisabledButton is visible but not enabled. The radios and kSingleList
  // are checked outside this table.
  struct Expected {
    int id;
    const char* kind;
    const char* text;
    bool enabled, visible;
    int selected;
  };
  const Expected cases[] = {
      {kName, "edit", "", true, true, -1},
      {kSecret, "masked edit", "", true, true, -1},
      {kLock, "check box", "锁定配置信息", true, true, -1},
      {kSource, "drop-down list", "本机", true, true, 2},
      {kServer, "combo box", "", true, true, -1},
      {kSections, "multi-select list box", "", true, true, 1},
      {kShown, "read-only edit", "read me", true, true, -1},
      {kHiddenButton, "push button", "hidden", true, false, -1},
      {kDisabledButton, "push button", "off", false, true, -1},
      {kBanner, "picture", "banner.gif", true, true, -1},
  };
  for (const Expected& c : cases) {
    const DialogControl* control = FindControl(request, c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_EQ(control->kind, c.kind) << c.id;
    EXPECT_EQ(control->text, c.text) << c.id;
    EXPECT_EQ(control->enabled, c.enabled) << c.id;
    EXPECT_EQ(control->visible, c.visible) << c.id;
    EXPECT_EQ(control->selected, c.selected) << c.id;
  }
  // Items were added as ANSI yet come back as UTF-8, in list order.
  EXPECT_EQ(FindControl(request, kSource)->items,
            (std::vector<std::string>{"服务器", "电子钥匙", "本机"}));
  EXPECT_EQ(FindControl(request, kServer)->items,
            (std::vector<std::string>{"b.example", "a.example"}));
  EXPECT_EQ(FindControl(request, kSections)->selection, std::vector<int>{1});
  EXPECT_EQ(FindControl(request, kFirstRadio)->check, 1);

  // The end is reported with the last state: the masked text never shows.
  ASSERT_EQ(driver.ended.size(), 1u);
  EXPECT_EQ(driver.ended[0].second, IDCANCEL);
  EXPECT_EQ(FindControl(driver.ended[0].first, kSecret)->text, "***");
}

TEST_F(DialogTest, ActionsRunThroughTheNotificationsAClickOrKeystrokeSends) {
  // One entry covers the whole run. Each action is one act of a person, and the final OK press
  // lets OnOK read everything back.
  driver().ExpectDialog(900, {SD::SetText(kName, "张三"), SD::SetText(kSecret, "846"),
                              SD::Check(kLock), SD::Check(kSecondRadio), SD::Select(kSource, 1),
                              SD::SetText(kServer, "a.example"), SD::MultiSelect(kSections, {0, 2}),
                              SD::Select(kSingleList, 1), SD::Press(kBanner), SD::Press(IDOK)});
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The codes are the standard Win32 notifications. 768 is EN_CHANGE for each typed edit. 0 is
  // BN_CLICKED for check, radio and push buttons, and STN_CLICKED for the SS_NOTIFY picture. 1 is
  // CBN_SELCHANGE and LBN_SELCHANGE. 5 is CBN_EDITCHANGE for text typed into the editable combo.
  // The two-item MultiSelect sends a single notification.
  EXPECT_EQ(dialog.flow,
            (std::vector<std::string>{"init", "paint", "100:768", "101:768", "102:0", "104:0",
                                      "105:1", "106:5", "107:1", "113:1", "112:0", "1:0"}));
  // GetDlgItemText returns the ANSI form while the script gave UTF-8, so the expectation converts.
  EXPECT_EQ(dialog.name, text::Utf8ToAnsi("张三"));
  EXPECT_EQ(dialog.secret, "846");
  EXPECT_EQ(dialog.lock, 1);
  EXPECT_EQ(dialog.radio, kSecondRadio);
  EXPECT_EQ(dialog.source, 1);
  EXPECT_EQ(dialog.server, "a.example");
  EXPECT_EQ(dialog.sections, (std::vector<int>{0, 2}));
  EXPECT_EQ(dialog.Window(), nullptr); // the window went with the end
}

// refuse_ok_once makes the first OK press leave the dialog open, so the driver is asked a second
// time and needs a second entry.
TEST_F(DialogTest, ADialogStillOpenAsksAgainWithItsNewState) {
  auto watching = std::make_unique<WatchingDriver>();
  WatchingDriver& driver = *watching;
  test_.platform().driver = std::move(watching);
  driver.ExpectDialog(900, {SD::Check(kLock), SD::Press(IDOK)})
      .ExpectDialog(900, {SD::Press(IDOK)});
  TestDialog dialog;
  dialog.refuse_ok_once = true;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(driver.seen.size(), 2u);
  // The first request is taken before any action, so the lock reads 0 there and 1 once the
  // scripted Check has run.
  EXPECT_EQ(FindControl(driver.seen[0], kLock)->check, 0);
  EXPECT_EQ(FindControl(driver.seen[1], kLock)->check, 1);
}

// Each case scripts one forbidden action. Select(kSource, 3) fails because the three items are
// indexed 0 to 2. Check(kFirstRadio, false) fails because turning a radio off directly is refused.
// Page(204) fails because a plain dialog has no pages.
TEST_F(DialogTest, WhatAPersonCannotDoFailsNamingItAndTheWindowGoes) {
  struct Case {
    DialogAction action;
    const char* message_part;
  };
  const Case cases[] = {
      {SD::Press(kHiddenButton), "it is hidden"},
      {SD::Press(kDisabledButton), "it is disabled"},
      {SD::SetText(kShown, "x"), "it is read-only"},
      {SD::SetText(kSource, "x"), "it takes no typing"},
      {SD::Select(kSource, 3), "it has 3 item(s)"},
      {SD::MultiSelect(kSource, {0}), "not a multi-select list box"},
      {SD::Check(kName), "not a check box"},
      {SD::Check(kFirstRadio, false), "radio button goes off"},
      {SD::Press(999), "has no control 999"},
      {SD::Page(204), "no pages"},
  };
  // Each dialog is shown over an owner, so the loop can check after every failure that the owner
  // is enabled again.
  HWND owner = Create("owner", WS_POPUP | WS_VISIBLE, {0, 0, 10, 10});
  for (const Case& c : cases) {
    driver().ExpectDialog(900, {c.action});
    // Each case starts from a fresh dialog and a single scripted entry.
    TestDialog dialog;
    try {
      dialog.DoModal(owner);
      // Reached only if DoModal returned without throwing, which counts as a failure of that case.
      ADD_FAILURE() << c.message_part;
    } catch (const UnexpectedRequest& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
    EXPECT_EQ(dialog.Window(), nullptr);
    EXPECT_TRUE(wm().IsWindowEnabled(owner)) << c.message_part;
  }
}

// The script sets text but never ends the dialog. Once its actions run out, the still-open dialog
// asks again, finds no entry left and throws. The one recorded message names dialog 900.
TEST_F(DialogTest, AScriptThatRunsOutLeavesNoWindowBehind) {
  driver().ExpectDialog(900, {SD::SetText(kName, "x")});
  TestDialog dialog;
  EXPECT_THROW(dialog.DoModal(), UnexpectedRequest);
  EXPECT_EQ(dialog.Window(), nullptr);
  ASSERT_EQ(driver().Unexpected().size(), 1u);
  EXPECT_NE(driver().Unexpected()[0].find("dialog 900"), std::string::npos);

  // Press(IDOK) ends the dialog, so the Press(IDCANCEL) after it has nothing left to act on and
  // throws as well.
  driver().ExpectDialog(900, {SD::Press(IDOK), SD::Press(IDCANCEL)});
  EXPECT_THROW(TestDialog().DoModal(), UnexpectedRequest); // an action after the end
}

// EndDialog inside OnInitDialog ends the dialog before the driver is ever asked. DoModal therefore
// returns IDCANCEL with no scripted entry, and the driver's log stays empty.
TEST_F(DialogTest, ADialogThatEndsWhileStartingAsksNothing) {
  class EndsAtOnce : public Dialog {
  public:
    EndsAtOnce() : Dialog(TestTemplate()) {}
    BOOL OnInitDialog() override {
      EndDialog(IDCANCEL);
      return TRUE;
    }
  };
  EndsAtOnce dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(driver().Log().empty());
}

// Drives the controls through messages alone, outside any dialog.
TEST_F(DialogTest, TheStandardControlsKeepTheirStateLikeThePlatformsOwn) {
  HWND parent = Create("parent", WS_POPUP, {0, 0, 100, 100});
  HWND combo = wm().CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 50, 20,
                                   parent, reinterpret_cast<HMENU>(7), nullptr);
  // The string goes across as an LPARAM pointer, and messages without text send a null pointer.
  auto send = [&](HWND hwnd, UINT message, WPARAM w, const char* text = nullptr) {
    return wm().SendMessage(hwnd, message, w, reinterpret_cast<LPARAM>(text));
  };
  // With no CBS_SORT style, CB_ADDSTRING appends and returns the new index.
  EXPECT_EQ(send(combo, CB_ADDSTRING, 0, "A"), 0);
  EXPECT_EQ(send(combo, CB_ADDSTRING, 0, "B"), 1);
  EXPECT_EQ(send(combo, CB_SETCURSEL, 1), 1);
  // Inserting "C" at 0 pushes "B" from index 1 to 2, and the current selection moves with it.
  EXPECT_EQ(send(combo, CB_INSERTSTRING, 0, "C"), 0); // the selection follows its item
  EXPECT_EQ(send(combo, CB_GETCURSEL, 0), 2);
  // A start index of -1 searches the whole list. "b" finds "B" at 2, so the exact match ignores
  // case.
  EXPECT_EQ(send(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "b"), 2);
  // Deleting returns the count left, 2. Because the deleted item was the selected one, the combo
  // has no selection afterwards.
  EXPECT_EQ(send(combo, CB_DELETESTRING, 2), 2);
  EXPECT_EQ(send(combo, CB_GETCURSEL, 0), -1);
  // Index 5 and index 9 are both past the end, and both give CB_ERR.
  EXPECT_EQ(send(combo, CB_SETCURSEL, 5), CB_ERR);
  EXPECT_EQ(send(combo, CB_GETLBTEXTLEN, 9), CB_ERR);

  HWND list = wm().CreateWindowEx(0, WC_LISTBOX, "", WS_CHILD, 0, 0, 50, 20, parent,
                                  reinterpret_cast<HMENU>(8), nullptr);
  send(list, LB_ADDSTRING, 0, "x");
  EXPECT_EQ(send(list, LB_SETSEL, TRUE), LB_ERR); // single-select lists take LB_SETCURSEL
  // LB_GETSELCOUNT is refused on a single-select list as well, while LB_GETSEL still reports the
  // item set by LB_SETCURSEL.
  EXPECT_EQ(send(list, LB_GETSELCOUNT, 0), LB_ERR);
  EXPECT_EQ(send(list, LB_SETCURSEL, 0), 0);
  EXPECT_EQ(send(list, LB_GETSEL, 0), 1);

  HWND bar = wm().CreateWindowEx(0, PROGRESS_CLASS, "", WS_CHILD, 0, 0, 50, 20, parent,
                                 reinterpret_cast<HMENU>(9), nullptr);
  // PBM_SETPOS returns the previous position, 0. The 150 is then held at the top of the default
  // 0..100 range.
  EXPECT_EQ(send(bar, PBM_SETPOS, 150), 0);
  EXPECT_EQ(send(bar, PBM_GETPOS, 0), 100); // kept inside the range
}

// The painting driver paints the window the first time the dialog asks, then throws to end
// DoModal. The empty catch swallows that throw. picture is declared outside the try so the bitmap
// outlives it.
TEST_F(DialogTest, IsDrawnWithItsCaptionControlsAndTexts) {
  TestDialog dialog;
  HBITMAP picture = nullptr;
  try {
    struct PaintOnAsk : ScriptedDriver {
      HBITMAP* out;
      explicit PaintOnAsk(HBITMAP* o) : out(o) {}
      std::vector<DialogAction> AnswerDialog(const DialogRequest& request) override {
        *out = PaintWindow(request.window);
        throw UnexpectedRequest("enough");
      }
    };
    test_.platform().driver = std::make_unique<PaintOnAsk>(&picture);
    dialog.DoModal();
  } catch (const UnexpectedRequest&) {
  }
  ASSERT_NE(picture, nullptr);
  Image image;
  ASSERT_TRUE(test_.platform().gdi->CopyBitmapPixels(picture, &image));
  DeleteObject(picture);
  RECT client = MapDialogRect(RECT{0, 0, 240, 200});
  // The bitmap is the mapped client area plus 2 pixels of frame on each side and a 24-pixel
  // caption. So a client point (x, y) sits at pixel (x + 2, y + 26).
  EXPECT_EQ(image.width, client.right + 4);
  EXPECT_EQ(image.height, client.bottom + 4 + 24);
  // The caption bar is dark, the face light, and the caption's text shows in the bar.
  auto rgb = [&](int x, int y) { return image.at(x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(5, 5), 0x285AA0u);
  EXPECT_EQ(rgb(image.width - 5, image.height - 5), 0xF0F0F0u);
  // Counts pixels in the caption band, x 8 to 119 and y 4 to 23, whose three channels all have
  // their top two bits set. More than 10 such pixels shows the caption text was drawn there.
  int light = 0;
  for (int x = 8; x < 120; ++x)
    for (int y = 4; y < 24; ++y)
      light += (rgb(x, y) & 0xC0C0C0) == 0xC0C0C0u;
  EXPECT_GT(light, 10);
  // The read-only edit's face is not white; an enabled edit's is.
  RECT name = MapDialogRect(RECT{10, 10, 110, 22});
  // Two pixels inside the name edit's top-left corner, placed with the frame and caption offsets
  // above.
  EXPECT_EQ(rgb(2 + name.left + 2, 26 + name.top + 2), 0xFFFFFFu);
  RECT shown = MapDialogRect(RECT{10, 102, 110, 114});
  // Sampled near the read-only edit's right edge, away from the start of its "read me" text.
  EXPECT_EQ(rgb(2 + shown.right - 3, 26 + shown.top + 2), 0xF0F0F0u);
}

TEST_F(DialogTest, ACapturedDialogIsCaughtAsItClosedOrAsItStood) {
  struct Case {
    const char* script;
    bool open;
    INT_PTR result;
    int lock;
  };
  // An empty script catches the dialog open with result 0 and the lock unchecked. A Check alone
  // also leaves it open, with the lock set. Adding a press of 2 (IDCANCEL) closes it with that
  // result and keeps the last lock state.
  const Case cases[] = {
      {R"([])", true, 0, 0},
      {R"([{"dialog": 900, "actions": [{"check": [102, 1]}]}])", true, 0, 1},
      {R"([{"dialog": 900, "actions": [{"check": [102, 1]}, {"press": 2}]}])", false, IDCANCEL, 1},
  };
  for (const Case& c : cases) {
    auto script = std::make_unique<ScriptedDriver>();
    script->LoadScript(c.script);
    std::optional<DialogSnapshot> snapshot =
        CaptureDialog([] { TestDialog().DoModal(); }, std::move(script), true);
    ASSERT_TRUE(snapshot.has_value()) << c.script;
    EXPECT_EQ(snapshot->open, c.open) << c.script;
    EXPECT_EQ(snapshot->result, c.result) << c.script;
    EXPECT_EQ(FindControl(snapshot->state, kLock)->check, c.lock) << c.script;
    EXPECT_FALSE(snapshot->png.empty()) << c.script;
    // The JSON form names the template id and gives "open" or "cancel" as the state.
    Json json = Json::parse(DialogSnapshotJson(*snapshot));
    EXPECT_EQ(json["dialog"], 900);
    EXPECT_EQ(json["state"], c.open ? "open" : "cancel");
  }
  // The installed driver is back.
  EXPECT_EQ(test_.platform().driver.get(), &driver());

  // A message box with no answer left stops the dialog that asked it, as it stands.
  class AsksOnOK : public TestDialog {
    // Sets the lock, then asks a message box that has no scripted answer, and never calls
    // Dialog::OnOK. The snapshot therefore catches the dialog still open with the lock set.
    void OnOK() override {
      CheckDlgButton(kLock, 1);
      Current().windows->MessageBox(Window(), "sure?", "", MB_YESNO);
    }
  };
  auto script = std::make_unique<ScriptedDriver>();
  // The one entry presses OK, and the message box asked from OnOK then finds nothing left.
  script->ExpectDialog(900, {SD::Press(IDOK)});
  std::optional<DialogSnapshot> snapshot =
      CaptureDialog([] { AsksOnOK().DoModal(); }, std::move(script), false);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->open);
  EXPECT_EQ(FindControl(snapshot->state, kLock)->check, 1);
  EXPECT_TRUE(snapshot->png.empty());
}

TEST_F(DialogTest, APreviewIsDrawnByItsDialog) {
  class Previewing : public Dialog {
  public:
    // A single preview control, id 1541, that the dialog draws itself through OnDrawItem. One
    // PaintWindow leads to one call.
    Previewing()
        : Dialog(DialogTemplate{901,
                                "preview",
                                WS_POPUP | WS_CAPTION,
                                100,
                                60,
                                {{1541, WC_PREVIEW, "", 0, 10, 10, 40, 40}}}) {}
    int drawn = 0;

  protected:
    BOOL OnDrawItem(int id, const DRAWITEMSTRUCT& item) override {
      if (id != 1541)
        return FALSE;
      ++drawn;
      // COLORREF keeps red in its low byte, so 0x000000FF is red, and the painted image reads it
      // back as 0xFF0000.
      HBRUSH red = CreateSolidBrush(0x000000FF);
      FillRect(item.hDC, &item.rcItem, red);
      DeleteObject(red);
      return TRUE;
    }
  };
  Previewing dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  HBITMAP picture = PaintWindow(dialog.Window());
  ASSERT_NE(picture, nullptr);
  Image image;
  test_.platform().gdi->CopyBitmapPixels(picture, &image);
  DeleteObject(picture);
  EXPECT_EQ(dialog.drawn, 1);
  RECT preview = MapDialogRect(RECT{10, 10, 50, 50});
  // Inside the frame (2) and under the caption (24).
  EXPECT_EQ(image.at(2 + preview.left + 5, 26 + preview.top + 5) & 0xFFFFFF, 0xFF0000u);
  // Five pixels past the preview's right edge, the dialog face shows again.
  EXPECT_EQ(image.at(2 + preview.right + 5, 26 + preview.top + 5) & 0xFFFFFF, 0xF0F0F0u);
  dialog.DestroyWindow();
}

TEST_F(DialogTest, ALongTextWrapsAtItsControlsWidth) {
  // The same text in a wide control and in a narrow one: the narrow one needs more lines.
  auto rows_with_ink = [&](int width_units) {
    // Builds a dialog holding one static control of the given width and paints only that control.
    // The image therefore covers the control alone.
    Dialog dialog(DialogTemplate{
        902,
        "",
        WS_POPUP,
        200,
        60,
        {{1, WC_STATIC, text::Utf8ToAnsi("提示：请您配置文件打印密码和打印份数。密码可设为空。"),
          SS_LEFT, 0, 0, width_units, 60}}});
    EXPECT_TRUE(dialog.Create(nullptr));
    HBITMAP picture = PaintWindow(dialog.GetDlgItem(1));
    Image image;
    test_.platform().gdi->CopyBitmapPixels(picture, &image);
    DeleteObject(picture);
    // A row counts when any of its pixels, taken as a whole number, is below 0x808080.
    int rows = 0;
    for (int y = 0; y < image.height; ++y) {
      bool ink = false;
      for (int x = 0; x < image.width && !ink; ++x)
        ink = (image.at(x, y) & 0xFFFFFF) < 0x808080;
      rows += ink;
    }
    dialog.DestroyWindow();
    return rows;
  };
  int wide = rows_with_ink(200);
  int narrow = rows_with_ink(60);
  EXPECT_GT(wide, 0);
  // At 60 units against 200, the text must need more than twice as many inked rows.
  EXPECT_GT(narrow, wide * 2);
}

} // namespace
} // namespace veq::platform
