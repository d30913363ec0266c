// Placeable metafiles: parsed, then played into a bitmap at a seal's size.
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/picture_target.h"
#include "tests/platform/gdi/picture_fixtures.h"

// Each input goes two ways: the metafile parser, then the player into a 48x48 bitmap, and the
// picture loader through LoadAndDrawPicture, whatever the parse gave.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  std::span<const std::uint8_t> bytes(data, size);
  veq::platform::Metafile metafile;
  if (veq::platform::ParseMetafile(bytes, &metafile)) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 48);
    HGDIOBJ old = SelectObject(dc, bitmap);
    veq::platform::PlayMetafile(*veq::platform::Current().gdi, dc, metafile, 0, 0, 48, 48);
    // The old object is selected back before deletion, because GDI does not delete a bitmap that
    // is still selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  veq::fuzz::LoadAndDrawPicture(bytes);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  return {AsString(test::pictures::MakeSampleWmf())};
}

} // namespace veq::fuzz
