/*
 * Runs an electronic key session on one of two provider kinds. Providers are created lazily and
 * share state_, which holds the open handle, the provider kind, the certificate and the last error
 * text. Open closes any earlier session, tries the requested provider or both in order, and
 * records which one answered. Every later operation goes through OpenProvider, which fails with
 * the provider's not-open text when no handle is held, and provider exceptions become 0, empty or
 * nullopt results. ValidateSealData reads file 0 from the key as a descriptor and checks it field
 * by field.
 */
#include "src/crypto/electronic_key.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/key_providers.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_keys.h"
#include "src/resources/key_texts.h"

#include <exception>
#include <vector>

namespace veq::crypto {

namespace {

namespace kt = resources::keytext;
using resources::KeyText;

// The descriptor's fields: each one closed by the separator; a trailing piece without one is
// not a field.
std::vector<std::string> DescriptorFields(const std::string& descriptor) {
  // With S the separator, "A S S B S C" gives A, an empty field, and B; the trailing C has no
  // separator and is dropped.
  const std::string separator = kFieldSeparator;
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = descriptor.find(separator, start);
    if (end == std::string::npos)
      return fields;
    fields.push_back(descriptor.substr(start, end - start));
    // Steps over the whole separator, whatever its length.
    start = end + separator.size();
  }
}

bool UserAdmitted(const std::string& users, const std::string& user_name) {
  // "ALL" admits anyone; otherwise a substring match is enough, so "ann" is admitted by a list
  // holding "joanna".
  return users == "ALL" || users.find(user_name) != std::string::npos;
}

} // namespace

std::string KeyFileKey(const std::string& key_id) {
  return key_id + SystemKey();
}

ElectronicKey::ElectronicKey(CryptoLibrary& crypto) : crypto_(crypto) {}

ElectronicKey::~ElectronicKey() {
  Close();
}

KeyProvider* ElectronicKey::Provider(int kind) {
  // Each provider is made on first use and kept, so repeated calls share one object working on
  // state_.
  if (kind == kKeyMwkey) {
    if (!mwkey_)
      mwkey_ = MakeMwkeyProvider(state_, crypto_);
    return mwkey_.get();
  }
  if (kind == kKeyEpass) {
    if (!epass_)
      epass_ = MakeEpassProvider(state_, crypto_, pkcs11_slot_);
    return epass_.get();
  }
  return nullptr;
}

KeyProvider* ElectronicKey::OpenProvider() {
  KeyProvider* provider = Provider(state_.provider_kind);
  if (!provider)
    return nullptr;
  // A provider exists but no key is open: the provider supplies the error text and the caller gets
  // null.
  if (state_.handle == 0) {
    state_.error = provider->NotOpen();
    return nullptr;
  }
  return provider;
}

int ElectronicKey::Open(const std::string& password, int device, int provider_kind) {
  // Any open session is closed first, so every attempt starts from handle 0.
  Close();
  auto try_kind = [&](int kind) {
    try {
      KeyProvider* provider = Provider(kind);
      if (provider->Open(password, device)) {
        state_.provider_kind = kind;
        return true;
      }
      // A half-made connection (the PIN was refused) is not kept.
      if (state_.handle != 0)
        provider->Close();
    } catch (const std::exception&) {
    }
    // Both a refusal and an exception end with handle 0, so a failed attempt never counts as open.
    state_.handle = 0;
    return false;
  };
  if (provider_kind == kKeyAutomatic) {
    // Automatic mode tries mwkey, then epass; the first that opens is kept.
    if (try_kind(kKeyMwkey) || try_kind(kKeyEpass))
      return 1;
    // kNoKey is set only while no provider kind has ever been recorded; after an earlier session
    // the provider's own error text stays.
    if (state_.provider_kind == 0)
      state_.error = KeyText(kt::kNoKey);
    return 0;
  }
  // Unknown kinds fail without setting any error.
  if (provider_kind != kKeyMwkey && provider_kind != kKeyEpass)
    return 0;
  return try_kind(provider_kind) ? 1 : 0;
}

void ElectronicKey::Close() {
  if (state_.handle != 0) {
    try {
      // Closes through the kind recorded at Open; the handle is zeroed even if the provider
      // throws.
      if (KeyProvider* provider = Provider(state_.provider_kind))
        provider->Close();
    } catch (const std::exception&) {
    }
  }
  state_.handle = 0;
}

std::string ElectronicKey::ListCertNames() {
  try {
    if (KeyProvider* provider = OpenProvider())
      return provider->ListCertNames();
  } catch (const std::exception&) {
  }
  return {};
}

std::string ElectronicKey::FindCert(const std::string& common_name) {
  try {
    if (KeyProvider* provider = OpenProvider())
      return provider->FindCert(common_name);
  } catch (const std::exception&) {
  }
  return {};
}

int ElectronicKey::FileSize(int file_index, DWORD& size) {
  try {
    if (KeyProvider* provider = OpenProvider())
      return provider->FileSize(file_index, size);
  } catch (const std::exception&) {
  }
  return 0;
}

int ElectronicKey::ReadFileToPath(const std::string& path, int file_index) {
  try {
    KeyProvider* provider = OpenProvider();
    if (!provider)
      return 0;
    std::optional<std::string> content = provider->ReadFile(file_index, true);
    if (!content)
      return 0;
    // An empty path or a failed write sets the provider's write-failed text; the ANSI path is
    // converted to UTF-8 for the file layer.
    if (path.empty() || !platform::Current().files->WriteAll(text::AnsiToUtf8(path), *content)) {
      state_.error = provider->WriteFileFailed();
      return 0;
    }
    return 1;
  } catch (const std::exception&) {
  }
  return 0;
}

std::string ElectronicKey::ReadFileText(int file_index) {
  try {
    if (KeyProvider* provider = OpenProvider()) {
      std::optional<std::string> content = provider->ReadFile(file_index, false);
      if (content)
        return *content;
    }
  } catch (const std::exception&) {
  }
  return {};
}

int ElectronicKey::Sign(const std::string& text, const std::string& path, int embed,
                        int include_certificate) {
  try {
    KeyProvider* provider = OpenProvider();
    if (!provider)
      return 0;
    // A key opened without its PIN keeps its private keys closed: the pass record stands in.
    platform::SignDigestInfo key_signer;
    // When pseudo-opened, key_signer stays empty and SignTextToFile gets no key signer.
    if (!state_.pseudo_opened)
      key_signer = [provider](const std::string& digest_info) {
        return provider->SignDigestInfo(digest_info);
      };
    return SignTextToFile(state_.certificate, text, path, embed, include_certificate, state_.error,
                          key_signer);
  } catch (const std::exception&) {
  }
  return 0;
}

std::optional<std::string> ElectronicKey::SignDigestInfo(const std::string& digest_info) {
  try {
    KeyProvider* provider = OpenProvider();
    // Needs an open key, a real PIN open and a certificate; anything else gives nullopt.
    if (provider && !state_.pseudo_opened && state_.certificate)
      return provider->SignDigestInfo(digest_info);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

int ElectronicKey::CheckValidity(std::int64_t moment) {
  try {
    if (OpenProvider())
      return CheckCertificateValidity(state_.certificate.get(), moment, state_.error);
  } catch (const std::exception&) {
  }
  return 0;
}

int ElectronicKey::WriteCertFile(const std::string& path) {
  try {
    if (OpenProvider())
      return WriteCertificateFile(state_.certificate.get(), path, state_.error);
  } catch (const std::exception&) {
  }
  return 0;
}

int ElectronicKey::ValidateSealData(const std::string& user_name, std::int64_t moment) {
  // The handle is tested directly rather than through OpenProvider, so the error here is
  // kOpenKeyFirst and not the provider's text.
  if (state_.handle == 0) {
    state_.error = KeyText(kt::kOpenKeyFirst);
    return 0;
  }
  // File 0 holds the descriptor; an empty result covers both a failed read and an empty file.
  const std::string descriptor = ReadFileText(0);
  if (descriptor.empty()) {
    state_.error = KeyText(kt::kNotInitialised);
    return 0;
  }
  // Fields the check does not get to keep what the last check read.
  SealDescriptorReading reading{state_.seal_data_flag, valid_from_, valid_to_, reserved_};
  // A moment of 0 or less means now, from the platform clock.
  const std::int64_t at = moment > 0 ? moment : platform::Current().clock->Now();
  const int valid =
      CheckSealDescriptor(descriptor, state_.key_id, user_name, at, &reading, &state_.error);
  // All four reading fields are copied back whether the check passed or failed.
  state_.seal_data_flag = reading.seal_data_flag;
  valid_from_ = reading.valid_from;
  valid_to_ = reading.valid_to;
  reserved_ = reading.reserved;
  return valid;
}

int CheckSealDescriptor(const std::string& descriptor, const std::string& key_id,
                        const std::string& user_name, std::int64_t at,
                        SealDescriptorReading* reading, std::string* error) {
  // Slots: 0 marker, 1 key id, 2 must be "1", 3 users, 4 valid from, 5 valid to, 6 seal-data flag,
  // 7 reserved.
  const std::string marker = PassRecordMarker();
  std::string fields[8];
  const std::vector<std::string> read = DescriptorFields(descriptor);
  // Fields past the eighth are ignored, and an empty field is skipped, leaving its slot empty for
  // the second pass.
  for (size_t index = 0; index < read.size() && index < 8; ++index) {
    const std::string& field = read[index];
    if (field.empty())
      continue;
    fields[index] = field;
    switch (index) {
    case 0:
      // Fields are checked in the order they come, so the first bad one decides the error: a wrong
      // marker reports kNotInitialised even when the key id is also wrong.
      if (field != marker)
        return *error = KeyText(kt::kNotInitialised), 0;
      break;
    case 1:
      if (field != key_id)
        return *error = KeyText(kt::kForeignData), 0;
      break;
    case 2:
      if (field != "1")
        return *error = KeyText(kt::kNoSealData), 0;
      break;
    case 3:
      if (!UserAdmitted(field, user_name))
        return *error = user_name + KeyText(kt::kUserRefused), 0;
      break;
    case 6:
      // Any field 6 other than "0" sets the flag to 1.
      reading->seal_data_flag = field == "0" ? 0 : 1;
      break;
    default:
      break;
    }
  }
  // Fields that never came fail here, in the same order.
  if (fields[0] != marker)
    return *error = KeyText(kt::kNotInitialised), 0;
  if (fields[1] != key_id)
    return *error = KeyText(kt::kForeignData), 0;
  if (fields[2] != "1")
    return *error = KeyText(kt::kNoSealData), 0;
  // An empty users slot means the field was missing or blank, and it is reported with the no-users
  // text.
  if (fields[3].empty())
    return *error = user_name + KeyText(kt::kUserRefusedNoUsers), 0;
  // Copied out before the date check, so the caller gets the dates even when the data has expired.
  reading->valid_from = fields[4];
  reading->valid_to = fields[5];
  reading->reserved = fields[7];

  // Both bounds are inclusive: with start 100 and end 200, a moment of 200 passes and 201 fails.
  const std::int64_t start = text::ParseInt(fields[4]);
  const std::int64_t end = text::ParseInt(fields[5]);
  if (at < start || at > end)
    return *error = KeyText(kt::kExpired), 0;
  // A missing field 6 is empty rather than "0", so it also sets the flag to 1.
  if (fields[6] != "0")
    reading->seal_data_flag = 1;
  return 1;
}

} // namespace veq::crypto
