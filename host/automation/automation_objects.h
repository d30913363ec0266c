// The objects below a document, made on demand. Each holds its document and the indices of
// what it stands for in the model; nothing is copied, so an object made before an edit reads
// the edited document. Internal to the automation layer: callers only see IDispatch.
#pragma once

#include "host/automation/application.h"
#include "host/automation/word_errors.h"

namespace veq::host::automation {

// Raises one of the word processor's errors from a member's handler.
HRESULT RaiseWordError(com::Invocation& call, const WordError& error);
// Gives an object (or nothing, for a null pointer) as the call's result.
HRESULT ReturnObject(com::Invocation& call, IDispatch* object);

// What a Range stands for.
enum class Story {
  kSection,   // index: section
  kHeader,    // index: section, sub: WdHeaderFooterIndex - 1
  kFooter,    // as kHeader
  kComment,   // index: comment
  kFootnote,  // index: footnote
  kEndnote,   // index: endnote
  kFormField, // index: form field
  kTextFrame, // index: shape
};

struct RangeScope {
  Story story = Story::kSection;
  int index = 0;
  int sub = 0;
};

// Objects of a whole document (its collections hold every item of the main text).
com::ComPtr<IDispatch> MakeSections(Document* document);
com::ComPtr<IDispatch> MakeDocumentFields(Document* document);
com::ComPtr<IDispatch> MakeDocumentFormFields(Document* document);
com::ComPtr<IDispatch> MakeDocumentShapes(Document* document);
com::ComPtr<IDispatch> MakeRange(Document* document, RangeScope scope);

} // namespace veq::host::automation
