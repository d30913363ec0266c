#include "host/docx/protection_hash.h"

#include "platform/cryptoapi/libcrypto.h"

#include <array>
#include <cstdio>
#include <vector>

namespace veq::host::docx {
namespace {

constexpr std::array<std::uint16_t, 15> kInitialCode = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                                        0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                                        0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};

constexpr std::uint16_t kEncryptionMatrix[15][7] = {
    {0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09},
    {0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF},
    {0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0},
    {0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40},
    {0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5},
    {0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A},
    {0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9},
    {0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0},
    {0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC},
    {0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10},
    {0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168},
    {0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C},
    {0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD},
    {0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC},
    {0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4}};

const EVP_MD* DigestByName(const std::string& algorithm, int sid) {
  if (algorithm == "SHA-1" || (algorithm.empty() && sid == 4))
    return EVP_sha1();
  if (algorithm == "SHA-256" || (algorithm.empty() && sid == 12))
    return EVP_sha256();
  if (algorithm == "SHA-384" || (algorithm.empty() && sid == 13))
    return EVP_sha384();
  if (algorithm == "SHA-512" || (algorithm.empty() && sid == 14))
    return EVP_sha512();
  return nullptr;
}

std::string Utf16Le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The legacy key's bytes in reverse order as hex digits. The padded form is the one we write;
// the unpadded one (leading zeros of each byte dropped) is what some other writers produce,
// and we accept it when checking.
std::u16string KeyHex(std::uint32_t key, bool padded) {
  std::string hex;
  for (int b = 0; b < 4; ++b) {
    char two[3];
    unsigned value = (key >> (8 * b)) & 0xFF;
    std::snprintf(two, sizeof two, padded ? "%02X" : "%X", value);
    hex += two;
  }
  return std::u16string(hex.begin(), hex.end());
}

enum class CounterOrder { kBefore, kAfter };

// One hash of the salt and the input, then `spin_count` rounds over the round number and the
// previous hash. One context serves every round: the rounds are the whole cost.
std::string Spin(const EVP_MD* md, const std::string& salt, const std::string& input,
                 std::uint32_t spin_count, CounterOrder order) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, input.data(), input.size());
  EVP_DigestFinal_ex(ctx, hash, &length);
  for (std::uint32_t i = 0; i < spin_count; ++i) {
    const unsigned char counter[4] = {
        static_cast<unsigned char>(i & 0xFF), static_cast<unsigned char>((i >> 8) & 0xFF),
        static_cast<unsigned char>((i >> 16) & 0xFF), static_cast<unsigned char>((i >> 24) & 0xFF)};
    EVP_DigestInit_ex(ctx, md, nullptr);
    if (order == CounterOrder::kBefore)
      EVP_DigestUpdate(ctx, counter, 4);
    EVP_DigestUpdate(ctx, hash, length);
    if (order == CounterOrder::kAfter)
      EVP_DigestUpdate(ctx, counter, 4);
    EVP_DigestFinal_ex(ctx, hash, &length);
  }
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(hash), length);
}

} // namespace

std::uint32_t LegacyPasswordKey(const std::u16string& password) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < password.size() && i < 15; ++i) {
    std::uint8_t low = password[i] & 0xFF;
    bytes.push_back(low != 0 ? low : static_cast<std::uint8_t>(password[i] >> 8));
  }
  if (bytes.empty())
    return 0;
  const std::size_t length = bytes.size();
  std::uint16_t high = kInitialCode[length - 1];
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t row = 15 - length + i;
    for (int bit = 0; bit < 7; ++bit) {
      if (bytes[i] & (1u << bit))
        high ^= kEncryptionMatrix[row][bit];
    }
  }
  std::uint16_t low = 0;
  for (std::size_t i = length; i-- > 0;) {
    low = static_cast<std::uint16_t>((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ bytes[i]);
  }
  low = static_cast<std::uint16_t>((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ length ^ 0xCE4B);
  return (static_cast<std::uint32_t>(high) << 16) | low;
}

std::string LegacyProtectionHash(const std::u16string& password, const std::string& salt,
                                 std::uint32_t spin_count) {
  std::string key = Utf16Le(KeyHex(LegacyPasswordKey(password), true));
  return Spin(EVP_sha1(), salt, key, spin_count, CounterOrder::kBefore);
}

bool CheckProtectionPassword(const std::u16string& password, const std::string& algorithm, int sid,
                             const std::string& salt, const std::string& hash,
                             std::uint32_t spin_count) {
  const EVP_MD* md = DigestByName(algorithm, sid);
  if (!md || hash.empty())
    return false;
  // A hostile spin count must not hang the host; the word processor itself stays far below.
  if (spin_count > 10'000'000)
    return false;
  const std::uint32_t key = LegacyPasswordKey(password);
  const std::string padded = Utf16Le(KeyHex(key, true));
  const std::string unpadded = Utf16Le(KeyHex(key, false));
  if (algorithm.empty()) {
    // The transitional attributes: the legacy key as hex, the round number first. Some
    // writers drop the leading zero of each key byte; their documents open too.
    if (Spin(md, salt, padded, spin_count, CounterOrder::kBefore) == hash)
      return true;
    return unpadded != padded &&
           Spin(md, salt, unpadded, spin_count, CounterOrder::kBefore) == hash;
  }
  // The newer attributes: writers differ in what they hash (the password itself, or the
  // legacy key) and in where the round number goes; any of these that matches opens it.
  for (const std::string& input : {Utf16Le(password), padded}) {
    for (CounterOrder order : {CounterOrder::kAfter, CounterOrder::kBefore}) {
      if (Spin(md, salt, input, spin_count, order) == hash)
        return true;
    }
  }
  return false;
}

} // namespace veq::host::docx
