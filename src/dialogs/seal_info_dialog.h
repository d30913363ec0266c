// The seal information dialog (template 213, "签章信息"): one seal's sealer, source, binding
// and record, read-only.
#pragma once

#include "platform/wintypes.h"
#include "src/entity/seal_entity.h"

#include <string>
#include <vector>

namespace veq::dialogs {

// What the dialog shows, as its controls hold it after its start (texts ANSI).
struct SealInfoView {
  std::string organisation, department, name, title, reason, place, time, source;
  std::string binding_kind;              // 1516
  std::vector<std::string> bound_items;  // 1537
  std::vector<std::string> record_lines; // 1523, top first
};

// The view of a seal as the dialog builds it from the entity snapshot and the three flags.
SealInfoView BuildSealInfoView(const entity::SealEntity& seal, bool has_seal, bool resealed,
                               bool no_time);

// Runs the dialog modally over `owner` until "确定".
void RunSealInfoDialog(HWND owner, const entity::SealEntity& seal, bool has_seal, bool resealed,
                       bool no_time);

} // namespace veq::dialogs
