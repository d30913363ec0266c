// The text form of the seal entity, the value of the control's "VEQSealEntity" property:
// the begin marker, then fields 1 to 45, each followed by the separator, then the end marker.
// It must stay byte for byte what every earlier version of the seal wrote and read.
#pragma once

#include "src/entity/seal_entity.h"

#include <string>
#include <string_view>

namespace veq::entity {

inline constexpr std::string_view kEntitySeparator = "\r\n--END--\r\n";
inline constexpr std::string_view kEntityBeginMarker = "VEQESealEntityBeging - Kelvadorin -2004";
inline constexpr std::string_view kEntityEndMarker = "VEQESealEntityEnd - Kelvadorin -2004 \r\n";

// The whole entity as text. A field holding the separator would shift every later field on
// reading; nothing the system stores contains it, so it is not checked.
std::string WriteEntityText(const SealEntity& entity);

// Reads a text into the entity. Only fields present and not empty change their member, with
// one exception: the display flags (field 3) always take the text's value, 0 when it has none.
// Field 30 sets SealTime and PrevSealTime. An empty text changes nothing. Returns false, with
// the entity untouched, when the text starts with something other than the begin marker.
bool ParseEntityText(SealEntity& entity, std::string_view text);

// The reader for batch sealing's template: as ParseEntityText, but the document's own binding,
// digest, state flags, history, record and time (fields 8 to 17 and 30) are never taken from
// the template.
bool ParseTemplateEntityText(SealEntity& entity, std::string_view text);

// The control's sync between its members and its property text. With load set and a
// non-empty text, the text is read into the entity; otherwise the entity is written into a
// new text. False only when a read met the wrong begin marker.
bool SyncEntity(SealEntity& entity, bool load, std::string& entityText);

} // namespace veq::entity
