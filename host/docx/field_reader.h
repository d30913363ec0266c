// Fields as a story reads them: the stack of fields open at the reading point, what kind of
// field a code names, and the form field a w:ffData describes.
#pragma once

#include "host/document/document.h"
#include "host/docx/xml_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

// A field being read: opened by w:fldChar "begin" (or a w:fldSimple), its code until
// "separate", its result until "end".
struct OpenField {
  int field = -1;      // in the model's fields; -1 when the story's objects are not collected
  int form_field = -1; // in the model's form fields, once known to be one
  bool in_result = false;
  std::u16string code, result;
  xmlNode* ff_data = nullptr;
  document::Place place;
};

// The fields open in a story, innermost last.
class FieldStack {
public:
  bool empty() const { return open_.empty(); }
  void Open(OpenField field) { open_.push_back(std::move(field)); }
  // The innermost field's result begins (w:fldChar "separate").
  void Separate();
  // Field code text (w:instrText): the innermost field's, while it reads its code.
  void AddCode(std::u16string_view text);
  // Routes story text into the open fields. True when the story shows it: every open field
  // is in its result (each of them then takes the text as result); otherwise the innermost
  // field takes it as code or result.
  bool Route(std::u16string_view text);
  // The innermost collected field whose result is being read; -1 when there is none.
  int ResultField() const;
  // Ends the innermost field and hands it over.
  OpenField Close();

private:
  std::vector<OpenField> open_;
};

// What an ended field turns out to be.
struct EndedField {
  int type = document::kFieldEmpty; // WdFieldType
  int kind = document::kFieldKindWarm;
  std::u16string result; // as the model shows it
  // A drop-down's selected entry: the word processor draws it when the file carries no result
  // runs, so the story shows it where the field ends.
  std::u16string shown_entry;
  bool is_form_field = false; // a text input, check box or drop-down
};
EndedField ReadEndedField(const OpenField& field);

// The form field `ff_data` describes, for a field of `type` whose result text is `result`.
document::FormField ReadFormField(xmlNode* ff_data, int type, const std::u16string& result);

// WdFieldType by the field code's first word; kFieldEmpty for an unknown or empty code.
int FieldTypeOfCode(const std::u16string& code);

} // namespace veq::host::docx
