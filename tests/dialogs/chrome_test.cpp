// The dialogs' chrome: bitmap buttons with their hover face, the banner picture from the
// installation folder, the about box and the progress window.
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_painter.h"
#include "src/control/control_settings.h"
#include "src/dialogs/about_dialog.h"
#include "src/dialogs/bitmap_button.h"
#include "src/dialogs/picture_control.h"
#include "src/dialogs/progress_window.h"
#include "src/dialogs/wait_window.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;

class ChromeTest : public ::testing::Test {
protected:
  platform::WindowManager& wm() { return *test.platform().windows; }
  SD& driver() { return test.driver(); }
  test::TestPlatform test;
};

TEST_F(ChromeTest, ABitmapButtonIsHotWhileTheMouseIsOverIt) {
  platform::Dialog dialog(*resources::LoadDialogTemplate(resources::IDD_PASSWORD));
  ASSERT_TRUE(dialog.Create(nullptr));
  BitmapButton ok;
  // Attached with both the normal and the hover bitmap.
  ASSERT_TRUE(ok.Attach(dialog.Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT));
  // Attaching must fail for an id that names no control in this dialog.
  EXPECT_FALSE(ok.Attach(dialog.Window(), 4242, resources::IDB_OK));
  HWND button = dialog.GetDlgItem(IDOK);
  // Before any mouse movement the normal face is used.
  EXPECT_EQ(ok.FaceBitmap(), resources::IDB_OK);

  wm().SendMessage(button, WM_MOUSEMOVE, 0, MakePointLParam(5, 5));
  EXPECT_TRUE(ok.Hot());
  EXPECT_EQ(ok.FaceBitmap(), resources::IDB_OK_HOT);
  EXPECT_EQ(wm().GetCapture(), button); // so that leaving is seen
  // A second move inside the button leaves it hot, so repeated moves do not toggle the state.
  wm().SendMessage(button, WM_MOUSEMOVE, 0, MakePointLParam(5, 5));
  EXPECT_TRUE(ok.Hot());
  // A point left of the client area counts as leaving: the hot state ends and capture is released.
  wm().SendMessage(button, WM_MOUSEMOVE, 0, MakePointLParam(-3, 5));
  EXPECT_FALSE(ok.Hot());
  EXPECT_EQ(wm().GetCapture(), nullptr);

  // The button's own handler still runs under ours: a click reaches the dialog.
  bool clicked = false;
  // The dialog is subclassed over its current handler. The lambda forwards every message to the
  // handler SubclassWindow returned, so the dialog behaves as before while clicks are observed.
  platform::MessageHandler dialog_handler = wm().SubclassWindow(
      dialog.Window(), [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED)
          clicked = true;
        return dialog_handler(hwnd, message, wParam, lParam);
      });
  // BM_CLICK makes the button send WM_COMMAND with BN_CLICKED to its parent, through the button's
  // own handler below the hover one.
  wm().SendMessage(button, BM_CLICK, 0, 0);
  EXPECT_TRUE(clicked);
  dialog.DestroyWindow();
}

TEST_F(ChromeTest, ABitmapButtonDrawsItsFaceAndText) {
  platform::Dialog dialog(*resources::LoadDialogTemplate(resources::IDD_PASSWORD));
  ASSERT_TRUE(dialog.Create(nullptr));
  BitmapButton ok;
  ok.Attach(dialog.Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
  HWND button = dialog.GetDlgItem(IDOK);
  RECT rect{};
  wm().GetClientRect(button, &rect);
  // Renders the button through WM_PRINTCLIENT into a memory bitmap the size of its client area.
  // The message must return 1, and the pixels are copied out afterwards.
  auto draw = [&](platform::Image* image) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rect.right, rect.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(wm().SendMessage(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0), 1);
    SelectObject(dc, old);
    DeleteDC(dc);
    test.platform().gdi->CopyBitmapPixels(bitmap, image);
    DeleteObject(bitmap);
  };
  platform::Image normal, hot;
  draw(&normal);
  // Hovering between the two draws makes the second one use the hot face, which must differ from
  // the normal one.
  wm().SendMessage(button, WM_MOUSEMOVE, 0, MakePointLParam(5, 5));
  draw(&hot);
  EXPECT_NE(normal.pixels, hot.pixels);
  int dark = 0; // the text "确定"
  for (std::uint32_t pixel : normal.pixels)
    dark += (pixel & 0xFFFFFF) < 0x404040;
  EXPECT_GT(dark, 10);
  dialog.DestroyWindow();
}

TEST_F(ChromeTest, TheAboutBoxShowsTheSitesBannerAndClosesOnAClick) {
  // Without an installation folder there is no banner.
  driver().ExpectDialog(201, {SD::Press(resources::IDC_BANNER)});
  ShowAbout(nullptr);
  EXPECT_TRUE(driver().AllAnswered());

  // A site's banner file in the installation folder.
  std::string folder = test.path("install");
  platform::FileSystem& files = *test.platform().files;
  ASSERT_TRUE(files.CreateDirectories(folder + "/图片"));
  // The file holds PNG bytes under the .gif name the about box looks for. The test expects the
  // picture shown all the same.
  HBITMAP art = resources::LoadBitmapStretched(resources::IDB_SAMPLE_SEAL, 0, 0);
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(test.platform().gdi->EncodePng(art, &png));
  DeleteObject(art);
  ASSERT_TRUE(
      files.WriteAll(folder + "/图片/IMAGE_ABOUTDLG.gif", std::string(png.begin(), png.end())));
  platform::WriteStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "InstallPath",
                             text::Utf8ToAnsi(folder));
  // InstallPath returns the ANSI form, so it is converted back before comparing with the UTF-8
  // folder.
  EXPECT_EQ(text::AnsiToUtf8(InstallPath()), folder);

  // Keeps the request and a painting of the about box, then clicks the banner to close it.
  struct Looking : SD {
    platform::DialogRequest request;
    std::vector<std::uint8_t> png;
    std::vector<platform::DialogAction> AnswerDialog(const platform::DialogRequest& seen) override {
      request = seen;
      platform::PaintWindowPng(seen.window, &png);
      return {SD::Press(resources::IDC_BANNER)};
    }
  };
  auto looking = std::make_unique<Looking>();
  Looking& seen = *looking;
  test.platform().driver = std::move(looking);
  ShowAbout(nullptr);
  // Exactly one control is reported: a picture whose text is the site file's name.
  ASSERT_EQ(seen.request.controls.size(), 1u);
  EXPECT_EQ(seen.request.controls[0].kind, "picture");
  EXPECT_EQ(seen.request.controls[0].text, "IMAGE_ABOUTDLG.gif");
  platform::Image picture;
  ASSERT_TRUE(platform::DecodeImage(seen.png, &picture, nullptr, nullptr));
  int red = 0; // the sample seal drawn as the banner
  for (std::uint32_t pixel : picture.pixels)
    red += (pixel & 0xFFFFFF) == 0xDC1E1E;
  EXPECT_GT(red, 100);
}

TEST_F(ChromeTest, TheProgressWindowIsAWindowWithItsTextAndBar) {
  ProgressWindow progress;
  // No window exists until the first Show.
  EXPECT_EQ(progress.Window(), nullptr);
  progress.Show(text::Utf8ToAnsi("正在分析文件"));
  HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(wm().IsWindowVisible(window));
  // The text and the bar are child controls found by their fixed ids.
  HWND text = wm().GetDlgItem(window, ProgressWindow::kTextId);
  HWND bar = wm().GetDlgItem(window, ProgressWindow::kBarId);
  char shown[64] = {};
  wm().GetWindowText(text, shown, sizeof shown);
  EXPECT_EQ(text::AnsiToUtf8(shown), "正在分析文件");
  // The position set here is read back from the bar with PBM_GETPOS.
  progress.SetPosition(40);
  EXPECT_EQ(wm().SendMessage(bar, PBM_GETPOS, 0, 0), 40);
  progress.Show("again");
  EXPECT_EQ(progress.Window(), window); // the first window and text stay
  wm().GetWindowText(text, shown, sizeof shown);
  EXPECT_EQ(text::AnsiToUtf8(shown), "正在分析文件");
  // Hide only makes the window invisible; Destroy then removes it.
  progress.Hide();
  EXPECT_FALSE(wm().IsWindowVisible(window));
  progress.Destroy();
  EXPECT_FALSE(wm().IsWindow(window));
}

TEST_F(ChromeTest, TheWaitWindowCoversTheScreenWithItsPicture) {
  // An 800 x 600 screen, so covering it means a window rect of exactly (0, 0, 800, 600).
  wm().SetScreenSize(800, 600);
  HWND owner = wm().CreateWindowEx(0, "Owner", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                   nullptr, platform::MessageHandler{});
  HWND window = nullptr;
  {
    WaitWindow wait;
    ASSERT_TRUE(wait.Show(owner));
    window = wait.Window();
    EXPECT_TRUE(wait.HasPicture());
    RECT rect{};
    wm().GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 600);
    // A window without a caption can cover the whole screen, with no title bar.
    EXPECT_EQ(wm().GetWindowLongPtr(window, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_TRUE(wm().IsWindowVisible(window));
    // TRUE from WM_ERASEBKGND means the window handles its own background.
    EXPECT_EQ(wm().SendMessage(window, WM_ERASEBKGND, 0, 0), TRUE);
    std::vector<std::uint8_t> png;
    EXPECT_TRUE(platform::PaintWindowPng(window, &png));
  }
  EXPECT_FALSE(wm().IsWindow(window)); // gone with the object
}

// A 1 x 1 GIF of two frames, red then blue, the first shown 2/100 s and the second 20/100 s.
std::vector<std::uint8_t> TwoFrameGif() {
  return {'G',  'I',  'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0,             // screen, 2 colours
          0xFF, 0,    0,   0,   0,   0xFF,                                     // red, blue
          0x21, 0xF9, 4,   0,   2,   0,    0, 0,                               // 2/100 s
          0x2C, 0,    0,   0,   0,   1,    0, 1, 0, 0, 2,    2, 0x44, 0x01, 0, // pixel 0
          0x21, 0xF9, 4,   0,   20,  0,    0, 0,                               // 20/100 s
          0x2C, 0,    0,   0,   0,   1,    0, 1, 0, 0, 2,    2, 0x4C, 0x01, 0, // pixel 1
          0x3B};
}

TEST_F(ChromeTest, AnAnimatedPictureRunsItsFramesUntilItsWindowGoes) {
  struct Case {
    int delay_centiseconds, milliseconds;
  };
  // Delays below 5 centiseconds, including 0, give 100 ms; from 5 up, each centisecond is 10 ms,
  // so 5 gives 50 and 20 gives 200.
  for (Case c : {Case{0, 100}, Case{4, 100}, Case{5, 50}, Case{20, 200}})
    EXPECT_EQ(PictureControl::FrameDelayMs(c.delay_centiseconds), c.milliseconds);

  platform::Dialog dialog(*resources::LoadDialogTemplate(resources::IDD_ABOUT));
  ASSERT_TRUE(dialog.Create(nullptr));
  PictureControl banner;
  ASSERT_TRUE(banner.Attach(dialog.Window(), resources::IDC_BANNER));
  std::vector<std::uint8_t> gif = TwoFrameGif();
  // Two frames, so showing this GIF starts the animation.
  ASSERT_TRUE(banner.Show(gif, "IMAGE_ABOUTDLG.gif"));
  EXPECT_EQ(banner.FrameCount(), 2u);
  EXPECT_TRUE(banner.Animating());
  std::vector<std::uint8_t> png;
  EXPECT_TRUE(platform::PaintWindowPng(dialog.Window(), &png)); // drawn while it runs

  // A still picture stops the animation; an animated one starts it again.
  HBITMAP art = resources::LoadBitmapStretched(resources::IDB_WAIT, 0, 0);
  std::vector<std::uint8_t> still;
  test.platform().gdi->EncodePng(art, &still);
  DeleteObject(art);
  // Showing a still PNG over a running animation must stop it.
  ASSERT_TRUE(banner.Show(still, "still.png"));
  EXPECT_FALSE(banner.Animating());
  ASSERT_TRUE(banner.Show(gif, "IMAGE_ABOUTDLG.gif"));
  EXPECT_TRUE(banner.Animating());

  dialog.DestroyWindow(); // the stop event ends the thread
  // Destroying the dialog alone ends the animation; no explicit stop call is made.
  EXPECT_FALSE(banner.Animating());
}

} // namespace
} // namespace veq::dialogs
