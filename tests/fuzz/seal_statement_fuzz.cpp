// Seal statements and what a seal's signature fields hold: the statement reader accepts only
// the canonical form, so whatever it reads writes back to exactly the same bytes; the same
// bytes as a signature over a statement and as a time-stamp token are judged without harm.
#include "platform/cryptoapi/signed_statement.h"
#include "src/word/seal_statement.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto statement = veq::word::ReadSealStatement(bytes)) {
    if (veq::word::WriteSealStatement(*statement) != bytes)
      std::abort();
  }
  veq::platform::CheckDetachedSignature(bytes, "VEQ-SEAL-STATEMENT 1\nend\n");
  veq::platform::CheckTimeStampToken(bytes, "value", {});
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  entity::SealEntity seal;
  seal.UserName = "\xd5\xc5\xc8\xfd"; // GBK
  seal.SealTime = 1173103689;
  seal.SealImage = "IMAGE";
  word::DigestRecord record;
  record.text_hash = platform::Sha256Of("text");
  record.parts = {{"section 1", platform::Sha256Of("one")},
                  {"form field Buyer", platform::Sha256Of("buyer")}};
  const std::string statement = word::WriteSealStatement(word::MakeSealStatement(seal, record));
  return {statement, statement.substr(0, statement.size() / 2),
          word::WriteSealStatement(word::MakeSealStatement(entity::SealEntity{}, {}))};
}

} // namespace veq::fuzz
