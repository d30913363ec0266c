// ICO pictures: the decoder, then the picture loader and a draw of what it loaded.
#include "platform/gdi/codecs.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/picture_target.h"
#include "tests/platform/gdi/picture_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  std::span<const std::uint8_t> bytes(data, size);
  veq::platform::codec::Decoded decoded;
  veq::platform::codec::DecodeIco(bytes, &decoded);
  veq::fuzz::LoadAndDrawPicture(bytes);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  using namespace test::pictures;
  const Pattern red_blue = [](int x, int) { return Halves(x, 0, 8); };
  return {AsString(MakeIco(16, 16, red_blue, false)), AsString(MakeIco(8, 8, red_blue, true))};
}

} // namespace veq::fuzz
