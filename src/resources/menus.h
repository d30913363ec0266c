// The menu resources, built on demand through the window manager (LoadMenu).
#pragma once

#include "platform/wintypes.h"

namespace veq::resources {

inline constexpr int IDR_SEAL_MENU = 301;

// Command ids of the seal's context menu.
enum SealMenuCommand : UINT {
  ID_SEAL_ABOUT = 311,
  ID_SEAL_INFORMATION = 312,
  ID_SEAL_VERIFY_HIDDEN = 313,
  ID_SEAL_SEAL = 314,
  ID_SEAL_MOVE = 315,
  ID_SEAL_CERTIFICATE = 316,
  ID_SEAL_DELETE = 317,
  ID_SEAL_VERIFY_BINDING = 318,
  ID_SEAL_VERIFY_OWN_CERTIFICATE = 319,
  ID_SEAL_VERIFY_CHOSEN_CERTIFICATE = 320,
};

// The menu bar of resource `id` (its first popup holds the commands); null for an unknown id.
// The caller destroys it.
HMENU LoadMenuResource(int id);

} // namespace veq::resources
