// The word processor's automation members this system uses, by the dispatch ids its type
// library publishes. Calls go by id only, never by name, as they do against the real one.
#pragma once

#include "platform/wintypes.h"

namespace veq::word::ids {

// Application
inline constexpr DISPID kActiveDocument = 3;
inline constexpr DISPID kVersion = 24;
inline constexpr DISPID kScreenUpdating = 26;
inline constexpr DISPID kQuit = 1105;
// Document
inline constexpr DISPID kSections = 15;
inline constexpr DISPID kFields = 20;
inline constexpr DISPID kFormFields = 21;
inline constexpr DISPID kFullName = 29;
inline constexpr DISPID kProtectionType = 60;
inline constexpr DISPID kShapes = 62;
inline constexpr DISPID kFormsDesign = 100;
inline constexpr DISPID kSave = 108;
inline constexpr DISPID kProtect = 120;
inline constexpr DISPID kUnprotect = 121;
inline constexpr DISPID kToggleFormsDesign = 144;
// Collections: Count is 2 for sections, shapes, shape ranges and notes, 1 for fields, form
// fields and headers/footers; Item is the default member.
inline constexpr DISPID kCount2 = 2;
inline constexpr DISPID kCount1 = 1;
inline constexpr DISPID kItem = 0;
// Section
inline constexpr DISPID kSectionRange = 0;
inline constexpr DISPID kHeaders = 121;
inline constexpr DISPID kFooters = 122;
// HeaderFooter
inline constexpr DISPID kHeaderFooterRange = 0;
// Range
inline constexpr DISPID kText = 0;
inline constexpr DISPID kFootnotes = 54;
inline constexpr DISPID kEndnotes = 55;
inline constexpr DISPID kComments = 56;
inline constexpr DISPID kRangeFields = 64;
inline constexpr DISPID kRangeFormFields = 65;
inline constexpr DISPID kShapeRange = 311;
// Footnote, Endnote, Comment
inline constexpr DISPID kNoteRange = 4;
inline constexpr DISPID kCommentRange = 1003;
// Field
inline constexpr DISPID kFieldType = 1;
inline constexpr DISPID kFieldKind = 3;
inline constexpr DISPID kFieldInlineShape = 12;
// InlineShape
inline constexpr DISPID kInlineOleFormat = 5;
inline constexpr DISPID kInlineType = 6;
inline constexpr DISPID kInlineHeight = 8;
inline constexpr DISPID kInlineWidth = 9;
// Shape
inline constexpr DISPID kShapeHeight = 109;
inline constexpr DISPID kShapeLeft = 111;
inline constexpr DISPID kShapeName = 115;
inline constexpr DISPID kShapeTextEffect = 120;
inline constexpr DISPID kShapeTextFrame = 121;
inline constexpr DISPID kShapeTop = 123;
inline constexpr DISPID kShapeType = 124;
inline constexpr DISPID kShapeWidth = 128;
inline constexpr DISPID kShapeOleFormat = 500;
// TextFrame, TextEffectFormat
inline constexpr DISPID kTextRange = 1001;
inline constexpr DISPID kHasText = 5008;
inline constexpr DISPID kTextEffectText = 110;
// OLEFormat
inline constexpr DISPID kProgId = 2;
inline constexpr DISPID kOleObject = 14;
// FormField
inline constexpr DISPID kFormFieldType = 0;
inline constexpr DISPID kFormFieldName = 2;
inline constexpr DISPID kFormFieldResult = 10;
inline constexpr DISPID kFormFieldCheckBox = 12;
inline constexpr DISPID kFormFieldDropDown = 13;
inline constexpr DISPID kFormFieldRange = 17;
// CheckBox, DropDown, ListEntry
inline constexpr DISPID kCheckBoxValue = 4;
inline constexpr DISPID kDropDownValue = 2;
inline constexpr DISPID kListEntries = 3;
inline constexpr DISPID kListEntryName = 2;
// A form control's own object
inline constexpr DISPID kControlName = static_cast<DISPID>(0x80010000u);
inline constexpr DISPID kControlText = -517;
inline constexpr DISPID kControlValue = 0;

// Kinds and types the walks test.
inline constexpr LONG kFieldKindHot = 2;
inline constexpr LONG kInlineOleControl = 5;
inline constexpr LONG kShapeAutoShape = 1;
inline constexpr LONG kShapeEmbeddedOle = 5;
inline constexpr LONG kShapeOleControl = 12;
inline constexpr LONG kShapeTypeTextEffect = 15;
inline constexpr LONG kShapeTextBox = 17;
inline constexpr LONG kFormFieldCheckBoxType = 71;
inline constexpr LONG kFormFieldTextType = 70;
inline constexpr LONG kFormFieldDropDownType = 83;

} // namespace veq::word::ids
