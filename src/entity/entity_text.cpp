#include "src/entity/entity_text.h"

#include "platform/text/text.h"

#include <cstdint>

namespace veq::entity {

namespace {

constexpr int kDisplayFlagsIndex = 3;
constexpr int kSealTimeIndex = 30;

bool IsTemplateSkipped(int index) {
  return (index >= 8 && index <= 17) || index == kSealTimeIndex;
}

// Both readers. The loop stops at the first separator that is not found at a position greater
// than 0; since positions are offsets into the whole text, only a separator at the very start
// can stop it early, and that ends the read before field 0.
bool ParseFields(SealEntity& entity, std::string_view text, bool (*skip)(int index)) {
  if (text.empty())
    return true;

  std::int32_t display_flags = 0;
  std::size_t start = 0;
  int index = 0;
  std::size_t separator = text.find(kEntitySeparator, start);
  while (separator != std::string_view::npos && separator > 0) {
    std::string_view field =
        start < separator ? text.substr(start, separator - start) : std::string_view();
    start = separator + kEntitySeparator.size();

    if (!field.empty() && index <= kEntityFieldCount) {
      if (index == 0) {
        // Field 0 is the first one read, so a rejected text has changed nothing yet.
        if (field != kEntityBeginMarker)
          return false;
      } else if (index == kDisplayFlagsIndex) {
        display_flags = text::ParseInt(field);
      } else if (!skip(index)) {
        const EntityField& entry = FieldAt(index);
        if (entry.IsNumber()) {
          entity.*entry.number = text::ParseInt(field);
          if (index == kSealTimeIndex)
            entity.PrevSealTime = entity.SealTime;
        } else {
          entity.*entry.text = std::string(field);
        }
      }
    }

    ++index;
    separator = text.find(kEntitySeparator, start);
  }

  entity.m_lEntityShow = display_flags;
  return true;
}

bool SkipNothing(int) {
  return false;
}

} // namespace

std::string WriteEntityText(const SealEntity& entity) {
  std::string text(kEntityBeginMarker);
  text += kEntitySeparator;
  for (const EntityField& field : kEntityFields) {
    if (field.IsNumber())
      text += text::FormatInt(entity.*field.number);
    else
      text += entity.*field.text;
    text += kEntitySeparator;
  }
  text += kEntityEndMarker;
  return text;
}

bool ParseEntityText(SealEntity& entity, std::string_view text) {
  return ParseFields(entity, text, SkipNothing);
}

bool ParseTemplateEntityText(SealEntity& entity, std::string_view text) {
  return ParseFields(entity, text, IsTemplateSkipped);
}

bool SyncEntity(SealEntity& entity, bool load, std::string& entityText) {
  if (load && !entityText.empty())
    return ParseEntityText(entity, entityText);
  entityText = WriteEntityText(entity);
  return true;
}

} // namespace veq::entity
