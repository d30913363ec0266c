// Our own pictures: the banners and the hint picture as GIFs the picture loader reads, the GIF
// writer under them, and the rule that shows a site's picture, ours, or none.
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_painter.h"
#include "platform/ui/window_manager.h"
#include "src/control/control_settings.h"
#include "src/dialogs/dialog_viewer.h"
#include "src/dialogs/picture_control.h"
#include "src/resources/banners.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/gif_writer.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <map>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;
using resources::GifFrame;

// Compared only with pixels whose top byte has been cleared, so it is written with no alpha byte.
constexpr std::uint32_t kSealRed = 0xDC1E1E;

class BannerTest : public ::testing::Test {
protected:
  platform::Gdi& gdi() { return *test.platform().gdi; }

  // The frames of a GIF as the picture control gets them, each as pixels.
  std::vector<platform::Image> Frames(const std::vector<std::uint8_t>& gif,
                                      std::vector<int>* delays = nullptr) {
    // Every frame the loader yields is drawn whole into a 32-bit DIB of the picture's own size and
    // copied out as pixels. When asked, delays are appended in the same order, so delays[i]
    // belongs to images[i].
    std::vector<platform::PictureFrame> frames;
    // EXPECT rather than ASSERT: a failed load leaves the list empty, which the callers check.
    EXPECT_EQ(gdi().LoadPictureFrames(gif, &frames), S_OK);
    std::vector<platform::Image> images;
    for (const platform::PictureFrame& frame : frames) {
      platform::Picture& picture = *frame.picture;
      std::uint32_t* bits = nullptr;
      HBITMAP bitmap = gdi().CreateDIBSection32(picture.PixelWidth(), picture.PixelHeight(), &bits);
      HDC dc = gdi().CreateCompatibleDC(nullptr);
      // The previous object is kept so the bitmap can be selected out before the DC is deleted and
      // the bitmap freed.
      HGDIOBJ old = gdi().SelectObject(dc, bitmap);
      picture.RenderWhole(dc, 0, 0, picture.PixelWidth(), picture.PixelHeight());
      gdi().SelectObject(dc, old);
      gdi().DeleteDC(dc);
      platform::Image image;
      gdi().CopyBitmapPixels(bitmap, &image);
      gdi().DeleteObject(bitmap);
      // Clearing the top byte lets whole pixel vectors compare equal by colour alone, whatever the
      // renderer leaves there.
      for (std::uint32_t& pixel : image.pixels)
        pixel &= 0xFFFFFF;
      images.push_back(std::move(image));
      if (delays)
        delays->push_back(frame.delay_centiseconds);
    }
    return images;
  }

  static int Count(const platform::Image& image, std::uint32_t colour) {
    int count = 0;
    for (std::uint32_t pixel : image.pixels)
      count += (pixel & 0xFFFFFF) == colour;
    return count;
  }
  // Pixels dark enough to be the banner's words.
  static int Dark(const platform::Image& image) {
    int count = 0;
    for (std::uint32_t pixel : image.pixels)
      count += ((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x70;
    return count;
  }

  void NameInstallFolder(const std::string& folder) {
    // Creates the picture subfolder and stores the folder as InstallPath, in the ANSI code page
    // the registry value is read in.
    ASSERT_TRUE(test.platform().files->CreateDirectories(folder + "/图片"));
    ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(),
                                         "InstallPath", text::Utf8ToAnsi(folder)),
              ERROR_SUCCESS);
  }

  test::TestPlatform test;
};

// The control `id` anywhere under `window` (a sheet's pages are windows of their own).
HWND FindControl(HWND window, int id) {
  // Depth-first walk over child windows. A matching id counts only if the window is visible, so a
  // hidden control with the same id is passed over and the search continues below it.
  platform::WindowManager& windows = *platform::Current().windows;
  for (HWND child = windows.GetWindow(window, GW_CHILD); child;
       child = windows.GetWindow(child, GW_HWNDNEXT)) {
    if (windows.GetDlgCtrlID(child) == id && windows.IsWindowVisible(child))
      return child;
    if (HWND inner = FindControl(child, id))
      return inner;
  }
  return nullptr;
}

// The size in pixels of a template's control; a dialog without it gets a banner 40 units high
// across its width.
std::pair<int, int> ControlPixels(int dialog_id, int control_id) {
  // Starts from the fallback of 40 dialog units high across the dialog's width. If several items
  // carry the id, the last one's size wins. The size is then mapped from dialog units to pixels.
  const auto dialog = resources::LoadDialogTemplate(dialog_id);
  RECT units{0, 0, dialog->cx, 40};
  for (const platform::DialogItemTemplate& item : dialog->items)
    if (item.id == control_id)
      units = RECT{0, 0, item.cx, item.cy};
  const RECT pixels = platform::MapDialogRect(units);
  return {pixels.right, pixels.bottom};
}

TEST_F(BannerTest, EveryPictureIsAGifAsLargeAsItsControl) {
  using namespace resources;
  struct Case {
    int id;
    int dialog;
    int control;
    bool animated;
  };
  // Resource ids 248 to 260, each with the dialog and control it fills. IDD_USER_INFO_PAGE appears
  // twice, once for its hint picture and once for its banner.
  const Case cases[] = {
      {248, IDD_PASSWORD, IDC_BANNER, false},
      {249, IDD_SEAL_CHOICE, IDC_BANNER, false},
      {250, IDD_FINGERPRINT, IDC_BANNER, false},
      {251, IDD_ABOUT, IDC_BANNER, true},
      {252, IDD_SEAL_INFO, IDC_BANNER, false},
      {253, IDD_USER_INFO_PAGE, IDC_HINT_PICTURE, false},
      {254, IDD_SEAL_SETTINGS, IDC_BANNER, true},
      {255, IDD_LOCAL_SEAL, IDC_BANNER, true},
      {256, IDD_KEY_FILE, IDC_BANNER, false},
      {257, IDD_PRINT_CONTROL_PAGE, IDC_BANNER, false},
      {258, IDD_BINDING_PAGE, IDC_BANNER, false},
      {259, IDD_DISPLAY_PAGE, IDC_BANNER, false},
      {260, IDD_USER_INFO_PAGE, IDC_BANNER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<std::uint8_t> gif = LoadPictureResource(c.id);
    // More than six bytes, so the six-byte signature compared below lies within the data.
    ASSERT_GT(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif, LoadPictureResource(c.id)) << "the same bytes every time";
    std::vector<int> delays;
    const std::vector<platform::Image> frames = Frames(gif, &delays);
    ASSERT_FALSE(frames.empty());
    // Only the first frame's size is compared with the control's pixel size.
    const auto [width, height] = ControlPixels(c.dialog, c.control);
    EXPECT_EQ(frames[0].width, width);
    EXPECT_EQ(frames[0].height, height);
    // A picture counts as animated exactly when it decodes to more than one frame.
    EXPECT_EQ(frames.size() > 1, c.animated);
    if (c.animated) {
      EXPECT_EQ(delays[0], kBannerRestCentiseconds);
      // Each later frame must differ from the one before it and last at least 5 centiseconds, the
      // point below which the picture control uses its default delay.
      for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_NE(frames[i].pixels, frames[i - 1].pixels) << "frame " << i;
        EXPECT_GE(delays[i], 5) << "frame " << i;
      }
    }
    // The hint picture gets its own colour checks; continue skips the banner's red-and-dark
    // checks, which it would not pass.
    if (c.id == IDR_HINT_PICTURE) {
      EXPECT_GT(Count(frames[0], 0xFFFFFF), 5); // the white "i" on its blue disc
      EXPECT_GT(Count(frames[0], 0x2860B4), 60);
      continue;
    }
    // Every frame of a banner is checked, not just the first, so no animation step may drop the
    // seal or the words.
    for (const platform::Image& frame : frames) {
      EXPECT_GT(Count(frame, kSealRed), 300) << "the seal and the red rule";
      EXPECT_GT(Dark(frame), 80) << "the product's name";
    }
  }
  // The ids just below and just above the range must load nothing.
  EXPECT_TRUE(LoadPictureResource(247).empty());
  EXPECT_TRUE(LoadPictureResource(261).empty());
}

TEST_F(BannerTest, GifsReadBackExactlyAcrossFramesAndCodeTableResets) {
  // 256 colours in a scramble long enough for the code table to fill and start again.
  const int w = 211, h = 157;
  // A fixed seed makes the scramble the same on every run. Bits 16 to 23 of the state give a
  // palette index from 0 to 255.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xFF;
  };
  GifFrame first{std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h), 20};
  for (std::uint32_t& pixel : first.pixels) {
    const std::uint32_t index = next();
    // All three bytes come from the index, and the middle byte is 255 minus the index. Different
    // indices therefore give different colours, at most 256 in all.
    pixel = (index << 16) | ((255 - index) << 8) | (index * 7 & 0xFF);
  }
  // The second frame changes a small box only; the third nothing at all.
  GifFrame second = first;
  // Paints a box 31 pixels wide and 12 high, starting at (100, 40), with the first pixel's colour.
  for (int y = 40; y < 52; ++y)
    for (int x = 100; x < 131; ++x)
      second.pixels[static_cast<std::size_t>(y) * w + x] = first.pixels[0];
  second.delay_centiseconds = 7;
  GifFrame third = second;
  third.delay_centiseconds = 9;

  std::vector<int> delays;
  // All three frames go into one GIF and are decoded back. The pixels must match exactly, so with
  // exactly 256 colours nothing may be merged or lost.
  const auto frames = Frames(resources::WriteGif(w, h, {first, second, third}), &delays);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].pixels, first.pixels);
  EXPECT_EQ(frames[1].pixels, second.pixels);
  EXPECT_EQ(frames[2].pixels, third.pixels);
  EXPECT_EQ(delays, (std::vector<int>{20, 7, 9}));

  // A one-colour and a two-colour picture still make valid code streams.
  for (const std::vector<std::uint32_t>& pixels :
       {std::vector<std::uint32_t>(9, 0x123456),
        std::vector<std::uint32_t>{1, 2, 1, 2, 1, 2, 2, 2, 1}}) {
    // Each tiny 3 x 3 picture goes through as a single frame with no delay.
    const auto tiny = Frames(resources::WriteGif(3, 3, {{pixels, 0}}));
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].pixels, pixels);
  }

  // No frames at all gives empty output.
  EXPECT_TRUE(resources::WriteGif(3, 3, {}).empty());
  // A frame of 8 pixels for a 3 x 3 picture, which needs 9, also gives empty output.
  EXPECT_TRUE(resources::WriteGif(3, 3, {{std::vector<std::uint32_t>(8), 0}}).empty());
}

TEST_F(BannerTest, MoreThan256ColoursKeepTheCommonOnesAndShowTheRestNearby) {
  // 256 colours fill most of the picture; 44 rare ones lie close to one of them.
  const int w = 30, h = 30;
  // 900 pixels in all.
  GifFrame frame{std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h), 0};
  // Grey level i mod 256: 900 = 3 x 256 + 132, so levels 0 to 131 appear four times and the rest
  // three times.
  for (std::size_t i = 0; i < frame.pixels.size(); ++i)
    frame.pixels[i] = static_cast<std::uint32_t>((i % 256) * 0x010101);
  // 20i mod 256 repeats only every 64 steps, so the 44 overwritten pixels (every 20th, up to index
  // 860) get 44 distinct colours, each one above a common grey in its lowest byte. Every grey
  // still appears at least twice, and every rare colour once.
  for (std::size_t i = 0; i < 44; ++i)
    frame.pixels[i * 20] = static_cast<std::uint32_t>(((i * 20) % 256) * 0x010101 + 0x000001);
  const auto frames = Frames(resources::WriteGif(w, h, {frame}));
  ASSERT_EQ(frames.size(), 1u);
  // Every pixel must come back as the grey of its own position. For the 44 rare pixels, that grey
  // is the palette colour one step away.
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const std::uint32_t common = static_cast<std::uint32_t>((i % 256) * 0x010101);
    EXPECT_EQ(frames[0].pixels[i], common) << i;
  }
}

TEST_F(BannerTest, ASitesFileElseOurPictureElseNoneWithoutAnInstallationFolder) {
  const std::string folder = test.path("install");
  struct Case {
    const char* name;
    bool install_path;
    bool site_file;
    const char* shown; // the picture named in the control's text; nullptr: none
  };
  const Case cases[] = {
      {"no installation folder", false, true, nullptr},
      {"the site's own file", true, true, "IMAGE_SHOWTHISDLG.gif"},
      {"ours", true, false, "RWKIMAGE 252"},
  };
  // The site's picture: a still GIF of one dark blue pixel.
  const std::vector<std::uint8_t> site_gif = resources::WriteGif(1, 1, {{{0x102030}, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is recreated each time, and the site file is written or removed, so each case
    // sees only its own files whatever ran before.
    ASSERT_TRUE(test.platform().files->CreateDirectories(folder + "/图片"));
    const std::string site_file = folder + "/图片/IMAGE_SHOWTHISDLG.gif";
    if (c.site_file)
      ASSERT_TRUE(test.platform().files->WriteAll(site_file,
                                                  std::string(site_gif.begin(), site_gif.end())));
    else
      test.platform().files->Remove(site_file);
    // An empty InstallPath stands for no installation folder, even when the site file is on disk
    // as in the first case.
    platform::WriteStringValue(HKEY_LOCAL_MACHINE, control::ProductKeyPath(), "InstallPath",
                               c.install_path ? text::Utf8ToAnsi(folder) : "");

    platform::Dialog dialog(*resources::LoadDialogTemplate(resources::IDD_SEAL_INFO));
    ASSERT_TRUE(dialog.Create(nullptr));
    PictureControl banner;
    ASSERT_TRUE(banner.Attach(dialog.Window(), resources::IDC_BANNER));
    // The site file's path is relative to the installation folder, and the resource is the
    // fallback. The call returns true exactly when a picture ends up shown, and the control text
    // then names it as in the table.
    EXPECT_EQ(banner.LoadBanner(text::Utf8ToAnsi("\\图片\\IMAGE_SHOWTHISDLG.gif"),
                                resources::IDR_SEAL_INFO_BANNER),
              c.shown != nullptr);
    EXPECT_EQ(banner.HasPicture(), c.shown != nullptr);
    EXPECT_EQ(text::AnsiToUtf8(dialog.GetDlgItemText(resources::IDC_BANNER)),
              c.shown ? c.shown : "");
    dialog.DestroyWindow();
  }
}

TEST_F(BannerTest, TheDialogsShowOurBannersAndHintWhenTheSiteHasNone) {
  // The installation folder exists but holds no site pictures, so each dialog falls back to our
  // own.
  NameInstallFolder(test.path("install"));
  // Paints each dialog's banner (and a page's hint picture) as the person sees it.
  struct Looking : SD {
    std::map<int, std::vector<std::uint8_t>> banners, hints;
    std::map<int, std::string> banner_names;
    // For each dialog it must answer, the driver paints the banner and hint controls to PNG, keyed
    // by template id, and records the banner control's text. It then presses a button to close the
    // dialog.
    std::vector<platform::DialogAction> AnswerDialog(const platform::DialogRequest& seen) override {
      auto paint = [&](int id, std::map<int, std::vector<std::uint8_t>>& into) {
        HWND control = FindControl(seen.window, id);
        // A dialog without the control gets no entry, so the maps hold only dialogs that showed
        // that picture.
        if (control)
          platform::PaintWindowPng(control, &into[seen.template_id]);
      };
      paint(resources::IDC_BANNER, banners);
      paint(resources::IDC_HINT_PICTURE, hints);
      for (const platform::DialogControl& control : seen.controls)
        if (control.id == resources::IDC_BANNER)
          banner_names[seen.template_id] = control.text;
      // The information dialog has only "确定".
      return {SD::Press(seen.template_id == resources::IDD_SEAL_INFO ? IDOK : IDCANCEL)};
    }
  };
  // A reference is kept before ownership moves to the platform, so the recorded results can be
  // read afterwards.
  auto looking = std::make_unique<Looking>();
  Looking& seen = *looking;
  test.platform().driver = std::move(looking);
  for (int id : {resources::IDD_SEAL_SETTINGS, resources::IDD_LOCAL_SEAL,
                 resources::IDD_USER_INFO_PAGE, resources::IDD_SEAL_INFO})
    ASSERT_TRUE(OpenDialogForViewing(id, nullptr)) << id;

  const std::map<int, std::string> expected = {
      {resources::IDD_SEAL_SETTINGS, "RWKIMAGE 254"},
      {resources::IDD_LOCAL_SEAL, "RWKIMAGE 255"},
      {resources::IDD_USER_INFO_PAGE, "RWKIMAGE 260"},
      {resources::IDD_SEAL_INFO, "RWKIMAGE 252"},
  };
  // Each dialog must have named its own banner resource, and no other dialog may appear.
  EXPECT_EQ(seen.banner_names, expected);
  // Each painted banner, as actually drawn on screen, must still show the seal red and the dark
  // words.
  for (const auto& [id, png] : seen.banners) {
    SCOPED_TRACE(id);
    platform::Image banner;
    ASSERT_TRUE(platform::DecodeImage(png, &banner, nullptr, nullptr));
    EXPECT_GT(Count(banner, kSealRed), 300);
    EXPECT_GT(Dark(banner), 80);
  }
  ASSERT_EQ(seen.hints.count(resources::IDD_USER_INFO_PAGE), 1u);
  platform::Image hint;
  ASSERT_TRUE(
      platform::DecodeImage(seen.hints[resources::IDD_USER_INFO_PAGE], &hint, nullptr, nullptr));
  EXPECT_GT(Count(hint, 0x2860B4), 60);
}

} // namespace
} // namespace veq::dialogs
