// The state of a forms control ([MS-OFORMS]) kept in a control's binary part: the name and the
// value the model shows for it (a text box's text, a check box's "1"/"0", a label's caption).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veq::host::docx {

struct FormsState {
  std::optional<std::u16string> name;  // from the "\x03OCXNAME" stream, when present
  std::optional<std::u16string> value; // empty for controls that hold none (an image...)
};

// The value of the control of class `class_id` ("{8BD21D10-...}", any case) from its
// "Contents" stream. Controls without a value give nothing. Returns false and sets `error`
// when the stream contradicts itself (sizes beyond its end, an odd UTF-16 length...).
bool ReadFormsValue(std::string_view class_id, std::string_view contents,
                    std::optional<std::u16string>* value, std::string* error);

// The state of a control from its binary part: a compound file whose root holds "Contents"
// (and maybe "\x03OCXNAME") when the control persists to a storage, or the "Contents" stream
// itself when it persists to a stream.
bool ReadFormsState(std::string_view class_id, std::string_view part, FormsState* state,
                    std::string* error);

} // namespace veq::host::docx
