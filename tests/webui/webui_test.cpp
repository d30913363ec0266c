// The browser front-end's own parts, without a browser: the access token and the address the
// server listens on, the page's events and answers as the system's requests and actions, the
// hand-over between the word processor's thread and the server's, the open-file dialog's
// listing, and the dialog's description the page draws from.
#include "host/webui/browser_driver.h"
#include "host/webui/file_browser.h"
#include "host/webui/ui_channel.h"
#include "host/webui/ui_server.h"
#include "platform/ui/dialog.h"
#include "tests/support/test_platform.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sstream>
#include <thread>

namespace veq::host::webui {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A server over an empty channel and a renderer that is never asked for pages.
class ServerTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so `test` exists before the renderer and server use
  // its paths. The renderer gets no callback because no pages are asked for.
  ServerTest()
      : renderer(test.path("pages"), nullptr),
        server(channel, renderer, "0123456789abcdef0123456789abcdef", test.home()) {}
  void SetUp() override {
    std::string error;
    // Port 0 lets the system choose a free port, which Port() then reports to the clients.
    ASSERT_TRUE(server.Start(0, &error)) << error;
  }
  // Stops the channel, which turns any request still waiting on it into a cancel.
  void TearDown() override { channel.Stop(); }

  test::TestPlatform test;
  UiChannel channel;
  PageRenderer renderer;
  UiServer server;
};

// The cases are: no token, an empty token, one wrong last digit, one digit too many, and API calls
// without a token. With the right token, the page answers 200, and a seal request answers 404
// because the channel has no seals.
TEST_F(ServerTest, RequestsWithoutTheTokenAreRefused) {
  httplib::Client client("127.0.0.1", server.Port());
  const std::string good = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"/", 403},
      {"/?t=", 403},
      {"/?t=0123456789abcdef0123456789abcdee", 403},
      {"/?t=0123456789abcdef0123456789abcdef0", 403},
      {"/api/poll?since=0", 403},
      {"/api/files?folder=/", 403},
      {"/?t=" + good, 200},
      {"/api/seal?n=0&t=" + good, 404},
  };
  for (const Case& c : cases) {
    auto result = client.Get(c.path.c_str());
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path;
  }
  // The event endpoint must refuse too, and the event must never be queued.
  auto events = client.Post("/api/event", R"({"type": "click", "seal": 0})", "application/json");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
  EXPECT_FALSE(channel.NextEvent(0ms)) << "an event without the token reached the session";

  auto page = client.Get(("/?t=" + good).c_str());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<script>"), std::string::npos);
  // The placeholder must have been replaced by the page's script.
  EXPECT_EQ(page->body.find("/*PAGE_JS*/"), std::string::npos) << "the script was not built in";
  EXPECT_EQ(server.Url(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/?t=" + good);
}

TEST_F(ServerTest, ListensOnTheLoopbackAddressOnly) {
  // The kernel's table of TCP sockets: the listening socket of our port, and its address.
  std::ifstream table("/proc/net/tcp");
  ASSERT_TRUE(table) << "no /proc/net/tcp to read";
  // Four upper-case hex digits and the terminating NUL fit in 8 bytes.
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", server.Port());
  std::vector<std::string> listening;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // The size check makes sure there is a ':' and four port digits; substr then drops ":PPPP" and
    // leaves the address.
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == port_hex)
      listening.push_back(local.substr(0, local.size() - 5));
  }
  EXPECT_EQ(listening, std::vector<std::string>{"0100007F"})
      << "127.0.0.1 alone, in the table's byte order";
}

TEST_F(ServerTest, TheAnswerGoesToTheRequestItNames) {
  const std::string token = "?t=0123456789abcdef0123456789abcdef";
  // Ask blocks until it is answered, so it runs on another thread while this one plays the page.
  auto asked = std::async(std::launch::async, [&] {
    return channel.Ask({{"kind", "message_box"}}, "PNG bytes");
  });
  httplib::Client client("127.0.0.1", server.Port());
  std::uint64_t id = 0;
  // Polls about a second, at 10 ms intervals, for the request to appear; an id of 0 means it has
  // not been seen yet.
  for (int i = 0; i < 100 && id == 0; ++i) {
    auto poll = client.Get(("/api/poll" + token + "&since=0").c_str());
    ASSERT_TRUE(poll);
    const json view = json::parse(poll->body);
    if (!view["request"].is_null())
      id = view["request"]["id"].get<std::uint64_t>();
    else
      std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(id, 0u);
  // The picture is fetched by request id and returns the bytes given to Ask.
  auto picture = client.Get(("/api/picture" + token + "&id=" + std::to_string(id)).c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->body, "PNG bytes");

  auto stale = client.Post(("/api/answer" + token).c_str(),
                           json{{"id", id + 1}, {"result", 1}}.dump(), "application/json");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409) << "an answer to another request was taken";
  auto taken = client.Post(("/api/answer" + token).c_str(), json{{"id", id}, {"result", 7}}.dump(),
                           "application/json");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200);
  const std::optional<json> answer = asked.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"], 7);
  // Answering drops the request's picture.
  EXPECT_FALSE(channel.RequestPicture(id)) << "the picture outlived its request";
}

// Tokens are 32 lower-case hex digits and differ from call to call. An empty token never matches,
// not even another empty one, and a length mismatch does not match.
TEST(AccessToken, IsRandomHex) {
  const std::string a = MakeAccessToken();
  const std::string b = MakeAccessToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(TokenMatches(a, a));
  EXPECT_FALSE(TokenMatches("", ""));
  EXPECT_FALSE(TokenMatches(a.substr(1), a));
}

TEST(PageEvents, ReadOnlyWellFormedEvents) {
  struct Case {
    const char* body;
    bool valid;
    PageEvent::Kind kind;
    int seal, dx, dy;
  };
  // "menu" maps to kContextMenu and its x and y leave dx and dy at 0; "close" needs no seal and
  // gets -1. A missing or negative seal, an unknown or non-string type, or a body that is not an
  // object is rejected.
  const std::vector<Case> cases = {
      {R"({"type": "click", "seal": 1})", true, PageEvent::Kind::kClick, 1, 0, 0},
      {R"({"type": "drag", "seal": 0, "dx": -12, "dy": 30})", true, PageEvent::Kind::kDrag, 0, -12,
       30},
      {R"({"type": "menu", "seal": 2, "x": 5, "y": 6})", true, PageEvent::Kind::kContextMenu, 2, 0,
       0},
      {R"({"type": "close"})", true, PageEvent::Kind::kClose, -1, 0, 0},
      {R"({"type": "click"})", false, PageEvent::Kind::kClick, 0, 0, 0},
      {R"({"type": "click", "seal": -3})", false, PageEvent::Kind::kClick, 0, 0, 0},
      {R"({"type": "explode", "seal": 0})", false, PageEvent::Kind::kClick, 0, 0, 0},
      {R"({"type": 4})", false, PageEvent::Kind::kClick, 0, 0, 0},
      {R"([1, 2])", false, PageEvent::Kind::kClick, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<PageEvent> event = ParsePageEvent(json::parse(c.body));
    ASSERT_EQ(event.has_value(), c.valid) << c.body;
    if (!event)
      continue;
    EXPECT_EQ(event->kind, c.kind) << c.body;
    EXPECT_EQ(event->seal, c.seal) << c.body;
    EXPECT_EQ(event->dx, c.dx) << c.body;
    EXPECT_EQ(event->dy, c.dy) << c.body;
  }
}

TEST(DialogAnswers, BecomeTheActionsAScriptGives) {
  using Kind = platform::DialogAction::Kind;
  // Nine entries give six actions: the set_text without text, the unknown kind "dance" and the
  // bare string "press" are dropped, and the rest keep their order.
  const json answer = json::parse(R"({"id": 3, "actions": [
      {"kind": "set_text", "control": 1001, "text": "张三"},
      {"kind": "check", "control": 1002, "value": 1},
      {"kind": "select", "control": 1003, "value": 2},
      {"kind": "multi_select", "control": 1004, "values": [0, 3]},
      {"kind": "page", "value": 203},
      {"kind": "press", "control": 1},
      {"kind": "set_text", "control": 1005},
      {"kind": "dance", "control": 1},
      "press"]})");
  const std::vector<platform::DialogAction> actions = DialogActionsFromJson(answer);
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0].kind, Kind::kSetText);
  EXPECT_EQ(actions[0].text, "张三");
  EXPECT_EQ(actions[1].kind, Kind::kCheck);
  EXPECT_EQ(actions[1].value, 1);
  EXPECT_EQ(actions[2].kind, Kind::kSelect);
  EXPECT_EQ(actions[2].value, 2);
  EXPECT_EQ(actions[3].kind, Kind::kMultiSelect);
  EXPECT_EQ(actions[3].values, (std::vector<int>{0, 3}));
  EXPECT_EQ(actions[4].kind, Kind::kPage);
  EXPECT_EQ(actions[4].value, 203);
  EXPECT_EQ(actions[5].kind, Kind::kPress);
  EXPECT_EQ(actions[5].control_id, 1);
  // Without an "actions" array there are no actions.
  EXPECT_TRUE(DialogActionsFromJson(json::object()).empty());
}

// A driver whose page answers from another thread, as the server's threads do.
class DriverTest : public ::testing::Test {
protected:
  // Answers the next request with `answer` and returns what was asked.
  std::future<json> AnswerNext(json answer) {
    // Polls from another thread with a 50 ms wait until a request appears, answers it by its id,
    // and returns the request; `answer` is captured by copy.
    return std::async(std::launch::async, [this, answer]() mutable {
      for (;;) {
        const json view = channel.Poll(0, 50ms);
        if (!view["request"].is_null()) {
          channel.Answer(view["request"]["id"].get<std::uint64_t>(), answer);
          return view["request"];
        }
      }
    });
  }

  test::TestPlatform test;
  UiChannel channel;
  // Declared after the channel, so the driver is built on a channel that already exists.
  BrowserDriver driver{channel};
};

TEST_F(DriverTest, MessageBoxesTakeOnlyTheirOwnButtons) {
  platform::MessageBoxRequest box;
  box.caption = "询问";
  box.text = "重新签章吗？";
  box.buttons = MB_YESNO;
  box.icon = MB_ICONQUESTION;
  // Started before the driver asks, so it is already polling when the request appears.
  auto asked = AnswerNext({{"result", IDYES}});
  EXPECT_EQ(driver.AnswerMessageBox(box), IDYES);
  const json request = asked.get();
  EXPECT_EQ(request["kind"], "message_box");
  EXPECT_EQ(request["text"], "重新签章吗？");
  EXPECT_EQ(request["icon"], "question");
  // MB_YESNO offers two choices.
  EXPECT_EQ(request["choices"].size(), 2u);
  // A button the box does not have counts as closing it: its No.
  auto wrong = AnswerNext({{"result", IDOK}});
  EXPECT_EQ(driver.AnswerMessageBox(box), IDNO);
  // get() waits for the answering thread to finish before the test moves on.
  wrong.get();
}

TEST_F(DriverTest, GrayedMenuItemsCannotBeChosen) {
  platform::MenuRequest menu;
  menu.items.resize(2);
  menu.items[0].id = 312;
  menu.items[0].text = "签章信息(&I)";
  menu.items[0].enabled = false;
  menu.items[1].id = 314;
  menu.items[1].text = "签章(&S)";
  auto grayed = AnswerNext({{"command", 312}});
  // A grayed item chosen by the page gives 0, as if nothing had been chosen.
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 0u);
  grayed.get();
  auto enabled = AnswerNext({{"command", 314}});
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 314u);
  // The request tells the page which items are grayed.
  EXPECT_EQ(enabled.get()["items"][0]["enabled"], false);
  // A pick the page made in advance (a drag's move command) asks nobody.
  driver.PickNextMenuCommand(312);
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 0u);
  // A refused pick is reported as not taken.
  EXPECT_FALSE(driver.LastPickTaken());
  driver.PickNextMenuCommand(314);
  EXPECT_EQ(driver.ChooseMenuCommand(menu), 314u);
  EXPECT_TRUE(driver.LastPickTaken());
}

TEST_F(DriverTest, AStoppedSessionCancelsEveryRequest) {
  channel.Stop();
  platform::MessageBoxRequest yes_no_cancel;
  yes_no_cancel.buttons = MB_YESNOCANCEL;
  // With a Cancel button, cancelling gives IDCANCEL; yes/no has none, so it falls back to IDNO.
  EXPECT_EQ(driver.AnswerMessageBox(yes_no_cancel), IDCANCEL);
  platform::MessageBoxRequest yes_no;
  yes_no.buttons = MB_YESNO;
  EXPECT_EQ(driver.AnswerMessageBox(yes_no), IDNO);
  EXPECT_EQ(driver.ChooseMenuCommand(platform::MenuRequest{}), 0u);
  EXPECT_FALSE(driver.ChooseOpenFile(platform::OpenFileRequest{}));
  EXPECT_FALSE(driver.DragWindow(platform::DragRequest{}));
  const std::vector<platform::DialogAction> actions =
      driver.AnswerDialog(platform::DialogRequest{});
  // A stopped session answers a dialog with a single press of IDCANCEL.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, platform::DialogAction::Kind::kPress);
  EXPECT_EQ(actions[0].control_id, IDCANCEL);
  // A dialog that will not close asks on; it is refused at last rather than for ever.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i)
          driver.AnswerDialog(platform::DialogRequest{});
      },
      platform::UnexpectedRequest);
}

TEST_F(DriverTest, APageThatWentAwayEndsTheWait) {
  // The 50 ms here is the limit after which a page that stopped polling counts as gone.
  UiChannel quick(50ms);
  quick.Poll(0, 0ms); // the page was there once
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(quick.Ask({{"kind", "menu"}}));
  // The Ask must end well before 10 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(quick.PageGone());
}

TEST_F(DriverTest, ProgressIsShownNotAsked) {
  driver.ShowProgress("正在签章");
  driver.SetProgress(40);
  // Progress is part of the polled view and opens no request.
  json view = channel.Poll(0, 0ms);
  EXPECT_EQ(view["progress"]["text"], "正在签章");
  EXPECT_EQ(view["progress"]["position"], 40);
  EXPECT_TRUE(view["request"].is_null());
  driver.HideProgress();
  // Hiding clears the progress from the view.
  EXPECT_TRUE(channel.Poll(0, 0ms)["progress"].is_null());
}

TEST(OpenFileFilter, MatchesAsTheDialogsDo) {
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    bool match;
  };
  // Extensions match case-insensitively and against the whole name. "*.*" matches a name without a
  // dot, any of several patterns may match, "?" stands for exactly one character, and no patterns
  // match everything.
  const std::vector<Case> cases = {
      {"seal.BMP", {"*.bmp"}, true},    {"seal.bmp.txt", {"*.bmp"}, false},
      {"README", {"*.*"}, true},        {"photo.jpg", {"*.bmp", "*.jpg"}, true},
      {"photo.jpeg", {"*.jpg"}, false}, {"a.cer", {"?.cer"}, true},
      {"ab.cer", {"?.cer"}, false},     {"anything", {}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFilter(c.name, c.patterns), c.match) << c.name;
}

TEST(OpenFileListing, FoldersFirstThenMatchingFilesWithoutHiddenOnes) {
  test::TestPlatform test;
  const std::filesystem::path root = test.path("browse");
  std::filesystem::create_directories(root / "zeta");
  std::filesystem::create_directories(root / "alpha");
  std::filesystem::create_directories(root / ".hidden");
  for (const char* name : {"b.bmp", "a.BMP", "c.txt", ".secret.bmp"})
    std::ofstream(root / name) << "x";
  // The arguments are the folder to list, the start folder and the patterns; the patterns sort out
  // files only, never folders.
  const json listing = ListFolder(root.string(), "/", {"*.bmp"});
  ASSERT_FALSE(listing.contains("error")) << listing.dump();
  std::vector<std::string> names;
  for (const json& entry : listing["entries"])
    names.push_back(entry["name"]);
  // Folders come first, then files, each in name order; entries starting with '.' are left out,
  // and c.txt fails the filter.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta", "a.BMP", "b.bmp"}));
  EXPECT_EQ(listing["parent"], root.parent_path().string());
  // An empty folder lists the start folder.
  EXPECT_EQ(ListFolder("", root.string(), {})["folder"], root.string()) << "the start folder";
  // A folder that cannot be read gives an "error" key instead of entries.
  EXPECT_TRUE(ListFolder((root / "missing").string(), "/", {}).contains("error"));
}

TEST(DialogDescription, CarriesEachControlsPlaceInPixels) {
  test::TestPlatform test;
  platform::DialogTemplate dialog_template;
  dialog_template.id = 900;
  dialog_template.caption = "Test";
  dialog_template.cx = 200;
  dialog_template.cy = 100;
  // The template's coordinates are dialog units; the last field of the third item makes it hidden.
  dialog_template.items = {
      {1001, WC_EDIT, "", WS_TABSTOP, 10, 10, 100, 14},
      {1, WC_BUTTON, "OK", BS_DEFPUSHBUTTON, 140, 80, 50, 14},
      {1002, WC_STATIC, "hidden", 0, 10, 40, 50, 8, true},
  };
  platform::Dialog dialog(dialog_template);
  // The dialog is created without a parent and destroyed as soon as it has been described.
  ASSERT_TRUE(dialog.Create(nullptr));
  const json described = DialogJson(dialog.DescribeForDriver());
  dialog.DestroyWindow();
  EXPECT_EQ(described["dialog"], 900);
  // The described size must be the dialog's 200 by 100 units mapped to pixels.
  const RECT client = platform::MapDialogRect(RECT{0, 0, 200, 100});
  EXPECT_EQ(described["width"], client.right);
  EXPECT_EQ(described["height"], client.bottom);
  ASSERT_EQ(described["controls"].size(), 3u);
  for (const json& control : described["controls"]) {
    // Each described control is matched to its template item by id, so the check does not depend
    // on order.
    const auto& item = *std::find_if(dialog_template.items.begin(), dialog_template.items.end(),
                                     [&](const auto& i) { return i.id == control["id"]; });
    const RECT place =
        platform::MapDialogRect(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
    EXPECT_EQ(control["x"], place.left) << control.dump();
    EXPECT_EQ(control["y"], place.top) << control.dump();
    EXPECT_EQ(control["cx"], place.right - place.left) << control.dump();
    EXPECT_EQ(control["cy"], place.bottom - place.top) << control.dump();
  }
  // The controls keep template order: [1] is the OK button with BS_DEFPUSHBUTTON, and [2] is the
  // hidden static.
  EXPECT_EQ(described["controls"][1]["default"], true);
  EXPECT_EQ(described["controls"][2]["visible"], false);
}

} // namespace
} // namespace veq::host::webui
