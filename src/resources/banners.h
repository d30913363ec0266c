// The pictures the dialogs show when a site has put none of its own in the installation
// folder: the banners across the top of the dialogs and pages, and the small hint picture
// beside a page's hint line. Our own artwork in the system's style (a red seal on a pale blue
// band, the product's name and the dialog's caption), drawn by code when asked for and handed
// out as the GIF bytes a resource of type "RWKIMAGE" holds. The banners of the dialogs that
// start a sealing and of the about box are animated: a glint passes over the seal.
#pragma once

#include <cstdint>
#include <vector>

namespace veq::resources {

enum PictureId : int {
  IDR_PASSWORD_BANNER = 248,    // spare banners for the small dialogs, which show none
  IDR_SEAL_CHOICE_BANNER = 249, //
  IDR_FINGERPRINT_BANNER = 250, //
  IDR_ABOUT_BANNER = 251,       // the whole about box, animated
  IDR_SEAL_INFO_BANNER = 252,
  IDR_HINT_PICTURE = 253,
  IDR_SEAL_SETTINGS_BANNER = 254, // animated
  IDR_LOCAL_SEAL_BANNER = 255,    // animated
  IDR_KEY_FILE_BANNER = 256,      // spare, as 248
  IDR_PRINT_CONTROL_PAGE_BANNER = 257,
  IDR_BINDING_PAGE_BANNER = 258,
  IDR_DISPLAY_PAGE_BANNER = 259,
  IDR_USER_INFO_PAGE_BANNER = 260,
};

// How long an animated banner rests before the glint passes, in hundredths of a second.
inline constexpr int kBannerRestCentiseconds = 300;

// The picture's GIF bytes, as large in pixels as the control that shows it; empty for an id we
// do not have. Needs the installed Platform's drawing facility (the texts are drawn with it).
std::vector<std::uint8_t> LoadPictureResource(int id);

} // namespace veq::resources
