// The word processor's document model: what the automation surface answers about a document.
//
// The model is a snapshot made from the file's parts (host/docx makes it and makes it anew
// after every change), so what the automation reads is always what would be saved. Texts are
// UTF-16 as the word processor's automation returns them. Numbers follow the word processor's
// own enumerations so the automation layer passes them through unchanged. Indices are 0-based
// inside the model; the automation layer adds 1 for its collections.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::document {

// WdProtectionType.
enum ProtectionType : int {
  kNoProtection = -1,
  kAllowOnlyRevisions = 0,
  kAllowOnlyComments = 1,
  kAllowOnlyFormFields = 2,
  kNoReadOnly = 3, // read only
};

// WdFieldType values the host knows by name; others read as kFieldEmpty.
enum FieldType : int {
  kFieldEmpty = -1,
  kFieldEmbed = 58,
  kFieldFormTextInput = 70,
  kFieldFormCheckBox = 71,
  kFieldFormDropDown = 83,
  kFieldOcx = 87,
};

// WdFieldKind.
enum FieldKind : int {
  kFieldKindNone = 0,
  kFieldKindHot = 1,
  kFieldKindWarm = 2,
  kFieldKindCold = 3
};

// WdInlineShapeType.
enum InlineShapeType : int {
  kInlineEmbeddedOle = 1,
  kInlineLinkedOle = 2,
  kInlinePicture = 3,
  kInlineLinkedPicture = 4,
  kInlineOleControl = 5,
  kInlineHorizontalLine = 6,
  kInlineChart = 12,
};

// MsoShapeType.
enum ShapeType : int {
  kShapeAuto = 1,
  kShapeChart = 3,
  kShapeGroup = 6,
  kShapeEmbeddedOle = 7,
  kShapeLine = 9,
  kShapeOleControl = 12,
  kShapePicture = 13,
  kShapeTextEffect = 15,
  kShapeTextBox = 17,
};

// Where an object stands: the section whose range holds it (-1: a header, footer, note or
// comment, outside every section range).
struct Place {
  int section = -1;
  int paragraph = -1; // index of the body paragraph (document order), -1 outside the body
};

// An OLE object or control: embedded objects, ActiveX controls (forms controls, seals).
struct OleObject {
  std::u16string prog_id;  // "Forms.TextBox.1", "VAVIDeredivAdur.VEQESforWord.1", ...
  std::string class_id;    // "{8BD21D10-EC42-11CE-9E0D-00AA006002F3}"; empty for embeddings
  bool is_control = false; // an ActiveX control (has a name and maybe a value)
  std::u16string name;     // the control's name
  // The control's value: the text of a text box, combo box or list box, the caption of a
  // label, "1"/"0" for a check box or option button. Absent when the state holds none.
  std::optional<std::u16string> value;
  int seal = -1; // index into Document::seals when the control is a seal
};

struct InlineShape {
  int type = kInlinePicture;
  float width = 0, height = 0; // points
  Place place;
  std::optional<OleObject> ole;
};

struct Shape {
  int type = kShapeAuto;
  std::u16string name;
  float left = 0, top = 0, width = 0, height = 0; // points
  Place place;
  bool has_text_frame = false;
  std::u16string text_frame_text; // Range.Text of the text frame
  std::u16string text_effect_text;
  std::optional<OleObject> ole;
  std::vector<Shape> group_items;
};

struct Field {
  int type = kFieldEmpty;
  int kind = kFieldKindWarm;
  std::u16string code;
  std::u16string result;
  Place place;
  int inline_shape = -1; // index into Document::inline_shapes
  int form_field = -1;   // index into Document::form_fields
};

struct FormField {
  int type = kFieldFormTextInput; // 70, 71 or 83
  std::u16string name;
  std::u16string result;
  bool enabled = true;
  bool checkbox_value = false;
  std::vector<std::u16string> dropdown_entries;
  int dropdown_value = 0; // 1-based selected entry, 0 with no entries
  std::u16string range_text;
  Place place;
};

struct Note {
  std::u16string text; // Range.Text of the note
  std::u16string author;
  Place place; // where its reference stands
};

struct HeaderFooter {
  bool exists = false; // defined by this section or inherited from an earlier one
  bool linked = false; // inherited from the previous section
  std::u16string text; // Range.Text
};

// Index in the three-item collections: primary, first page, even pages.
enum HeaderFooterIndex : int { kPrimary = 0, kFirstPage = 1, kEvenPages = 2 };

struct Section {
  std::u16string text; // Range.Text
  std::array<HeaderFooter, 3> headers;
  std::array<HeaderFooter, 3> footers;
};

// A seal control: an ActiveX control of the seal class with its persisted properties.
struct SealControl {
  std::string part_name; // the control's part, "word/activeX/activeX1.xml"
  std::u16string name;
  std::uint32_t cx = 0, cy = 0; // HIMETRIC
  std::u16string entity;        // "VEQSealEntity"
  bool floating = false;
  float left = 0, top = 0, width = 0, height = 0; // points
  Place place;
  int inline_shape = -1; // index into Document::inline_shapes, or
  int shape = -1;        // index into Document::shapes
};

struct Protection {
  int type = kNoProtection;
  bool has_password = false;
};

struct Document {
  std::u16string full_name;
  std::vector<Section> sections; // never empty for a loaded document
  int paragraph_count = 0;       // body paragraphs
  std::vector<Field> fields;
  std::vector<FormField> form_fields;
  std::vector<InlineShape> inline_shapes;
  std::vector<Shape> shapes;
  std::vector<Note> comments;
  std::vector<Note> footnotes;
  std::vector<Note> endnotes;
  std::vector<SealControl> seals;
  Protection protection;
  bool forms_design = false;

  // The objects whose place is inside section `section` (0-based), as Range.Fields and the
  // like return them for the section's range.
  std::vector<int> FieldsIn(int section) const;
  std::vector<int> FormFieldsIn(int section) const;
  std::vector<int> ShapesIn(int section) const;
  std::vector<int> InlineShapesIn(int section) const;
  std::vector<int> CommentsIn(int section) const;
  std::vector<int> FootnotesIn(int section) const;
  std::vector<int> EndnotesIn(int section) const;
};

} // namespace veq::host::document
