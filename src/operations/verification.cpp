#include "src/operations/verification.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "src/control/seal_control.h"
#include "src/entity/seal_record.h"
#include "src/sources/server_data.h"
#include "src/word/document_operations.h"

namespace veq::operations {

namespace {

// The time an invalidation is recorded with: the seal server's time; without one the local
// clock stands in, as it does for sealing.
std::int64_t InvalidationTime() {
  sources::CGetESealServerData server;
  const std::int64_t server_time = server.GetServerTime();
  return server_time != 0 ? server_time : platform::Current().clock->Now();
}

} // namespace

void CheckBinding(control::SealControl& control, LONG* fail) {
  *fail = 0;
  const entity::SealEntity& entity = control.Entity();
  if (entity.SealImage.empty() && entity.SignImage.empty())
    return; // nothing is sealed
  if (entity.Invalid == 1)
    return; // an invalid seal stays invalid
  control.UpdateContainerTitle();
  control.SetTrace("VerifyMe");

  const word::SealDataCopy copy = word::CopyControlSealData(control);
  const std::optional<std::string> digest = word::ComputeSealDigest(control, copy);
  // A document the word processor would not let us read gives no verdict: the seal is left
  // as it is rather than condemned for our failure to read it.
  if (!digest || *digest == copy.entity.DocDigest)
    return;
  if (copy.entity.m_bLockFile != 0)
    return; // the seal locked the document: what changed is not the seal's concern

  control.SetFlag(&control::ControlFlags::busy, true);
  entity::SealEntity changed = control.Entity();
  entity::PrependPreviousSealEntry(changed);
  entity::PrependInvalidationEntry(changed, InvalidationTime());
  changed.Invalid = 1;
  control.SetEntity(std::move(changed));
  control.SyncEntity(false);
  control.SetFlag(&control::ControlFlags::busy, false);
  control.AfterChange();
  *fail = 1;
}

} // namespace veq::operations
