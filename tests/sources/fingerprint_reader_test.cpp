// The fingerprint reader control as a container uses it: created by its class id through the
// component runtime, its data set and its check started by dispatch id, activated in a window
// of its site, a finger laid on it (typed text) and pressed (a click), and its events heard.
#include "platform/com/com.h"
#include "platform/components/fingerprint_reader_interface.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_manager.h"
#include "tests/support/components_module.h"
#include "tests/support/event_sink.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::test {
namespace {

using components::DIID_FingerprintReaderEvents;

// Every event with the text it passed by reference (UTF-8).
class ReaderSink : public RecordingEventSink {
public:
  ReaderSink() : RecordingEventSink(DIID_FingerprintReaderEvents) {}
  std::vector<std::string> texts;
  bool by_reference = true;

protected:
  void OnEvent(DISPID, DISPPARAMS* params) override {
    if (!params || params->cArgs != 1 || params->rgvarg[0].vt != (VT_BYREF | VT_BSTR)) {
      by_reference = false;
      texts.push_back("<not one text by reference>");
      return;
    }
    texts.push_back(text::WideToUtf8(com::BstrView(*params->rgvarg[0].pbstrVal)));
  }
};

class FingerprintReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(RegisterSealServerComponents(), S_OK);
    ASSERT_EQ(S_OK,
              CoCreateInstance(components::CLSID_FingerprintReader, nullptr, CLSCTX_INPROC_SERVER,
                               components::IID_IFingerprintReader, reader.PutVoid()));
    site = Windows().CreateWindowEx(0, "VEQFingerprintReader", "", WS_VISIBLE, 0, 0, 300, 160,
                                    nullptr, nullptr, platform::MessageHandler{});
    ASSERT_NE(site, nullptr);
  }

  void TearDown() override {
    if (cookie)
      Point()->Unadvise(cookie);
    cookie = 0;
    if (reader)
      reader.As<IOleObject>()->Close(OLECLOSE_NOSAVE);
    reader.Reset();
    sink.Reset();
    if (Windows().IsWindow(site))
      Windows().DestroyWindow(site);
  }

  static platform::WindowManager& Windows() { return *platform::Current().windows; }

  com::ComPtr<IConnectionPoint> Point() {
    com::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, reader.As<IConnectionPointContainer>()->FindConnectionPoint(
                        DIID_FingerprintReaderEvents, point.Put()));
    return point;
  }

  // Activated in the site's window, listened to, given the data (UTF-8) and started.
  void Start(const std::string& data) {
    ASSERT_EQ(S_OK, reader.As<IOleObject>()->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0,
                                                    site, nullptr));
    sink = com::MakeObject<ReaderSink>();
    ASSERT_EQ(S_OK, Point()->Advise(sink.Get(), &cookie));
    ASSERT_EQ(S_OK, com::DispatchPut(reader.Get(), components::kFingerprintDataDispId,
                                     com::Variant(text::Utf8ToWide(data))));
    ASSERT_EQ(S_OK, com::DispatchCall(reader.Get(), components::kStartCheckDispId));
  }

  // The finger laid on the reader and pressed down, as the Driver's actions do it.
  void Present(const std::string& finger_utf8) {
    const std::string finger = text::Utf8ToAnsi(finger_utf8);
    Windows().SendMessage(site, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(finger.c_str()));
    platform::ClickControl(site);
  }

  std::string SiteText() {
    std::string title(static_cast<std::size_t>(Windows().GetWindowTextLength(site)) + 1, '\0');
    title.resize(static_cast<std::size_t>(
        Windows().GetWindowText(site, title.data(), static_cast<int>(title.size()))));
    return text::AnsiToUtf8(title);
  }

  TestPlatform test_platform;
  com::ScopedComInit init;
  com::ComPtr<IFingerprintReader> reader;
  com::ComPtr<ReaderSink> sink;
  DWORD cookie = 0;
  HWND site = nullptr;
};

TEST_F(FingerprintReaderTest, TheDataIsAStringPropertyAndTheCheckAMethodByTheirDispatchIds) {
  DISPID id = 0;
  ASSERT_EQ(S_OK, com::DispatchIdOf(reader.Get(), u"FingerprintData", &id));
  EXPECT_EQ(id, 0x68030000);
  ASSERT_EQ(S_OK, com::DispatchIdOf(reader.Get(), u"StartCheck", &id));
  EXPECT_EQ(id, 0x6003000B);

  const std::u16string data = u"张三\t张三的右手食指\n";
  ASSERT_EQ(S_OK, com::DispatchPut(reader.Get(), 0x68030000, com::Variant(data)));
  com::Variant read;
  ASSERT_EQ(S_OK, com::DispatchGet(reader.Get(), 0x68030000, &read));
  EXPECT_EQ(read.vt, VT_BSTR);
  EXPECT_EQ(read.AsWide(), data);
  BSTR by_vtable = nullptr;
  ASSERT_EQ(S_OK, reader->get_FingerprintData(&by_vtable));
  EXPECT_EQ(com::Bstr::Attach(by_vtable).View(), data);
  // The method takes no arguments.
  EXPECT_EQ(com::DispatchCall(reader.Get(), 0x6003000B, {com::Variant(1)}), DISP_E_BADPARAMCOUNT);
}

TEST_F(FingerprintReaderTest, EventOneNamesTheUserOfTheFingerAndEventTwoAFingerItDoesNotKnow) {
  const std::string data = "# 两个用户\r\n张三\t张三的右手食指\r\n\r\n李四 \t 李四的拇指 \r\n";
  struct Case {
    const char* finger;
    std::vector<DISPID> events;
    std::vector<std::string> texts;
    const char* shown;
  };
  const Case cases[] = {
      {"张三的右手食指", {1}, {"张三"}, "已识别：张三"},
      {"李四的拇指", {1}, {"李四"}, "已识别：李四"},           // the container judges the user
      {"王五的拇指", {2}, {""}, "未能识别指纹，请重新按手指"}, // the reader waits on
      {"张三", {2}, {""}, "未能识别指纹，请重新按手指"},       // a user is no finger
      {"两个用户", {2}, {""}, "未能识别指纹，请重新按手指"},   // nor is a comment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finger);
    TearDown();
    SetUp();
    Start(data);
    EXPECT_EQ(SiteText(), "请将手指放在指纹仪上");
    Present(c.finger);
    EXPECT_EQ(sink->ids, c.events);
    EXPECT_EQ(sink->texts, c.texts);
    EXPECT_TRUE(sink->by_reference);
    EXPECT_EQ(SiteText(), c.shown);
  }
}

TEST_F(FingerprintReaderTest, OnlyAStartedCheckReadsAFingerAndARecognisedUserEndsIt) {
  ASSERT_EQ(S_OK, reader.As<IOleObject>()->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0,
                                                  site, nullptr));
  EXPECT_EQ(SiteText(), "指纹仪未启动");
  Start("张三\t右手食指\n");
  // Pressed without a finger on it: nothing is read.
  platform::ClickControl(site);
  EXPECT_TRUE(sink->ids.empty());
  // Not known, then known: the reader waited for the second finger.
  Present("左手食指");
  Present("右手食指");
  EXPECT_EQ(sink->ids, (std::vector<DISPID>{2, 1}));
  // The check is over: another finger is not read until it starts again.
  Present("右手食指");
  EXPECT_EQ(sink->ids.size(), 2u);
  ASSERT_EQ(S_OK, reader->StartCheck());
  Present("右手食指");
  EXPECT_EQ(sink->ids, (std::vector<DISPID>{2, 1, 1}));
}

TEST_F(FingerprintReaderTest, WithoutDataNoFingerIsRecognised) {
  Start("");
  Present("右手食指");
  EXPECT_EQ(sink->ids, (std::vector<DISPID>{2}));
}

TEST_F(FingerprintReaderTest, TheSiteGetsItsWindowBackWhenTheReaderIsDeactivated) {
  Start("张三\t右手食指\n");
  ASSERT_EQ(S_OK, reader.As<IOleInPlaceObject>()->InPlaceDeactivate());
  // Typed text is the window's own again, and a click reads nothing.
  const std::string typed = text::Utf8ToAnsi("右手食指");
  Windows().SendMessage(site, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  EXPECT_EQ(SiteText(), "右手食指");
  platform::ClickControl(site);
  EXPECT_TRUE(sink->ids.empty());
  HWND window = nullptr;
  EXPECT_EQ(reader.As<IOleInPlaceObject>()->GetWindow(&window), E_FAIL);
}

TEST_F(FingerprintReaderTest, ASiteWindowThatGoesFirstIsForgotten) {
  Start("张三\t右手食指\n");
  HWND window = nullptr;
  ASSERT_EQ(S_OK, reader.As<IOleInPlaceObject>()->GetWindow(&window));
  EXPECT_EQ(window, site);
  Windows().DestroyWindow(site);
  EXPECT_EQ(reader.As<IOleInPlaceObject>()->GetWindow(&window), E_FAIL);
  // The reader can still be used and let go.
  EXPECT_EQ(S_OK, reader->StartCheck());
}

} // namespace
} // namespace veq::test
