// The signer's signature over the seal statement and the trusted time over that signature,
// made right after the sealing digest. The signature is a detached CMS SignedData (Base64 in
// SpareText1) by the private key of the seal's certificate wherever the seal's source gives
// access to it: the certificate's own key in the "MY" store (this computer), the electronic
// key opened with the PIN the sealer typed, the seal server's key for a server seal. The time
// stamp is an RFC 3161 token over the signature value (Base64 in SpareText2) from the
// authority the "TSAURL" setting names. Without a key both stay empty and the seal is
// unsigned; sealing goes on either way.
#pragma once

#include "src/entity/seal_entity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// The "TSAURL" value of the machine product key (ANSI): the time-stamp authority's URL;
// empty when there is none.
std::string TimeStampAuthorityUrl();

// What signing needs from outside; the defaults are the real ones.
struct StatementSigningSeams {
  // The CMS DER over `statement` for the seal (its certificate DER given), signed with the key
  // its source gives access to; `password` is what the sealer typed. Nothing without a key.
  std::function<std::optional<std::string>(
      const entity::SealEntity& seal, const std::string& certificate_der,
      const std::string& statement, const std::string& password)>
      sign;
  // An RFC 3161 token (DER) over `signature_value`; nothing without an authority or answer.
  std::function<std::optional<std::string>(const std::string& signature_value)> time_stamp;
};

StatementSigningSeams DefaultStatementSigningSeams();

// The time-stamp token of the authority at `url` over `data`; nothing on any failure.
std::optional<std::string> RequestTimeStamp(const std::string& url, const std::string& data);

// Signs the statement the sealing digest left in SpareText3 and time-stamps the signature,
// storing both in the control's entity. 1 when the seal is signed, 0 when it stays unsigned.
int SignSealStatement(control::SealControl& control);
int SignSealStatement(control::SealControl& control, const StatementSigningSeams& seams);

} // namespace veq::operations
