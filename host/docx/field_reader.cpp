/*
 * Works out what a field is and tracks the fields open while a story is read. FieldStack keeps
 * them innermost last: Open pushes, Separate and AddCode build the innermost code, Route hands
 * story text to results or code, and Close pops. ReadEndedField then types the popped field by its
 * code's first word or, when it has no known code, by its w:ffData. ReadFormField builds the
 * model's form field and also yields a drop-down's shown entry.
 */
#include "host/docx/field_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace veq::host::docx {
namespace {

struct FieldName {
  const char* name;
  int type;
};

// WdFieldType by the field code's first word.
constexpr FieldName kFieldTypes[] = {
    {"REF", 3},
    {"XE", 4},
    {"FTNREF", 5},
    {"SET", 6},
    {"IF", 7},
    {"INDEX", 8},
    {"TC", 9},
    {"STYLEREF", 10},
    {"RD", 11},
    {"SEQ", 12},
    {"TOC", 13},
    {"INFO", 14},
    {"TITLE", 15},
    {"SUBJECT", 16},
    {"AUTHOR", 17},
    {"KEYWORDS", 18},
    {"COMMENTS", 19},
    {"LASTSAVEDBY", 20},
    {"CREATEDATE", 21},
    {"SAVEDATE", 22},
    {"PRINTDATE", 23},
    {"REVNUM", 24},
    {"EDITTIME", 25},
    {"NUMPAGES", 26},
    {"NUMWORDS", 27},
    {"NUMCHARS", 28},
    {"FILENAME", 29},
    {"TEMPLATE", 30},
    {"DATE", 31},
    {"TIME", 32},
    {"PAGE", 33},
    {"=", 34},
    {"QUOTE", 35},
    {"INCLUDE", 36},
    {"PAGEREF", 37},
    {"ASK", 38},
    {"FILLIN", 39},
    {"DATA", 40},
    {"NEXT", 41},
    {"NEXTIF", 42},
    {"SKIPIF", 43},
    {"MERGEREC", 44},
    {"DDE", 45},
    {"DDEAUTO", 46},
    {"GLOSSARY", 47},
    {"PRINT", 48},
    {"EQ", 49},
    {"GOTOBUTTON", 50},
    {"MACROBUTTON", 51},
    {"AUTONUMOUT", 52},
    {"AUTONUMLGL", 53},
    {"AUTONUM", 54},
    {"IMPORT", 55},
    {"LINK", 56},
    {"SYMBOL", 57},
    {"EMBED", 58},
    {"MERGEFIELD", 59},
    {"USERNAME", 60},
    {"USERINITIALS", 61},
    {"USERADDRESS", 62},
    {"BARCODE", 63},
    {"DOCVARIABLE", 64},
    {"SECTION", 65},
    {"SECTIONPAGES", 66},
    {"INCLUDEPICTURE", 67},
    {"INCLUDETEXT", 68},
    {"FILESIZE", 69},
    {"FORMTEXT", 70},
    {"FORMCHECKBOX", 71},
    {"NOTEREF", 72},
    {"TOA", 73},
    {"TA", 74},
    {"MERGESEQ", 75},
    {"PRIVATE", 77},
    {"DATABASE", 78},
    {"AUTOTEXT", 79},
    {"COMPARE", 80},
    {"ADDIN", 81},
    {"FORMDROPDOWN", 83},
    {"ADVANCE", 84},
    {"DOCPROPERTY", 85},
    {"CONTROL", 87},
    {"HYPERLINK", 88},
    {"AUTOTEXTLIST", 89},
    {"LISTNUM", 90},
    {"HTMLCONTROL", 91},
    {"BIDIOUTLINE", 92},
    {"ADDRESSBLOCK", 93},
    {"GREETINGLINE", 94},
    {"SHAPE", 95},
};

// By kFieldTypes the cold types are XE, TC, RD, TA, PRIVATE and SET, and the hot ones are
// GOTOBUTTON and MACROBUTTON. Any other number, kFieldEmpty included, is warm.
int FieldKindOfType(int type) {
  switch (type) {
  case 4:
  case 9:
  case 11:
  case 74:
  case 77:
  case 6:
    return document::kFieldKindCold; // marks without a result
  case 50:
  case 51:
    return document::kFieldKindHot;
  default:
    return document::kFieldKindWarm;
  }
}

} // namespace

int FieldTypeOfCode(const std::u16string& code) {
  // A code that is empty or holds only blanks gives kFieldEmpty.
  std::size_t start = code.find_first_not_of(u" \t\r\n");
  if (start == std::u16string::npos)
    return document::kFieldEmpty;
  // A formula needs no space after '=', so "=2+3" gives 34 before any word is read.
  if (code[start] == u'=')
    return 34;
  // The word ends at a blank or a backslash, so "PAGE\* Arabic" reads as PAGE.
  std::size_t end = code.find_first_of(u" \t\r\n\\", start);
  std::string word;
  for (std::size_t i = start; i < code.size() && i < end; ++i) {
    // Matching ignores ASCII case, so " pageref _Ref1 \h" gives 37. A non-ASCII character becomes
    // '?', so such a word matches no entry.
    word += static_cast<char>(code[i] < 0x80 ? std::toupper(code[i]) : '?');
  }
  for (const FieldName& known : kFieldTypes) {
    if (word == known.name)
      return known.type;
  }
  return document::kFieldEmpty;
}

// ---- the open fields

void FieldStack::Separate() {
  if (!open_.empty())
    open_.back().in_result = true;
}

void FieldStack::AddCode(std::u16string_view text) {
  // Code text is dropped when no field is open or the innermost one has separated.
  if (!open_.empty() && !open_.back().in_result)
    open_.back().code += text;
}

bool FieldStack::Route(std::u16string_view text) {
  // With no field open, both loops run zero times and the text counts as shown.
  bool shown = true;
  for (const OpenField& field : open_)
    shown = shown && field.in_result;
  if (shown) {
    for (OpenField& field : open_)
      field.result += text;
    return true;
  }
  // This point is reached only when some open field is still in its code. The innermost field
  // alone takes the text, as result if it has separated.
  OpenField& inner = open_.back();
  (inner.in_result ? inner.result : inner.code) += text;
  return false;
}

int FieldStack::ResultField() const {
  // The search runs from the innermost outward, skipping uncollected fields (-1) and those still
  // in their code.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->field >= 0 && it->in_result)
      return it->field;
  }
  return -1;
}

OpenField FieldStack::Close() {
  // A field must be open.
  OpenField field = std::move(open_.back());
  open_.pop_back();
  return field;
}

// ---- ended fields

EndedField ReadEndedField(const OpenField& field) {
  EndedField ended;
  int type = FieldTypeOfCode(field.code);
  // A field with w:ffData but no known code is a form field. Its kind is checkBox, then ddList,
  // otherwise text input.
  if (field.ff_data && type == document::kFieldEmpty) {
    if (FirstChild(field.ff_data, ns::kW, "checkBox"))
      type = document::kFieldFormCheckBox;
    else if (FirstChild(field.ff_data, ns::kW, "ddList"))
      type = document::kFieldFormDropDown;
    else
      type = document::kFieldFormTextInput;
  }
  if (type == document::kFieldFormDropDown) {
    document::FormField probe = ReadFormField(field.ff_data, type, field.result);
    // Only a drop-down with no result runs shows its selected entry. With entries A, B, C and a
    // w:result of 1, dropdown_value is 2 and shown_entry is "B".
    if (field.result.empty() && probe.dropdown_value > 0) {
      ended.shown_entry = probe.dropdown_entries[probe.dropdown_value - 1];
    }
  }
  ended.type = type;
  ended.kind = FieldKindOfType(type);
  // Result text from the runs wins. Other fields without it keep an empty result.
  ended.result = field.result.empty() ? ended.shown_entry : field.result;
  ended.is_form_field = type == document::kFieldFormTextInput ||
                        type == document::kFieldFormCheckBox ||
                        type == document::kFieldFormDropDown;
  return ended;
}

document::FormField ReadFormField(xmlNode* ff_data, int type, const std::u16string& result) {
  document::FormField form;
  // Any type other than check box or drop-down is read as a text input.
  form.type = type == document::kFieldFormCheckBox || type == document::kFieldFormDropDown
                  ? type
                  : document::kFieldFormTextInput;
  if (xmlNode* name = FirstChild(ff_data, ns::kW, "name")) {
    form.name = Utf8ToU16(AttrOr(name, ns::kW, "val"));
  }
  if (xmlNode* enabled = FirstChild(ff_data, ns::kW, "enabled"))
    form.enabled = OnOff(enabled);
  if (form.type == document::kFieldFormCheckBox) {
    xmlNode* box = FirstChild(ff_data, ns::kW, "checkBox");
    // w:checked overrides w:default. With neither, checkbox_value keeps the FormField default.
    if (xmlNode* checked = FirstChild(box, ns::kW, "checked")) {
      form.checkbox_value = OnOff(checked);
    } else if (xmlNode* def = FirstChild(box, ns::kW, "default")) {
      form.checkbox_value = OnOff(def);
    }
    form.result = form.checkbox_value ? u"1" : u"0";
  } else if (form.type == document::kFieldFormDropDown) {
    xmlNode* list = FirstChild(ff_data, ns::kW, "ddList");
    for (xmlNode* entry : Children(list, ns::kW, "listEntry")) {
      form.dropdown_entries.push_back(Utf8ToU16(AttrOr(entry, ns::kW, "val")));
    }
    int selected = 0;
    // w:result, a zero-based index, wins over w:default, and a missing val reads as 0.
    if (xmlNode* chosen = FirstChild(list, ns::kW, "result")) {
      selected = std::atoi(AttrOr(chosen, ns::kW, "val", "0").c_str());
    } else if (xmlNode* def = FirstChild(list, ns::kW, "default")) {
      selected = std::atoi(AttrOr(def, ns::kW, "val", "0").c_str());
    }
    const int count = static_cast<int>(form.dropdown_entries.size());
    // The value is one-based, with 0 for no entries. With three entries, 5 clamps to 2 and gives
    // 3, and -1 clamps to 0 and gives 1.
    form.dropdown_value = count == 0 ? 0 : std::clamp(selected, 0, count - 1) + 1;
    form.result =
        form.dropdown_value > 0 ? form.dropdown_entries[form.dropdown_value - 1] : std::u16string();
    form.range_text = form.result;
  } else {
    // A text input keeps the result text its runs gave.
    form.result = result;
    form.range_text = result;
  }
  return form;
}

} // namespace veq::host::docx
