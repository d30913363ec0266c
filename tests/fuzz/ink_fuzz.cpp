// Handwriting ink records: read, written back, and drawn into a seal-sized bitmap.
#include "platform/gdi/gdi.h"
#include "src/render/ink.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<veq::render::InkSet> ink = veq::render::ReadInkRecord(bytes);
  if (!ink)
    return 0;
  // What the reader accepts, the writer can write, and it reads back the same.
  std::optional<std::string> record = veq::render::WriteInkRecord(*ink);
  if (!record || veq::render::ReadInkRecord(*record) != ink)
    std::abort();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 48);
  HGDIOBJ old = SelectObject(dc, bitmap);
  veq::render::DrawInk(*ink, dc, 64, 48);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  render::InkSet ink;
  render::InkStroke stroke;
  stroke.points = {{0, 40}, {20, 0}, {40, 40}, {60, 0}};
  stroke.pressures = {0, 300, 900, 0};
  ink.strokes = {stroke, stroke};
  ink.strokes[1].colour = 0x800000;
  return {*render::WriteInkRecord(ink), *render::WriteInkRecord(render::InkSet{})};
}

} // namespace veq::fuzz
