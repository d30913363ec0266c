// The errors the automation surface raises, with the word processor's own error numbers
// (an HRESULT of facility "control", 0x800A0000 plus the number) and texts, so callers that
// catch a particular error by its number behave as they do with the real word processor.
#pragma once

#include "platform/wintypes.h"

namespace veq::host::automation {

struct WordError {
  HRESULT code;
  const char16_t* text;
};

// 4198: a command that could not be carried out (saving failed).
inline constexpr WordError kCommandFailed{MakeHResult(0x800A1066u), u"Command failed"};
// 4248: ActiveDocument and the like while no document is open.
inline constexpr WordError kNoDocumentOpen{
    MakeHResult(0x800A1098u), u"This command is not available because no document is open."};
// 4605: Protect on a document that is protected already.
inline constexpr WordError kAlreadyProtected{
    MakeHResult(0x800A11FDu),
    u"This method or property is not available because the document is already protected."};
// 4605 as well: Unprotect on a document that is not protected.
inline constexpr WordError kNotProtected{
    MakeHResult(0x800A11FDu),
    u"This method or property is not available because the document is not protected."};
// 4605 as well: a member the object has in general but not in its present kind (the text
// frame of a picture, the value of a check box that is a drop-down).
inline constexpr WordError kNotAvailableHere{
    MakeHResult(0x800A11FDu),
    u"This method or property is not available because this object does not support it."};
// 4608: an argument outside the values the member accepts.
inline constexpr WordError kValueOutOfRange{MakeHResult(0x800A1200u), u"Value out of range"};
// 5485: Unprotect with another password than the document's.
inline constexpr WordError kWrongPassword{MakeHResult(0x800A156Du), u"The password is incorrect."};
// 5941: Item with an index or name the collection does not hold.
inline constexpr WordError kNoSuchMember{MakeHResult(0x800A1735u),
                                         u"The requested member of the collection does not exist."};

} // namespace veq::host::automation
