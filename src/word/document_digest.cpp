// The document digest: which text of the document and of the seal goes into the digest file,
// in which order and in which form. Every byte here decides whether seals made elsewhere
// verify, so the pieces, their formats and their order must not change.
#include "platform/text/text.h"
#include "src/control/identity.h"
#include "src/resources/texts.h"
#include "src/word/seal_statement.h"
#include "src/word/word_calls.h"
#include "src/word/word_connection.h"
#include "src/word/word_ids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veq::word {

namespace {

// Section text goes to the file in pieces of this size.
constexpr std::size_t kSectionPiece = 32000;

// Output longer than 255 bytes is cut to what fits in the buffer; an encoding error or an empty
// result gives an empty string.
std::string Format(const char* format, auto... values) {
  char buffer[256];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  if (length <= 0)
    return {};
  return std::string(buffer,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// Truncated toward zero, kept inside the 32-bit range.
int Truncate(float value) {
  // NaN gives 0. For example 12.9 gives 12, -3.7 gives -3 and 3e10 gives INT_MAX.
  if (std::isnan(value))
    return 0;
  const double truncated = std::trunc(static_cast<double>(value));
  if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(truncated);
}

// A header or footer counts only when it holds at least one visible ASCII character: the
// word processor leaves a lone paragraph mark in every empty one.
bool IsPrintable(const std::string& text) {
  // A text shorter than two bytes fails without a scan. After that, only bytes 0x21 to 0x7E count,
  // so spaces, tabs and paragraph marks alone do not.
  if (text.size() < 2)
    return false;
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E;
  });
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Converted to ANSI once and then reused for every digest.
const std::string& ProgressCaption() {
  static const std::string caption = text::Utf8ToAnsi(resources::texts::kDigestProgressCaption);
  return caption;
}

enum class ControlValue { kText, kBoolean, kDefaultValue, kNone };

// How a form control's value is read, by its ProgID; kNone for controls without a value.
bool ValueKindOf(const std::string& prog_id, ControlValue* kind) {
  // Any other ProgID returns false and leaves *kind as it was, so callers start it at kNone.
  if (prog_id == "Forms.TextBox.1" || prog_id == "Forms.ComboBox.1" ||
      prog_id == "Forms.ListBox.1") {
    *kind = ControlValue::kText;
    return true;
  }
  if (prog_id == "Forms.CheckBox.1" || prog_id == "Forms.OptionButton.1") {
    *kind = ControlValue::kBoolean;
    return true;
  }
  if (prog_id == "Forms.Label.1") {
    *kind = ControlValue::kDefaultValue;
    return true;
  }
  return false;
}

// A failed read still yields a value ("false" or empty), so a value line is always written for a
// value control.
std::string ReadControlValue(IDispatch* control_object, ControlValue kind) {
  switch (kind) {
  case ControlValue::kText:
    return GetText(control_object, ids::kControlText);
  case ControlValue::kBoolean: {
    bool value = false;
    if (FAILED(GetValue(control_object, ids::kControlValue).ToBool(&value)))
      value = false;
    return value ? "true" : "false";
  }
  case ControlValue::kDefaultValue: {
    std::string value;
    if (FAILED(GetValue(control_object, ids::kControlValue).ToAnsi(&value)))
      value.clear();
    return value;
  }
  case ControlValue::kNone:
    break;
  }
  return {};
}

} // namespace

// Splits 100 progress points between section text and items, according to the number of items, and
// divides both by the number of digests in the run. Example: 40 items and 2 digests give sections
// 75 / 2 = 37.5 and items 25 / 2 = 12.5. With fewer than 5 items everything goes to sections. A
// digests value of zero or less counts as 1.
void WordConnection::SetProgressWeights(int digests) {
  const int items = form_field_count_ + inline_control_count_ + shape_count_;
  double section = 100;
  double item = 0;
  if (items >= 50) {
    section = 70;
    item = 30;
  } else if (items >= 30) {
    section = 75;
    item = 25;
  } else if (items >= 5) {
    section = 80;
    item = 20;
  }
  const double run = digests > 0 ? digests : 1;
  section_weight_ = section / run;
  item_weight_ = item / run;
}

void WordConnection::AdvanceSection() {
  if (section_count_ <= 0)
    return;
  // Each hashed section adds an equal share. For example, 37.5 points over 3 sections adds 12.5
  // per section.
  progress_sum_ += section_weight_ / section_count_;
  progress_.SetPosition(static_cast<int>(progress_sum_));
}

void WordConnection::AdvanceItem() {
  const int items = form_field_count_ + inline_control_count_ + shape_count_;
  if (items <= 0)
    return;
  // Shares are taken over every enumerated item, so a scope that skips some items still moves the
  // bar for each item visited.
  progress_sum_ += item_weight_ / items;
  progress_.SetPosition(static_cast<int>(progress_sum_));
}

bool WordConnection::IsScopeItem(const std::string& name) const {
  // Returns false while items_ is null, which is the case outside ComputeDigest.
  return items_ && std::find(items_->begin(), items_->end(), name) != items_->end();
}

// Writes, in order: the opening text, the chosen or all sections, the first section's headers and
// footers, the seal part, and the closing text, then finishes the file. items_ points into scope,
// so scope must outlive the call; it is cleared on both the normal and the exception path.
std::string WordConnection::ComputeDigest(const SealDataCopy& seal, const BindingScope& scope) {
  kind_ = scope.kind;
  items_ = &scope.items;
  hash_headers_ = false;
  hash_footers_ = false;
  progress_sum_ = 0;
  section_count_ = 0;

  writer_.Start();
  // This exact spelling is part of the hashed bytes.
  writer_.Write("RWK hashing beging...");
  progress_.Show(ProgressCaption());
  SetScreenUpdating(false);
  try {
    if (document_) {
      com::ComPtr<IDispatch> sections = GetObject(document_.Get(), ids::kSections);
      section_count_ = GetLong(sections.Get(), ids::kCount2);
      if (kind_ == ScopeKind::kSections) {
        for (const std::string& item : scope.items) {
          // The section prefix is 7 bytes, so substr(7) reads the number after it; for example, a
          // section item ending in "3" hashes section 3. Numbers outside 1 to section_count_ are
          // ignored.
          if (StartsWith(item, HeaderItem()))
            hash_headers_ = true;
          if (StartsWith(item, FooterItem())) {
            hash_footers_ = true;
          } else if (item.size() > 6) {
            const LONG number = text::ParseInt(std::string_view(item).substr(7));
            if (number >= 1 && number <= section_count_)
              HashSection(GetItem(sections.Get(), number).Get(), number);
          }
        }
        // Headers and footers come only from section 1 and are hashed after all chosen sections.
        if (hash_headers_ || hash_footers_) {
          com::ComPtr<IDispatch> first = GetItem(sections.Get(), 1);
          if (hash_headers_)
            HashHeadersFooters(first.Get(), ids::kHeaders);
          if (hash_footers_)
            HashHeadersFooters(first.Get(), ids::kFooters);
        }
      } else {
        // Whole-document and text-control scopes both visit every section; HashSection decides
        // what each one writes.
        for (LONG i = 1; i <= section_count_; ++i)
          HashSection(GetItem(sections.Get(), i).Get(), i);
      }
    }
  } catch (...) {
    // On any exception the half-written file is dropped and the screen is restored before the
    // exception is rethrown, so no digest file stays behind.
    items_ = nullptr;
    writer_.Abandon();
    progress_.Hide();
    SetScreenUpdating(true);
    throw;
  }
  // When the flag is off, the progress bar stays up for the next digest of the same run.
  if (hide_progress_after_digest_)
    progress_.Hide();
  SetScreenUpdating(true);

  // The seal's own data forms a separate part after the document's. The empty BeginPart that
  // follows keeps the closing text out of every part.
  writer_.BeginPart(PartName(PartKind::kSeal));
  HashSeal(seal);
  writer_.BeginPart({});
  writer_.Write("RWK hashing end.");
  items_ = nullptr;
  return writer_.Finish();
}

void WordConnection::WriteSectionText(const std::string& text) {
  // For example, 70000 bytes go out as 32000, 32000 and 6000; each piece is below kLongestPiece,
  // so none is cut.
  for (std::size_t offset = 0; offset < text.size(); offset += kSectionPiece)
    writer_.Write(std::string_view(text).substr(offset, kSectionPiece));
}

void WordConnection::HashSection(IDispatch* section, LONG number) {
  com::ComPtr<IDispatch> range = GetObject(section, ids::kSectionRange);
  IDispatch* r = range.Get();
  // True for whole-document and section scopes; only these write section text and notes.
  const bool whole_text = kind_ != ScopeKind::kTextControls;
  const std::string section_part = PartName(PartKind::kSection, number);

  // The bar moves for section text that is hashed, and only for it.
  if (!still_protected_ && whole_text) {
    writer_.BeginPart(section_part);
    WriteSectionText(GetText(r, ids::kText));
    AdvanceSection();
  }

  // Inline and floating shapes share one part across all sections; form fields switch to their own
  // parts in HashFormField.
  writer_.BeginPart(PartName(PartKind::kShapes));
  // The field count can change while controls are read, so it is asked before each step.
  com::ComPtr<IDispatch> fields = GetObject(r, ids::kRangeFields);
  for (LONG i = 1; fields && i <= GetLong(fields.Get(), ids::kCount1); ++i) {
    com::ComPtr<IDispatch> field = GetItem(fields.Get(), i);
    // Only hot fields that carry an inline shape are hashed, but every field advances the bar.
    if (GetLong(field.Get(), ids::kFieldKind) == ids::kFieldKindHot) {
      com::ComPtr<IDispatch> shape = GetObject(field.Get(), ids::kFieldInlineShape);
      if (shape)
        HashInlineShape(shape.Get());
    }
    AdvanceItem();
  }

  // Floating shapes are where the word processor raises errors for objects it cannot
  // describe; such an error ends this step only.
  try {
    // Shapes written before a WordCallError stay in the file, and the rest of this section's
    // shapes are skipped; any other exception still propagates to ComputeDigest.
    com::ComPtr<IDispatch> shapes = GetObject(r, ids::kShapeRange);
    const LONG count = shapes ? GetLong(shapes.Get(), ids::kCount2) : 0;
    for (LONG i = 1; i <= count; ++i) {
      HashFloatingShape(GetItem(shapes.Get(), i).Get());
      AdvanceItem();
    }
  } catch (const WordCallError&) {
  }

  com::ComPtr<IDispatch> form_fields = GetObject(r, ids::kRangeFormFields);
  const LONG form_field_count = form_fields ? GetLong(form_fields.Get(), ids::kCount1) : 0;
  for (LONG i = 1; i <= form_field_count; ++i) {
    HashFormField(GetItem(form_fields.Get(), i).Get());
    AdvanceItem();
  }

  // A text-control scope ends here, with no notes written.
  if (!whole_text)
    return;
  // Notes go back into the section's part, so that part's hash covers the section text and then
  // its notes, even though shapes and fields lie between them in the file.
  writer_.BeginPart(section_part);
  const struct {
    DISPID collection;
    DISPID range;
  } notes[] = {{ids::kComments, ids::kCommentRange},
               {ids::kFootnotes, ids::kNoteRange},
               {ids::kEndnotes, ids::kNoteRange}};
  for (const auto& kind : notes) {
    com::ComPtr<IDispatch> collection = GetObject(r, kind.collection);
    const LONG count = collection ? GetLong(collection.Get(), ids::kCount2) : 0;
    for (LONG i = 1; i <= count; ++i) {
      com::ComPtr<IDispatch> note = GetItem(collection.Get(), i);
      // An empty note writes nothing.
      const std::string text = GetText(GetObject(note.Get(), kind.range).Get(), ids::kText);
      if (!text.empty())
        writer_.Write(text);
    }
  }
}

void WordConnection::HashHeadersFooters(IDispatch* section, DISPID which) {
  // While protected, nothing is written and no part is begun.
  if (still_protected_)
    return;
  com::ComPtr<IDispatch> collection = GetObject(section, which);
  const LONG count = collection ? GetLong(collection.Get(), ids::kCount1) : 0;
  for (LONG i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> item = GetItem(collection.Get(), i);
    const std::string text =
        GetText(GetObject(item.Get(), ids::kHeaderFooterRange).Get(), ids::kText);
    // Each header or footer gets its own part named by section 1 and its index. The part is begun
    // even when its text is not printable, so it still appears in the record.
    writer_.BeginPart(PartName(which == ids::kHeaders ? PartKind::kHeader : PartKind::kFooter, 1,
                               static_cast<int>(i)));
    if (IsPrintable(text))
      writer_.Write(text);
  }
}

void WordConnection::HashInlineShape(IDispatch* shape) {
  const LONG type = GetLong(shape, ids::kInlineType);
  const float first = GetFloat(shape, ids::kInlineHeight);
  const float second = GetFloat(shape, ids::kInlineWidth);
  // The values are printed as read, height first and then width. For example, 72.6 and 30.2 with
  // type 3 give "Width: 72, Height: 30, Type: 3".
  const std::string size_line = Format("Width: %d, Height: %d, Type: %d", Truncate(first),
                                       Truncate(second), static_cast<int>(type));
  // A non-control inline shape writes only its size line, and only in whole-text scopes.
  if (type != ids::kInlineOleControl) {
    if (kind_ != ScopeKind::kTextControls)
      writer_.Write(size_line);
    return;
  }
  com::ComPtr<IDispatch> ole = TryGetObject(shape, ids::kInlineOleFormat);
  if (ole)
    HashOleObject(ole.Get(), size_line, false);
}

void WordConnection::HashOleObject(IDispatch* ole, const std::string& size_line, bool floating) {
  const std::string prog_id = GetText(ole, ids::kProgId);
  // Seals never enter another seal's digest: adding a seal must not invalidate the others.
  if (prog_id == control::kProgId)
    return;
  const bool whole_text = kind_ != ScopeKind::kTextControls;
  ControlValue value_kind = ControlValue::kNone;
  const bool has_value = ValueKindOf(prog_id, &value_kind);
  // In a text-control scope, only ProgIDs with a value are hashed.
  if (!whole_text && !has_value)
    return; // images and other objects are no text controls
  com::ComPtr<IDispatch> object = TryGetObject(ole, ids::kOleObject);
  if (!object)
    return;
  IDispatch* c = object.Get();
  if (has_value) {
    // In a text-control scope the control must be named in the scope items; whole-text scopes take
    // every value control.
    if (!whole_text && !IsScopeItem(GetText(c, ids::kControlName)))
      return;
    const std::string value = ReadControlValue(c, value_kind);
    // The fixed order is size line, ProgID, then value.
    writer_.Write(size_line);
    writer_.Write(prog_id);
    writer_.Write(value);
    return;
  }
  if (prog_id == "Forms.Image.1") {
    writer_.Write(size_line);
    writer_.Write(prog_id);
    return;
  }
  // A floating object that is neither a value control nor an image writes its ProgID alone; an
  // inline one also writes its size line and control name.
  if (floating) {
    writer_.Write(prog_id);
    return;
  }
  const std::string name = GetText(c, ids::kControlName);
  writer_.Write(size_line);
  writer_.Write(prog_id);
  writer_.Write(name);
}

void WordConnection::HashFloatingShape(IDispatch* shape) {
  const LONG type = GetLong(shape, ids::kShapeType);
  const bool whole_text = kind_ != ScopeKind::kTextControls;
  // Built only for shapes that write it. Height is printed in the Width slot, as with inline
  // shapes, and the line ends in "\n", which the inline size line does not.
  auto geometry = [shape] {
    const double height = GetFloat(shape, ids::kShapeHeight);
    const double width = GetFloat(shape, ids::kShapeWidth);
    const double top = GetFloat(shape, ids::kShapeTop);
    const double left = GetFloat(shape, ids::kShapeLeft);
    // Two decimals with exact ties away from zero, as the seals' first runtime wrote them.
    return "Width: " + text::FormatFixed(height, 2) + ", Height: " + text::FormatFixed(width, 2) +
           ", Top: " + text::FormatFixed(top, 2) + ", Left: " + text::FormatFixed(left, 2) + "\n";
  };
  const std::string type_line = Format("ShapeType: %d", static_cast<int>(type));

  // OLE shapes go to HashOleObject in every scope, because HashOleObject applies the scope rules
  // itself.
  if (type == ids::kShapeEmbeddedOle || type == ids::kShapeOleControl) {
    com::ComPtr<IDispatch> ole = TryGetObject(shape, ids::kShapeOleFormat);
    if (ole)
      HashOleObject(ole.Get(), geometry(), true);
    return;
  }
  // Other floating shapes are written only in whole-text scopes.
  if (!whole_text)
    return;
  writer_.Write(type_line);
  writer_.Write(geometry());
  if (type == ids::kShapeAutoShape || type == ids::kShapeTextBox) {
    com::ComPtr<IDispatch> frame = GetObject(shape, ids::kShapeTextFrame);
    // Text is read only when the frame reports that it has text; an empty text writes nothing.
    if (frame && GetLong(frame.Get(), ids::kHasText) != 0) {
      const std::string text = GetText(GetObject(frame.Get(), ids::kTextRange).Get(), ids::kText);
      if (!text.empty())
        writer_.Write(text);
    }
  } else if (type == ids::kShapeTypeTextEffect) {
    writer_.Write(GetText(GetObject(shape, ids::kShapeTextEffect).Get(), ids::kTextEffectText));
  }
}

void WordConnection::HashFormField(IDispatch* field) {
  const std::string name = GetText(field, ids::kFormFieldName);
  // Whole-text scopes hash every form field; a text-control scope hashes only the fields it names.
  if (kind_ == ScopeKind::kTextControls && !IsScopeItem(name))
    return;
  // Fields that share a name share a part, because BeginPart continues an existing part.
  writer_.BeginPart(PartName(PartKind::kFormField, 0, 0, name));
  writer_.Write(name);
  const LONG type = GetLong(field, ids::kFormFieldType);
  if (type == ids::kFormFieldCheckBoxType) {
    // The type tags "71", "70" and "83" are fixed pieces of the hashed text.
    writer_.Write("71");
    const bool ticked =
        GetBool(GetObject(field, ids::kFormFieldCheckBox).Get(), ids::kCheckBoxValue);
    writer_.Write(ticked ? "true" : "false");
  } else if (type == ids::kFormFieldTextType) {
    writer_.Write("70");
    // Behind a protection we could not lift the range is out of reach; the field's result
    // holds the same text.
    if (!still_protected_)
      writer_.Write(GetText(GetObject(field, ids::kFormFieldRange).Get(), ids::kText));
    else
      writer_.Write(GetText(field, ids::kFormFieldResult));
  } else if (type == ids::kFormFieldDropDownType) {
    com::ComPtr<IDispatch> drop_down = GetObject(field, ids::kFormFieldDropDown);
    const LONG selected = GetLong(drop_down.Get(), ids::kDropDownValue);
    // For example, the second entry selected gives "83,2" followed by that entry's name; 0 gives
    // "83,0" alone.
    writer_.Write(Format("%d,%d", 83, static_cast<int>(selected)));
    if (selected > 0) {
      com::ComPtr<IDispatch> entries = GetObject(drop_down.Get(), ids::kListEntries);
      writer_.Write(GetText(GetItem(entries.Get(), selected).Get(), ids::kListEntryName));
    }
  }
}

void WordConnection::HashSeal(const SealDataCopy& seal) {
  // Each placement value is written with six decimals.
  for (float value : seal.placement)
    writer_.Write(text::FormatFixed(static_cast<double>(value), 6));
  const entity::SealEntity& e = seal.entity;
  for (const std::string* text : {&e.SealServer, &e.UserIdent, &e.UserOrg, &e.UserDept, &e.UserName,
                                  &e.UserTitle, &e.SealReason, &e.SealPlace}) {
    // Empty texts are skipped without any placeholder, so which field was empty does not show in
    // the bytes.
    if (!text->empty())
      writer_.Write(*text);
  }
  // Only the head of each image and of the certificate: enough to tell them apart.
  constexpr std::size_t kDataHead = 500;
  const std::pair<const std::string*, const std::string*> pairs[] = {
      {&e.SealImageName, &e.SealImage},   {&e.CertName, &e.CertData},
      {&e.SignImageName, &e.SignImage},   {&e.Watermark1Name, &e.Watermark1},
      {&e.Watermark2Name, &e.Watermark2}, {&e.Watermark3Name, &e.Watermark3}};
  for (const auto& [name, data] : pairs) {
    if (!name->empty())
      writer_.Write(*name);
    if (!data->empty())
      writer_.Write(std::string_view(*data).substr(0, kDataHead));
  }
  // These four numbers are written even when zero.
  writer_.Write(text::FormatInt(e.m_lSealFunction));
  writer_.Write(text::FormatInt(e.m_lOption));
  writer_.Write(text::FormatInt(e.m_lEntityShow));
  writer_.Write(text::FormatInt(e.SealTime));
}

} // namespace veq::word
