/*
 * Finds which pictures a seal is set to show but that cannot be read back. For each picture whose
 * text is non-empty and whose display flag is set in m_lEntityShow, the text is deciphered with
 * the system key and the bytes are loaded as a picture. The names of those that fail are returned
 * in table order.
 */
#include "host/hosting/seal_pictures.h"

#include "platform/gdi/gdi.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace veq::host::hosting {

namespace {

// The entity's display flags (m_lEntityShow) that let each picture be painted.
constexpr std::int32_t kShowSeal = 1;
// All three watermarks share this one flag, so they are checked together or not at all.
constexpr std::int32_t kShowWatermarks = 2;
constexpr std::int32_t kShowSignature = 4;

} // namespace

std::vector<std::string> UndecodablePictures(const entity::SealEntity& seal) {
  const struct {
    const char* name;
    const std::string& text;
    std::int32_t flag;
  } pictures[] = {
      {"SealImage", seal.SealImage, kShowSeal},
      {"SignImage", seal.SignImage, kShowSignature},
      {"Watermark1", seal.Watermark1, kShowWatermarks},
      {"Watermark2", seal.Watermark2, kShowWatermarks},
      {"Watermark3", seal.Watermark3, kShowWatermarks},
  };
  std::vector<std::string> undecodable;
  crypto::CryptoLibrary library;
  const std::string key = crypto::SystemKey();
  for (const auto& picture : pictures) {
    // For example, m_lEntityShow 5 (1|4) checks SealImage and SignImage and skips all three
    // watermarks.
    if (picture.text.empty() || !(seal.m_lEntityShow & picture.flag))
      continue;
    const std::optional<std::string> bytes = library.DecryptText(key, picture.text);
    std::shared_ptr<platform::Picture> loaded;
    // A failed decryption short-circuits, so loading is tried only on deciphered bytes; a load
    // that reports success but yields no picture still counts as unreadable.
    const bool readable =
        bytes &&
        SUCCEEDED(::OleLoadPicture(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                          bytes->size()),
            &loaded)) &&
        loaded;
    if (!readable)
      undecodable.push_back(picture.name);
  }
  return undecodable;
}

} // namespace veq::host::hosting
