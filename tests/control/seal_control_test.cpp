// The seal control as a container and a macro see it: construction and its size settings,
// the persisted properties, the automation interface by vtable and by dispatch id, and the
// messages of its window.
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/scripted_driver.h"
#include "platform/ui/window_manager.h"
#include "src/control/control_settings.h"
#include "src/control/seal_control.h"
#include "src/entity/entity_text.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;
using control::SealControl;

// Each test gets a TestPlatform of its own, and the constructor adds a COM runtime, a default
// window manager and a scripted driver only where that platform has none yet. MakeObject needs the
// runtime, in-place activation needs windows, and the drag in the window test goes through the
// driver.
class SealControlTest : public ::testing::Test {
protected:
  SealControlTest() {
    platform::Platform& p = test_.platform();
    if (!p.com)
      p.com = platform::MakeComRuntime();
    if (!p.windows)
      p.windows = platform::MakeDefaultWindowManager();
    if (!p.driver)
      p.driver = std::make_unique<platform::ScriptedDriver>();
  }

  // Each call builds a new control. The extent test makes a new one after changing the registry or
  // the dpi, because it expects those changes to show in that new control.
  ComPtr<SealControl> MakeControl() { return com::MakeObject<SealControl>(); }

  // Writes only the sizes that are given, under the product key in HKEY_CURRENT_USER. A missing
  // size leaves whatever value is already stored there.
  void SetFormSize(std::optional<DWORD> width, std::optional<DWORD> height) {
    const std::string key = control::ProductKeyPath();
    if (width)
      platform::WriteDwordValue(HKEY_CURRENT_USER, key, "FormWidth", *width);
    if (height)
      platform::WriteDwordValue(HKEY_CURRENT_USER, key, "FormHeight", *height);
  }

  // A top-level window standing for the document window the control lives in.
  HWND MakeDocumentWindow(const std::string& title) {
    // A visible 800 x 600 top-level window. It is passed to DoVerb as the parent and is also made
    // the foreground window, and the window tests expect the control to report this title as its
    // container title.
    HWND window = platform::Current().windows->CreateWindowEx(0, "DocumentWindow", title,
                                                              WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                                              nullptr, platform::MessageHandler());
    platform::Current().windows->SetForegroundWindow(window);
    return window;
  }

  // Holds the registry, files and platform services the fixture's controls run against. Values
  // written here, such as the form size, last for the whole test.
  test::TestPlatform test_;
};

// Entity() is taken as a copy, one field is changed, and the whole entity goes back through
// SetEntity. The other fields therefore stay as the control had them.
void SetViewNoClient(SealControl& control, LONG view_no_client) {
  entity::SealEntity entity = control.Entity();
  entity.ViewNoClient = view_no_client;
  control.SetEntity(entity);
}

// A missing setting means no FormWidth value is written at all. The pixels are what ReadFormPixels
// is expected to return for that setting.
struct SizeCase {
  std::optional<DWORD> setting;
  int pixels;
};

// The valid range is 10 to 450 inclusive. The cases 9 and 451 sit one step outside each end, and
// 0xFFFFFFFF is the largest DWORD; all of them give 225.
TEST_F(SealControlTest, SizeSettingsOutsideTenToFourHundredFiftyFallBackTo225) {
  const SizeCase cases[] = {{std::nullopt, 225}, {9, 225},   {10, 10},
                            {450, 450},          {451, 225}, {0xFFFFFFFFu, 225}};
  for (const SizeCase& c : cases) {
    test::TestPlatform fresh; // a registry of its own for each case
    // The fresh platform gets its own COM runtime, since the fixture constructor filled one in
    // only on test_'s platform.
    fresh.platform().com = platform::MakeComRuntime();
    if (c.setting) {
      platform::WriteDwordValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "FormWidth",
                                *c.setting);
    }
    EXPECT_EQ(control::ReadFormPixels("FormWidth"), c.pixels)
        << "setting " << (c.setting ? std::to_string(*c.setting) : "missing");
  }
}

// Pixels become HIMETRIC as pixels times 2540 over the dpi, rounded to nearest. At 96 dpi, 376
// gives 955040 / 96 = 9948.3, so 9948, and 100 gives 254000 / 96 = 2645.8, so 2646.
TEST_F(SealControlTest, ExtentIsHimetricAtTheScreenResolution) {
  auto control = MakeControl();
  SIZEL extent{};
  ASSERT_EQ(control->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5953); // 225 pixels at 96 dpi
  EXPECT_EQ(extent.cy, 5953);

  SetFormSize(376, 100);
  auto sized = MakeControl();
  ASSERT_EQ(sized->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 9948);
  EXPECT_EQ(extent.cy, 2646);

  // Only the horizontal dpi changes, and the width setting of 376 is still in the registry. So cx
  // becomes (955040 + 60) / 120 = 7959, and cy is not checked.
  test_.platform().screen_dpi_x = 120;
  auto wide = MakeControl();
  ASSERT_EQ(wide->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, (376 * 2540 + 60) / 120);
}

// A new control has a default entity, no entity text, and neither the busy nor the hand_off flag
// set.
TEST_F(SealControlTest, NewControlStartsWithTheDefaultEntityAndNoText) {
  auto control = MakeControl();
  EXPECT_EQ(control->Entity(), entity::SealEntity{});
  EXPECT_TRUE(control->EntityText().empty());
  EXPECT_FALSE(control->Flags().busy);
  EXPECT_FALSE(control->Flags().hand_off);
}

// put and get pass the text through unchanged, including text that is not a valid entity. Parsing
// waits for a draw.
TEST_F(SealControlTest, EntityTextPutAndGetReturnTheSameTextBeforeAnyDrawing) {
  auto control = MakeControl();
  const std::u16string text = u"任意的文本, not parsed here\r\n--END--\r\n";
  Bstr in(text);
  ASSERT_EQ(control->put_VEQSealEntity(in.Get()), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(control->get_VEQSealEntity(&out), S_OK);
  EXPECT_EQ(com::BstrView(out), text);
  SysFreeString(out);
  // Nothing was parsed or marked changed.
  EXPECT_EQ(control->Entity(), entity::SealEntity{});
  EXPECT_FALSE(control->IsModified());
}

// The first draw finds no text and writes the text of a default entity. The comparison is made
// after converting that wide text to ANSI.
TEST_F(SealControlTest, FirstDrawWritesTheDefaultTextAndLaterDrawsParseIt) {
  auto control = MakeControl();
  control->OnDraw(nullptr, RECT{0, 0, 225, 225});
  EXPECT_EQ(text::WideToAnsi(control->EntityText()), entity::WriteEntityText(entity::SealEntity{}));

  entity::SealEntity sealed;
  sealed.UserName = text::Utf8ToAnsi("张三");
  sealed.SealTime = 1173103689;
  Bstr text(text::AnsiToWide(entity::WriteEntityText(sealed)));
  control->put_VEQSealEntity(text.Get());
  control->OnDraw(nullptr, RECT{0, 0, 225, 225});
  EXPECT_EQ(control->Entity().UserName, sealed.UserName);
  // The SealTime written in the text shows up as the PrevSealTime of the entity the control
  // parsed.
  EXPECT_EQ(control->Entity().PrevSealTime, 1173103689);
}

// With busy set, OnDraw returns before writing any text. The trace holds nothing but the call
// itself.
TEST_F(SealControlTest, DrawingDuringASealingDoesNothing) {
  auto control = MakeControl();
  control->SetFlag(&control::ControlFlags::busy, true);
  control->OnDraw(nullptr, RECT{0, 0, 225, 225});
  EXPECT_TRUE(control->EntityText().empty());
  EXPECT_EQ(control->Trace(), "OnDraw");
}

// One control is saved through a property bag and through a stream, and fresh controls must load
// the same extent and text back from each.
TEST_F(SealControlTest, PropertyBagAndStreamPersistenceRoundTrip) {
  auto control = MakeControl();
  SIZEL size{4000, 3000};
  control->SetExtent(DVASPECT_CONTENT, &size);
  const std::u16string text = u"VEQESealEntityBeging - Kelvadorin -2004\r\n--END--\r\n签章";
  Bstr in(text);
  control->put_VEQSealEntity(in.Get());

  auto bag = com::MakeObject<com::PropertyBag>();
  ASSERT_EQ(control->Save(bag.Get(), TRUE, TRUE), S_OK);
  // The bag holds exactly three properties, in this order: the two extent values, then the entity
  // text.
  ASSERT_EQ(bag->Properties().size(), 3u);
  EXPECT_EQ(bag->Properties()[0].name, u"_cx");
  EXPECT_EQ(bag->Properties()[1].name, u"_cy");
  EXPECT_EQ(bag->Properties()[2].name, u"VEQSealEntity");

  auto loaded = MakeControl();
  ASSERT_EQ(loaded->Load(bag.Get(), nullptr), S_OK);
  EXPECT_EQ(loaded->ExtentHimetric().cx, 4000);
  EXPECT_EQ(loaded->ExtentHimetric().cy, 3000);
  EXPECT_EQ(loaded->EntityText(), text);

  auto stream = com::MakeObject<com::MemoryStream>();
  ASSERT_EQ(control->Save(static_cast<IStream*>(stream.Get()), TRUE), S_OK);
  LARGE_INTEGER start{0};
  // Save leaves the stream positioned after what it wrote, so the stream is rewound before Load
  // reads from it.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  auto from_stream = MakeControl();
  ASSERT_EQ(from_stream->Load(static_cast<IStream*>(stream.Get())), S_OK);
  EXPECT_EQ(from_stream->EntityText(), text);
  EXPECT_EQ(from_stream->ExtentHimetric().cx, 4000);

  // A damaged stream is refused and changes nothing.
  auto damaged = com::MakeObject<com::MemoryStream>(stream->Bytes().substr(0, 13));
  auto untouched = MakeControl();
  EXPECT_TRUE(FAILED(untouched->Load(static_cast<IStream*>(damaged.Get()))));
  EXPECT_TRUE(untouched->EntityText().empty());
}

TEST_F(SealControlTest, AutomationByDispatchIdMatchesTheVtable) {
  auto control = MakeControl();
  ComPtr<IDispatch> dispatch = control.As<IDispatch>();
  ASSERT_TRUE(dispatch);

  ASSERT_EQ(com::DispatchPut(dispatch.Get(), control::DISPID_VEQ_SEALENTITY, Variant(u"abc")),
            S_OK);
  Variant value;
  ASSERT_EQ(com::DispatchGet(dispatch.Get(), control::DISPID_VEQ_SEALENTITY, &value), S_OK);
  EXPECT_EQ(value.AsWide(), u"abc");

  // caught starts at -1, so reading 0 back proves the call wrote it. CATCHME reports the hand_off
  // flag as 0 or 1.
  LONG caught = -1;
  ASSERT_EQ(
      com::DispatchCall(dispatch.Get(), control::DISPID_VEQ_CATCHME, {Variant::ByRef(&caught)}),
      S_OK);
  EXPECT_EQ(caught, 0);
  control->SetFlag(&control::ControlFlags::hand_off, true);
  ASSERT_EQ(
      com::DispatchCall(dispatch.Get(), control::DISPID_VEQ_CATCHME, {Variant::ByRef(&caught)}),
      S_OK);
  EXPECT_EQ(caught, 1);

  DISPID id = 0;
  EXPECT_EQ(com::DispatchIdOf(dispatch.Get(), u"verifyme", &id), S_OK);
  EXPECT_EQ(id, control::DISPID_VEQ_VERIFYME);
  // Name lookup finds "verifyme" but rejects an unknown name. Dispatch id 77 is not a member, and
  // REFRESH refuses an extra argument.
  EXPECT_EQ(com::DispatchIdOf(dispatch.Get(), u"Nothing", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(com::DispatchCall(dispatch.Get(), 77), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(com::DispatchCall(dispatch.Get(), control::DISPID_VEQ_REFRESH, {Variant(1)}),
            DISP_E_BADPARAMCOUNT);

  // Methods that always report success do so on a fresh control too.
  for (DISPID method :
       {control::DISPID_VEQ_ACTIVATE, control::DISPID_VEQ_DEACTIVATE, control::DISPID_VEQ_REFRESH,
        control::DISPID_VEQ_SEALME, control::DISPID_VEQ_CONVERTME}) {
    EXPECT_EQ(com::DispatchCall(dispatch.Get(), method), S_OK) << method;
  }
  // fail starts at 7, so reading 0 shows that VERIFYME wrote its out value on a fresh control.
  LONG fail = 7;
  EXPECT_EQ(
      com::DispatchCall(dispatch.Get(), control::DISPID_VEQ_VERIFYME, {Variant::ByRef(&fail)}),
      S_OK);
  EXPECT_EQ(fail, 0);
}

TEST_F(SealControlTest, WindowTakesTheContainerTitleAndServesItsMessages) {
  platform::WindowManager& windows = *platform::Current().windows;
  HWND document = MakeDocumentWindow(text::Utf8ToAnsi("合同.docx - Microsoft Word"));
  auto control = MakeControl();
  RECT place{10, 20, 235, 245};
  // In-place activation creates the control's window inside the given rectangle, whose left and
  // top are 10 and 20.
  ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, document, &place), S_OK);
  HWND window = control->Window();
  ASSERT_TRUE(window);
  EXPECT_EQ(control->ContainerTitle(), text::Utf8ToAnsi("合同.docx - Microsoft Word"));
  EXPECT_TRUE(control->HostedByWordProcessor());
  // A control without a seal shows the unsealed notice in its tooltip.
  EXPECT_NE(control->TooltipText().find(text::Utf8ToAnsi("未签章。")), std::string::npos);

  // The erase is reported done without painting.
  EXPECT_EQ(windows.SendMessage(window, WM_ERASEBKGND, 0, 0), 1);

  // Cursors: normal, move mode, arrow while the menu is open.
  windows.SendMessage(window, WM_SETCURSOR, 0, 0);
  EXPECT_EQ(windows.CursorId(windows.GetCursor()), control::IDC_SEAL_NORMAL);
  control->SetFlag(&control::ControlFlags::move_mode, true);
  windows.SendMessage(window, WM_SETCURSOR, 0, 0);
  EXPECT_EQ(windows.CursorId(windows.GetCursor()), control::IDC_SEAL_MOVE);
  control->SetFlag(&control::ControlFlags::menu_open, true);
  windows.SendMessage(window, WM_SETCURSOR, 0, 0);
  EXPECT_EQ(windows.CursorId(windows.GetCursor()), IDC_ARROW);
  control->SetFlag(&control::ControlFlags::menu_open, false);

  // In move mode a click starts the system drag (once) instead of sealing; the drop moves
  // the window and the control learns of it through WM_MOVE.
  auto& driver = static_cast<platform::ScriptedDriver&>(*platform::Current().driver);
  // The scripted drag moves the window by (10, -4). From the placement at (10, 20) this gives (20,
  // 16), as checked below.
  driver.ExpectDrag(10, -4);
  windows.SendMessage(window, WM_LBUTTONDOWN, 0, 0);
  // move_mode is cleared as soon as the click is handled, so a second click would not start
  // another drag.
  EXPECT_FALSE(control->Flags().move_mode);
  // Pumping delivers the WM_MOVE the drop posted. AllAnswered then confirms the one scripted drag
  // was used up.
  windows.PumpMessages();
  EXPECT_TRUE(driver.AllAnswered());
  RECT moved{};
  windows.GetWindowRect(window, &moved);
  EXPECT_EQ(moved.left, 20);
  EXPECT_EQ(moved.top, 16);
  EXPECT_EQ(control->DragOrigin().left, 0); // cleared once the move was handled

  // Destroying the window releases what it held.
  control->InPlaceDeactivate();
  // The window is gone, not just hidden.
  EXPECT_FALSE(windows.IsWindow(window));
  EXPECT_EQ(control->Window(), nullptr);
}

TEST_F(SealControlTest, WordProcessorEventMessagesRepaintByTheirRules) {
  platform::WindowManager& windows = *platform::Current().windows;
  HWND document = MakeDocumentWindow("Doc - Microsoft Word");
  auto control = MakeControl();
  RECT place{0, 0, 100, 100};
  control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, document, &place);
  HWND window = control->Window();
  // Pumping here flushes the messages left over from activation, so they cannot mark the window
  // dirty during the cases.
  windows.PumpMessages();

  struct Case {
    UINT message;
    LONG view_no_client;
    bool repaints;
  };
  // Per the table, 3032 and 3036 repaint even with ViewNoClient 1. 3034 repaints only at 0, 3035
  // and 3038 repaint at 0, and 3037 does not repaint at 1. The remaining messages do not repaint
  // even at 0.
  const Case cases[] = {
      {3032, 1, true},  {3036, 1, true},  {3034, 1, false}, {3034, 0, true},  {3035, 0, true},
      {3037, 1, false}, {3038, 0, true},  {3026, 0, false}, {3027, 0, false}, {3028, 0, false},
      {3030, 0, false}, {3031, 0, false}, {3033, 0, false},
  };
  for (const Case& c : cases) {
    SetViewNoClient(*control, c.view_no_client);
    // Clearing the update region first means any region found afterwards comes from this message
    // alone.
    windows.ValidateRect(window, nullptr);
    windows.SendMessage(window, c.message, 0, 0);
    RECT update{};
    EXPECT_EQ(windows.GetUpdateRect(window, &update, FALSE) != FALSE, c.repaints)
        << "message " << c.message << " ViewNoClient " << c.view_no_client;
  }

  // The five-second timer repaints only a transparently copied seal.
  for (LONG view_no_client : {0, 1}) {
    SetViewNoClient(*control, view_no_client);
    windows.ValidateRect(window, nullptr);
    windows.SendMessage(window, WM_TIMER, control::kRefreshTimerId, 0);
    RECT update{};
    EXPECT_EQ(windows.GetUpdateRect(window, &update, FALSE) != FALSE, view_no_client == 0);
  }
  control->InPlaceDeactivate();
}

// Only files whose names appear in the entity are deleted, and only from the temporary folder.
TEST_F(SealControlTest, ReleasePicturesDeletesOnlyTheNamedTemporaryFiles) {
  platform::FileSystem& files = *platform::Current().files;
  const std::string folder = files.TempDirectory();
  auto control = MakeControl();
  entity::SealEntity entity;
  entity.SealImageName = "1173103689.DAT";
  entity.CertName = "1173103689.CER";
  entity.SignDataName = "../outside.DAV"; // a crafted name never leaves the folder
  control->SetEntity(entity);
  files.WriteAll(folder + "1173103689.DAT", "x");
  files.WriteAll(folder + "1173103689.CER", "x");
  // This file is in the same folder and shares the number, but it is not named in the entity.
  files.WriteAll(folder + "1173103689.WM1", "x");
  files.WriteAll(test_.path("outside.DAV"), "x");
  // Slot 0 holds a picture so the test can check that ReleasePictures empties it.
  control->KeepPicture(0, std::make_shared<int>(1));

  control->ReleasePictures();
  EXPECT_FALSE(control->Picture(0));
  EXPECT_FALSE(files.Exists(folder + "1173103689.DAT"));
  EXPECT_FALSE(files.Exists(folder + "1173103689.CER"));
  EXPECT_TRUE(files.Exists(folder + "1173103689.WM1")); // its name is not in the entity
  // The file the crafted relative name points at is left in place outside the folder.
  EXPECT_TRUE(files.Exists(test_.path("outside.DAV")));
}

} // namespace
} // namespace veq
