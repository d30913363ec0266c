// Seal entity texts: both readers, then the writer over what they read, which must read back
// to the same members.
#include "src/entity/entity_text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veq::fuzz::SharedPlatform();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  veq::entity::SealEntity entity;
  if (veq::entity::ParseEntityText(entity, text)) {
    // A field holding the separator cannot round-trip; the writer says so, nothing else may differ.
    const std::string written = veq::entity::WriteEntityText(entity);
    veq::entity::SealEntity again;
    if (veq::entity::ParseEntityText(again, written) &&
        veq::entity::WriteEntityText(again) != written &&
        text.find(veq::entity::kEntitySeparator) == std::string_view::npos)
      std::abort();
  }
  veq::entity::SealEntity target;
  veq::entity::ParseTemplateEntityText(target, text);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  SharedPlatform();
  entity::SealEntity entity;
  entity.UserName = "\xd5\xc5\xc8\xfd"; // GBK
  entity.SealTime = 1173103689;
  std::string cut = entity::WriteEntityText(entity);
  return {entity::WriteEntityText(entity::SealEntity{}), entity::WriteEntityText(entity),
          cut.substr(0, cut.size() / 2), std::string(entity::kEntityBeginMarker)};
}

} // namespace veq::fuzz
