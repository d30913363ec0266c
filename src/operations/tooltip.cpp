/*
 * Builds a seal's tooltip text and colour: a heading chosen from its state, six labelled signer
 * lines and a line on viewing, then a cut to the control's byte limit. Entity fields are appended
 * unconverted, while every built-in text goes through Utf8ToAnsi.
 */
#include "src/operations/tooltip.h"

#include "platform/text/text.h"
#include "src/entity/seal_state.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"

namespace veq::operations {

namespace {

// The tooltip control takes at most this many bytes of text.
constexpr std::size_t kTooltipLimit = 499;

std::string Utf8(const char* text) {
  return text::Utf8ToAnsi(text);
}

} // namespace

TooltipContent BuildTooltip(const entity::SealEntity& entity) {
  TooltipContent content;
  std::string& text = content.text;
  // Invalid outranks SealTime, so such a seal shows in red.
  if (entity.Invalid != 0) {
    text = Utf8(resources::texts::kTooltipInvalid);
    content.colour = RGB(255, 0, 0);
  } else if (entity.SealTime > 0) {
    // Resealed comes first; otherwise a non-empty history means resealed after invalidation;
    // neither means the original seal.
    int label_id = entity.Resealed != 0          ? resources::IDS_STATE_RESEALED
                   : !entity.SealHistory.empty() ? resources::IDS_STATE_RESEALED_AFTER_INVALID
                                                 : resources::IDS_STATE_ORIGINAL;
    std::string label = resources::LoadString(label_id);
    // A missing string resource falls back to the plain valid heading.
    if (label.empty()) {
      text = Utf8(resources::texts::kTooltipValid);
    } else {
      text = Utf8(resources::texts::kTooltipValidBefore) + label +
             Utf8(resources::texts::kTooltipValidAfter);
    }
    content.colour = RGB(0, 0, 0);
  } else {
    text = Utf8(resources::texts::kTooltipNotSealed);
    content.colour = RGB(0, 0, 0);
  }
  const struct {
    const char* label;
    const std::string& value;
  } lines[] = {{resources::texts::kTooltipOrganisation, entity.UserOrg},
               {resources::texts::kTooltipDepartment, entity.UserDept},
               {resources::texts::kTooltipName, entity.UserName},
               {resources::texts::kTooltipTitle, entity.UserTitle},
               {resources::texts::kTooltipReason, entity.SealReason},
               {resources::texts::kTooltipPlace, entity.SealPlace}};
  for (const auto& line : lines)
    text += Utf8(line.label) + line.value + "    \r\n";
  text += Utf8(entity.ViewNoClient != 0 ? resources::texts::kTooltipViewAllowed
                                        : resources::texts::kTooltipViewRefused);
  if (text.size() > kTooltipLimit) {
    // Cut at a character boundary so the tip never ends in half a GBK character.
    std::size_t cut = 0;
    while (cut < kTooltipLimit) {
      // Bytes from 0x81 count as two-byte leads; with a lead at byte 498, that character would end
      // at 500, so the cut stops at 498.
      std::size_t step = static_cast<unsigned char>(text[cut]) >= 0x81 ? 2 : 1;
      if (cut + step > kTooltipLimit)
        break;
      cut += step;
    }
    text.resize(cut);
  }
  return content;
}

} // namespace veq::operations
