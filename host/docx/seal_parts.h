// The parts a control brings into a package: its control part (the class and, for a seal,
// the property bag that persists it), the binary part some controls keep their state in,
// and the fallback picture the main part draws for readers without the control.
#pragma once

#include "host/docx/forms_state.h"
#include "host/docx/package.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veq::host::docx {

// The seal control's class.
inline constexpr const char* kSealClassId = "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}";
inline constexpr const char16_t* kSealProgId = u"VAVIDeredivAdur.VEQESforWord.1";

// The programmatic name of a control class the host knows ("Forms.TextBox.1"...); empty for
// others.
std::u16string ProgIdOfClass(const std::string& class_id);

// What a control part says of its control.
struct ControlPart {
  std::string class_id;                               // upper case
  std::map<std::string, std::u16string> property_bag; // ax:ocxPr name -> value
  // The state kept in the control's binary part; none when the control persists to its
  // property bag or the binary part is missing or damaged (the control then shows no value).
  std::optional<FormsState> binary_state;
};

// Reads a control part; none when `part` is no ax:ocx part.
std::optional<ControlPart> ReadControlPart(const Package& package, const std::string& part);
// ReadControlPart for a package loaded for reading: a part in the plain form a control part is
// written in is read from its bytes as they are inflated, with no tree of it kept.
std::optional<ControlPart> ReadControlPartOnce(const Package& package, const std::string& part);

// Property-bag values of a control part: each property is found or added first, then all are
// written. False (and nothing changes) when the part is missing or not XML.
bool SetControlProperties(Package& package, const std::string& control_part,
                          const std::vector<std::pair<const char*, std::string>>& properties);

// The parts of a new seal and how `source` (the main part) names them.
struct NewSealParts {
  std::string control_part;
  std::string control_rel, image_rel; // relationship ids in `source`
};
NewSealParts AddSealParts(Package& package, const std::string& source, std::uint32_t cx,
                          std::uint32_t cy, const std::u16string& entity,
                          const std::string& fallback_png);

// Replaces the fallback picture `source`'s relationship `image_rel` names, in place when it
// is a PNG media part of that relationship alone, else in a new part the relationship then
// names; false when there is no such relationship.
bool ReplaceFallbackPicture(Package& package, const std::string& source,
                            const std::string& image_rel, const std::string& png);

// Removes a control's relationships from `source`, its control part with the parts that one
// names, and its fallback picture unless another relationship of `source` still uses it.
void RemoveControlParts(Package& package, const std::string& source,
                        const std::string& control_part, const std::string& control_rel,
                        const std::string& image_rel);

} // namespace veq::host::docx
