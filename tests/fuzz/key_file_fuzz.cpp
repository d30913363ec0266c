// Files on an electronic key. The first input byte picks what the rest is: a key file as the
// key keeps it (the crypto library's text under the key's file key, decrypted into a buffer
// the size the callers give), or the seal data descriptor it decrypts to, checked as sealing
// checks it and read field by field as the issuing tool reads it.
#include "host/keys/seal_descriptor.h"
#include "platform/endecrypt/endecrypt.h"
#include "src/crypto/electronic_key.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kKeyId = "KEY-0001";
constexpr const char* kUser = "\xd5\xc5\xc8\xfd"; // GBK
constexpr std::int64_t kMoment = 1173103689;

const std::string& FileKey() {
  static const std::string* key = new std::string(veq::crypto::KeyFileKey(kKeyId));
  return *key;
}

void CheckDescriptor(const std::string& descriptor) {
  veq::crypto::SealDescriptorReading reading;
  std::string error;
  if (veq::crypto::CheckSealDescriptor(descriptor, kKeyId, kUser, kMoment, &reading, &error) == 0 &&
      error.empty()) // a refusal always says why
    std::abort();
  for (const std::string& field : veq::keys::DescriptorFields(descriptor))
    veq::keys::ParseMoment(field);
}

// The plain bytes of a key file's text, as the key's readers decrypt it; empty on failure.
std::string DecryptKeyFile(const std::string& text) {
  if (text.size() > INT_MAX - 1)
    return {};
  std::vector<unsigned char> plain(text.size() + 1);
  std::int32_t length = static_cast<std::int32_t>(plain.size());
  if (DecryptText(FileKey().data(), static_cast<std::int32_t>(FileKey().size()), text.data(),
                  static_cast<std::int32_t>(text.size()), plain.data(),
                  &length) != VEQ_ENDECRYPT_OK)
    return {};
  if (length < 0 || static_cast<std::size_t>(length) >= plain.size() || plain[length] != 0)
    std::abort(); // the result and its NUL stay inside the buffer
  return std::string(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const std::string plain = DecryptKeyFile(rest);
    if (!plain.empty())
      CheckDescriptor(plain);
  } else {
    CheckDescriptor(rest);
  }
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  keys::SealDescriptor descriptor;
  descriptor.key_id = kKeyId;
  descriptor.valid_from = kMoment - 100;
  descriptor.valid_to = kMoment + 100;
  const std::string all = keys::FormatDescriptor(descriptor);
  descriptor.users = std::string(kUser) + ",li";
  descriptor.flag = "1";
  const std::string listed = keys::FormatDescriptor(descriptor);
  std::vector<std::string> seeds = {"\1" + all, "\1" + listed};
  std::vector<char> text(2 * listed.size() + 600);
  std::int32_t length = static_cast<std::int32_t>(text.size());
  if (EncryptToText(FileKey().data(), static_cast<std::int32_t>(FileKey().size()),
                    reinterpret_cast<const unsigned char*>(listed.data()),
                    static_cast<std::int32_t>(listed.size()), text.data(),
                    &length) == VEQ_ENDECRYPT_OK)
    seeds.push_back(std::string(1, '\0') +
                    std::string(text.data(), static_cast<std::size_t>(length)));
  return seeds;
}

} // namespace veq::fuzz
