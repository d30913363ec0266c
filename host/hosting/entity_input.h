// The text a person gives to replace a seal's VEQSealEntity: checked before it reaches the
// seal, which keeps its text in GBK and would silently turn what it cannot hold into '?'.
#pragma once

#include <optional>
#include <string>

namespace veq::host::hosting {

struct EntityInputOptions {
  bool gbk = false;   // the bytes are GBK, not UTF-8
  bool force = false; // store a text that does not start with the entity's begin marker
};

// The text of `bytes` as the seal will store it, or nothing with `error` set: bytes that are
// not the named encoding, a NUL byte, a character GBK cannot hold, or (without `force`) a
// text that does not start with the begin marker.
std::optional<std::u16string>
DecodeEntityInput(const std::string& bytes, const EntityInputOptions& options, std::string* error);

} // namespace veq::host::hosting
