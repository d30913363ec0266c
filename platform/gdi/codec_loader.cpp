// The PNG, JPEG and GIF codecs as the rest of the platform calls them: each call finds the
// codec module (loading it the first time) and hands over. The dynamic loader keeps the module
// once loaded, so later calls cost a look-up, not a load; nothing here holds state.
#include "platform/gdi/codec_module.h"
#include "platform/platform.h"

#include <dlfcn.h>
#include <string>

namespace veq::platform::codec {

namespace {

// The codec table, or nullptr when the module cannot be loaded (every picture of these kinds
// then fails to decode, as a damaged one does).
const LibraryCodecs* Codecs() {
  const std::string path = PlatformLibraryDirectory() + "/" + kCodecModule;
  // Never closed: the module stays for the life of the process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    return nullptr;
  using Entry = const LibraryCodecs* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(module, kCodecEntryPoint));
  return entry ? entry() : nullptr;
}

} // namespace

bool DecodePng(std::span<const std::uint8_t> data, Decoded* out) {
  const LibraryCodecs* codecs = Codecs();
  return codecs && codecs->decode_png(data, out);
}

bool DecodeJpeg(std::span<const std::uint8_t> data, Decoded* out) {
  const LibraryCodecs* codecs = Codecs();
  return codecs && codecs->decode_jpeg(data, out);
}

bool DecodeGif(std::span<const std::uint8_t> data, bool first_only, std::vector<GifFrame>* frames) {
  const LibraryCodecs* codecs = Codecs();
  return codecs && codecs->decode_gif(data, first_only, frames);
}

} // namespace veq::platform::codec
