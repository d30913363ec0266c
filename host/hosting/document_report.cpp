/*
 * Turns the parsed document model into the reports the host prints: seal summaries, seal verdicts
 * and what a seal can bind to. SummariseSeals and BuildBindingReport gather plain structures from
 * the model, converting its wide and ANSI text to UTF-8. The Format functions then render those
 * structures as indented text or as JSON. JSON goes through JsonWriter, which tracks commas and
 * indentation for each open container. Every string is quoted by JsonQuote, so damaged text still
 * yields valid output.
 */
#include "host/hosting/document_report.h"

#include "platform/text/text.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_entity.h"
#include "src/entity/seal_state.h"
#include "src/word/binding_scope.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <type_traits>

namespace veq::host::hosting {

namespace {

// The form controls a seal may bind to; labels, images, other objects and seals are never
// offered.
constexpr std::array<std::u16string_view, 5> kBindableControlProgIds = {
    u"Forms.TextBox.1", u"Forms.CheckBox.1", u"Forms.OptionButton.1", u"Forms.ComboBox.1",
    u"Forms.ListBox.1"};

// A shape counts only when its OLE object is present, is flagged as a control and carries one of
// the listed ProgIDs exactly; any other object, or no object, is not offered.
bool IsBindableControl(const std::optional<document::OleObject>& ole) {
  if (!ole || !ole->is_control)
    return false;
  for (std::u16string_view prog_id : kBindableControlProgIds) {
    if (ole->prog_id == prog_id)
      return true;
  }
  return false;
}

std::string Utf8(std::u16string_view wide) {
  return text::WideToUtf8(wide);
}

// The last entity field a seal's summary reads (the sealing time); the pictures and the
// certificate after it are nearly all of a sealed entity's text.
constexpr int kLastSummaryField = 30;

// The start of an entity text through the separator that closes field `last`, separators found
// as the entity reader finds them; the whole text when it has fewer. The separator is ASCII, so
// the cut converts to the bytes that begin the converted whole, and the fields up to `last` read
// the same from either.
std::u16string_view EntityTextThrough(std::u16string_view text, int last) {
  // The separator is widened character by character into UTF-16 so it can be searched for in the
  // wide entity text.
  const std::u16string separator(entity::kEntitySeparator.begin(), entity::kEntitySeparator.end());
  std::size_t end = 0;
  // Takes last + 1 separators. With a separator written S, the text aSbScSd and last 1 give aSbS.
  // With last 5 the fourth search fails and the whole text comes back.
  for (int index = 0; index <= last; ++index) {
    const std::size_t found = text.find(separator, end);
    // found is 0 only on the first search, so a text that opens with a separator is also returned
    // whole.
    if (found == std::u16string_view::npos || found == 0)
      return text;
    end = found + separator.size();
  }
  return text.substr(0, end);
}

// %g keeps six significant digits and drops trailing zeros: 12.5 prints as 12.5, 72.0 as 72 and
// 1234567 as 1.23457e+06.
std::string Number(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

// Any index other than the primary and first-page ones is named even pages; BuildBindingReport
// passes the indexes 0 to 2.
const char* HeaderFooterName(int index) {
  switch (index) {
  case document::kPrimary:
    return "primary";
  case document::kFirstPage:
    return "first page";
  default:
    return "even pages";
  }
}

// Names the three form-field types; FieldTypeName hands them on here so both reports word them
// alike.
const char* FormFieldTypeName(int type) {
  switch (type) {
  case document::kFieldFormTextInput:
    return "text form field";
  case document::kFieldFormCheckBox:
    return "check box form field";
  case document::kFieldFormDropDown:
    return "drop-down form field";
  default:
    return "unknown";
  }
}

// Field types outside the listed ones are all reported as a plain field, not as unknown.
const char* FieldTypeName(int type) {
  switch (type) {
  case document::kFieldEmbed:
    return "embedded object";
  case document::kFieldFormTextInput:
  case document::kFieldFormCheckBox:
  case document::kFieldFormDropDown:
    return FormFieldTypeName(type);
  case document::kFieldOcx:
    return "control";
  default:
    return "field";
  }
}

// Maps a field's kind to its report word; values outside the four named kinds read unknown.
const char* FieldKindName(int kind) {
  switch (kind) {
  case document::kFieldKindNone:
    return "none";
  case document::kFieldKindHot:
    return "hot";
  case document::kFieldKindWarm:
    return "warm";
  case document::kFieldKindCold:
    return "cold";
  default:
    return "unknown";
  }
}

// Inline and floating shapes use separate type numbers, hence two name tables; unlisted types read
// other.
const char* InlineShapeTypeName(int type) {
  switch (type) {
  case document::kInlineEmbeddedOle:
    return "embedded OLE object";
  case document::kInlineLinkedOle:
    return "linked OLE object";
  case document::kInlinePicture:
    return "picture";
  case document::kInlineLinkedPicture:
    return "linked picture";
  case document::kInlineOleControl:
    return "OLE control";
  case document::kInlineHorizontalLine:
    return "horizontal line";
  case document::kInlineChart:
    return "chart";
  default:
    return "other";
  }
}

const char* ShapeTypeName(int type) {
  switch (type) {
  case document::kShapeAuto:
    return "auto shape";
  case document::kShapeChart:
    return "chart";
  case document::kShapeGroup:
    return "group";
  case document::kShapeEmbeddedOle:
    return "embedded OLE object";
  case document::kShapeLine:
    return "line";
  case document::kShapeOleControl:
    return "OLE control";
  case document::kShapePicture:
    return "picture";
  case document::kShapeTextEffect:
    return "WordArt";
  case document::kShapeTextBox:
    return "text box";
  default:
    return "other";
  }
}

const char* ProtectionName(int type) {
  switch (type) {
  case document::kNoProtection:
    return "none";
  case document::kAllowOnlyRevisions:
    return "revisions only";
  case document::kAllowOnlyComments:
    return "comments only";
  case document::kAllowOnlyFormFields:
    return "form fields only";
  case document::kNoReadOnly:
    return "read only";
  default:
    return "unknown";
  }
}

// A small writer for the reports' JSON: objects and arrays of plain values.
class JsonWriter {
public:
  // Begin and End calls must nest: Close pops the innermost container's state, so each End has to
  // match an open Begin.
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // A key is written after the usual separator; after_key_ then makes the next value or bracket
  // follow it on the same line.
  void Key(const std::string& key) {
    Separate();
    out_ << JsonQuote(key) << ": ";
    after_key_ = true;
  }
  void String(const std::string& value) { Value(JsonQuote(value)); }
  void Int(long long value) { Value(std::to_string(value)); }
  void Real(float value) { Value(Number(value)); }
  void Bool(bool value) { Value(value ? "true" : "false"); }
  // Picks the writer from the value's type. bool is tested before the integral types because bool
  // is itself integral. Anything else, a const char* included, is written as a string.
  template <class T> void Field(const std::string& key, const T& value) {
    Key(key);
    if constexpr (std::is_same_v<T, bool>)
      Bool(value);
    else if constexpr (std::is_same_v<T, float>)
      Real(value);
    else if constexpr (std::is_integral_v<T>)
      Int(value);
    else
      String(value);
  }
  std::string Text() const { return out_.str() + "\n"; }

private:
  // Inside a container, every item but the first is preceded by a comma, and each item starts on
  // its own line, indented two spaces per open container; at the top level nothing is added.
  // Traced: BeginArray, BeginObject, Field("n", 1), EndObject, EndArray writes [, newline, two
  // spaces, {, newline, four spaces, "n": 1, newline, two spaces, }, newline, ].
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back())
        out_ << ",";
      first_.back() = false;
      out_ << "\n" << std::string(first_.size() * 2, ' ');
    }
  }
  void Value(const std::string& literal) {
    Separate();
    out_ << literal;
  }
  void Open(char bracket) {
    Separate();
    out_ << bracket;
    first_.push_back(true);
  }
  // An empty container closes on the same line, giving [] or {}; otherwise the closing bracket
  // goes on a new line at the indentation of the container around it.
  void Close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty)
      out_ << "\n" << std::string(first_.size() * 2, ' ');
    out_ << bracket;
  }

  std::ostringstream out_;
  std::vector<bool> first_; // per open container: nothing written in it yet
  // Set by Key and cleared by the next Separate, so no comma or newline ever comes between a key
  // and its value.
  bool after_key_ = false;
};

// Writes key: [ ... ] with one quoted string per item; an empty vector gives [].
void StringArray(JsonWriter& json, const std::string& key, const std::vector<std::string>& items) {
  json.Key(key);
  json.BeginArray();
  for (const std::string& item : items)
    json.String(item);
  json.EndArray();
}

// Section numbers here are 1-based. A model section index of -1 or below, plus one, is 0 or less
// and reads outside the body.
std::string SectionLabel(int section) {
  return section > 0 ? "section " + std::to_string(section) : "outside the body";
}

} // namespace

std::string JsonQuote(const std::string& utf8) {
  // Bytes that are not UTF-8 (a damaged text) become U+FFFD rather than failing the report.
  return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// --- Seals ---------------------------------------------------------------------------------

std::vector<SealSummary> SummariseSeals(const document::Document& model) {
  // Makes one summary per seal in model order, numbered from 1. The entity text is cut after field
  // kLastSummaryField before it is converted to ANSI and parsed, so the pictures and certificate
  // after the cut are not converted. The state and the fields shown come from what that parse
  // fills in.
  std::vector<SealSummary> seals;
  int number = 0;
  for (const document::SealControl& seal : model.seals) {
    SealSummary summary;
    summary.number = ++number;
    summary.name = Utf8(seal.name);
    summary.floating = seal.floating;
    // Paragraphs are reported 1-based; a seal with a negative paragraph index reports 0.
    summary.paragraph = seal.place.paragraph >= 0 ? seal.place.paragraph + 1 : 0;
    summary.left = seal.left;
    summary.top = seal.top;
    summary.width = seal.width;
    summary.height = seal.height;
    // A seal never drawn has no text yet: it reads as a new control's defaults.
    entity::SealEntity fields;
    entity::ParseEntityText(fields,
                            text::WideToAnsi(EntityTextThrough(seal.entity, kLastSummaryField)));
    const entity::SealState state = entity::GetSealState(fields);
    summary.state = text::AnsiToUtf8(entity::SealStateLabel(state));
    summary.state_english = SealStateWord(state);
    summary.signer = text::AnsiToUtf8(fields.UserName);
    summary.organisation = text::AnsiToUtf8(fields.UserOrg);
    // A seal time of 0 or less leaves seal_time empty rather than formatting a time.
    if (fields.SealTime > 0)
      summary.seal_time = text::AnsiToUtf8(text::FormatSealTime(fields.SealTime));
    summary.scope = text::AnsiToUtf8(fields.BindScope);
    seals.push_back(std::move(summary));
  }
  return seals;
}

// English words for the states, shown beside the label from SealStateLabel.
const char* SealStateWord(entity::SealState state) {
  switch (state) {
  case entity::SealState::Invalid:
    return "invalid";
  case entity::SealState::NotSealed:
    return "not sealed";
  case entity::SealState::Resealed:
    return "resealed";
  case entity::SealState::ResealedAfterInvalid:
    return "resealed after invalid";
  case entity::SealState::Original:
    return "original";
  }
  // Reached only for a value outside the five enumerators.
  return "unknown";
}

// Gives the English word followed by the label in parentheses, the label converted from ANSI to
// UTF-8.
std::string DescribeSealState(entity::SealState state) {
  return std::string(SealStateWord(state)) + " (" +
         text::AnsiToUtf8(entity::SealStateLabel(state)) + ")";
}

// Writes one object per verdict, in the order given; state holds the converted label and
// state_english the English word, as in the seal summaries.
std::string FormatVerdictsJson(const std::vector<SealVerdict>& verdicts) {
  JsonWriter json;
  json.BeginArray();
  for (const SealVerdict& verdict : verdicts) {
    json.BeginObject();
    json.Field("number", verdict.number);
    json.Field("name", verdict.name);
    json.Field("state", text::AnsiToUtf8(entity::SealStateLabel(verdict.state)));
    json.Field("state_english", std::string(SealStateWord(verdict.state)));
    json.Field("changed", verdict.changed);
    json.Field("signer", verdict.signer);
    json.Field("seal_time", verdict.seal_time);
    json.Field("binding_scope", verdict.scope);
    json.Field("verdict", verdict.verdict);
    json.Field("signature", verdict.signature);
    json.Field("signature_problem", verdict.signature_problem);
    json.Field("signed_by", verdict.signed_by);
    json.Field("trusted_time", verdict.trusted_time);
    json.Field("time_stamp_authority", verdict.time_stamp_authority);
    // The changed parts close each object as an array of strings, [] when none changed.
    json.Key("changed_parts");
    json.BeginArray();
    for (const std::string& part : verdict.changed_parts)
      json.String(part);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

std::string FormatSealsText(const std::vector<SealSummary>& seals) {
  // No seals gives a single line rather than empty output.
  if (seals.empty())
    return "no seals\n";
  std::ostringstream out;
  for (const SealSummary& seal : seals) {
    out << "seal " << seal.number << ": " << seal.name << "\n";
    // Floating seals add their position in points after the paragraph number; inline ones stop at
    // the paragraph.
    out << "  place: " << (seal.floating ? "floating" : "inline") << " in paragraph "
        << seal.paragraph;
    if (seal.floating)
      out << " at " << Number(seal.left) << ", " << Number(seal.top) << " pt";
    out << "\n  size: " << Number(seal.width) << " x " << Number(seal.height) << " pt\n";
    out << "  state: " << seal.state_english << " (" << seal.state << ")\n";
    out << "  signer: " << seal.signer;
    // The organisation is shown in parentheses only when set; an empty seal time or scope still
    // prints its label with nothing after it.
    if (!seal.organisation.empty())
      out << " (" << seal.organisation << ")";
    out << "\n  seal time: " << seal.seal_time << "\n";
    out << "  binding scope: " << seal.scope << "\n";
  }
  return out.str();
}

// Carries the same fields as the text form; unlike the text, left and top are written for inline
// seals too.
std::string FormatSealsJson(const std::vector<SealSummary>& seals) {
  JsonWriter json;
  json.BeginArray();
  for (const SealSummary& seal : seals) {
    json.BeginObject();
    json.Field("number", seal.number);
    json.Field("name", seal.name);
    json.Field("floating", seal.floating);
    json.Field("paragraph", seal.paragraph);
    json.Field("left", seal.left);
    json.Field("top", seal.top);
    json.Field("width", seal.width);
    json.Field("height", seal.height);
    json.Field("state", seal.state);
    json.Field("state_english", seal.state_english);
    json.Field("signer", seal.signer);
    json.Field("organisation", seal.organisation);
    json.Field("seal_time", seal.seal_time);
    json.Field("binding_scope", seal.scope);
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

// --- What a seal can bind ----------------------------------------------------------------------

BindingReport BuildBindingReport(const document::Document& model) {
  // Gathers, in order: the section items a seal's scope can name, the names of bindable controls,
  // then every header or footer, field, form field, shape and note with its section, and finally
  // the protection.
  BindingReport report;
  const int section_count = static_cast<int>(model.sections.size());
  // Section items are the prefix followed by 1 up to the section count, then one header item and
  // one footer item; two sections give prefix1, prefix2, header, footer.
  for (int i = 1; i <= section_count; ++i)
    report.section_items.push_back(text::AnsiToUtf8(word::SectionItemPrefix()) + std::to_string(i));
  report.section_items.push_back(text::AnsiToUtf8(word::HeaderItem()));
  report.section_items.push_back(text::AnsiToUtf8(word::FooterItem()));

  // Control names list every form field first, then inline OLE controls and floating shapes whose
  // objects pass IsBindableControl; nothing removes a name that appears twice.
  for (const document::FormField& field : model.form_fields)
    report.control_names.push_back(Utf8(field.name));
  for (const document::InlineShape& shape : model.inline_shapes) {
    if (shape.type == document::kInlineOleControl && IsBindableControl(shape.ole))
      report.control_names.push_back(Utf8(shape.ole->name));
  }
  for (const document::Shape& shape : model.shapes) {
    if (IsBindableControl(shape.ole))
      report.control_names.push_back(Utf8(shape.ole->name));
  }

  for (int s = 0; s < section_count; ++s) {
    const document::Section& section = model.sections[static_cast<std::size_t>(s)];
    for (bool header : {true, false}) {
      const auto& stories = header ? section.headers : section.footers;
      // Each section has three header and three footer stories, indexed 0 to 2. Stories that do
      // not exist are skipped; linked ones are still listed, with their flag, and numbered by
      // 1-based section.
      for (int index = 0; index < 3; ++index) {
        const document::HeaderFooter& story = stories[static_cast<std::size_t>(index)];
        if (!story.exists)
          continue;
        report.headers_footers.push_back(
            {s + 1, header, HeaderFooterName(index), story.linked, Utf8(story.text)});
      }
    }
  }

  // Every field is reported, form fields included, with the section of its place plus one.
  for (const document::Field& field : model.fields) {
    report.fields.push_back({field.type, FieldTypeName(field.type), field.kind,
                             FieldKindName(field.kind), Utf8(field.code), Utf8(field.result),
                             field.place.section + 1});
  }

  for (const document::FormField& field : model.form_fields) {
    BindingReport::FormField line;
    line.name = Utf8(field.name);
    line.type = field.type;
    line.type_name = FormFieldTypeName(field.type);
    // A check box's value is its state as 1 or 0; other form fields report their result text.
    if (field.type == document::kFieldFormCheckBox)
      line.value = field.checkbox_value ? "1" : "0";
    else
      line.value = Utf8(field.result);
    line.section = field.place.section + 1;
    report.form_fields.push_back(std::move(line));
  }

  for (const document::InlineShape& shape : model.inline_shapes) {
    BindingReport::Shape line;
    line.type = shape.type;
    line.type_name = InlineShapeTypeName(shape.type);
    // Inline shapes get a ProgID and a name only from an OLE object; without one, both stay empty.
    if (shape.ole) {
      line.prog_id = Utf8(shape.ole->prog_id);
      line.name = Utf8(shape.ole->name);
    }
    line.section = shape.place.section + 1;
    report.shapes.push_back(std::move(line));
  }
  for (const document::Shape& shape : model.shapes) {
    BindingReport::Shape line;
    line.floating = true;
    line.type = shape.type;
    line.type_name = ShapeTypeName(shape.type);
    // A floating shape's own name is replaced by its OLE object's name when that name is not
    // empty.
    line.name = Utf8(shape.name);
    if (shape.ole) {
      line.prog_id = Utf8(shape.ole->prog_id);
      if (!shape.ole->name.empty())
        line.name = Utf8(shape.ole->name);
    }
    line.section = shape.place.section + 1;
    report.shapes.push_back(std::move(line));
  }

  // Footnotes, endnotes and comments go through one loop by pointing at the model's three lists;
  // the pointers are used only within this call.
  const struct {
    const char* kind;
    const std::vector<document::Note>* notes;
  } note_lists[] = {
      {"footnote", &model.footnotes}, {"endnote", &model.endnotes}, {"comment", &model.comments}};
  for (const auto& list : note_lists) {
    for (const document::Note& note : *list.notes) {
      report.notes.push_back(
          {list.kind, Utf8(note.author), Utf8(note.text), note.place.section + 1});
    }
  }

  report.protection_type = model.protection.type;
  report.protection_name = ProtectionName(model.protection.type);
  // The password flag is copied as is; the text report mentions it only when the document is
  // protected.
  report.protection_password = model.protection.has_password;
  return report;
}

// Renders the report as indented text, with one heading per list and "none" on the same line when
// the list is empty. Free text is quoted with JsonQuote so line breaks and quotes stay on one
// line, while names are printed unquoted.
std::string FormatBindingReportText(const BindingReport& report) {
  std::ostringstream out;
  out << "section items:\n";
  for (const std::string& item : report.section_items)
    out << "  " << JsonQuote(item) << "\n";
  out << "form controls:";
  out << (report.control_names.empty() ? " none\n" : "\n");
  for (const std::string& name : report.control_names)
    out << "  " << name << "\n";

  out << "headers and footers:" << (report.headers_footers.empty() ? " none\n" : "\n");
  for (const auto& story : report.headers_footers) {
    out << "  section " << story.section << " " << (story.header ? "header" : "footer") << " ("
        << story.which << (story.linked ? ", linked" : "") << "): " << JsonQuote(story.text)
        << "\n";
  }

  out << "fields:" << (report.fields.empty() ? " none\n" : "\n");
  for (const auto& field : report.fields) {
    // Fields show both the name and the number of their type and kind, so an unnamed type can
    // still be identified.
    out << "  " << field.type_name << " (type " << field.type << "), " << field.kind_name
        << " (kind " << field.kind << "), " << SectionLabel(field.section) << ": code "
        << JsonQuote(field.code) << ", result " << JsonQuote(field.result) << "\n";
  }

  out << "form fields:" << (report.form_fields.empty() ? " none\n" : "\n");
  for (const auto& field : report.form_fields) {
    out << "  " << field.name << ": " << field.type_name << " (" << field.type << "), value "
        << JsonQuote(field.value) << ", " << SectionLabel(field.section) << "\n";
  }

  out << "shapes:" << (report.shapes.empty() ? " none\n" : "\n");
  for (const auto& shape : report.shapes) {
    out << "  " << (shape.floating ? "floating" : "inline") << " " << shape.type_name << " ("
        << shape.type << ")";
    if (!shape.prog_id.empty())
      out << ", " << shape.prog_id;
    if (!shape.name.empty())
      out << ", " << shape.name;
    out << ", " << SectionLabel(shape.section) << "\n";
  }

  out << "notes:" << (report.notes.empty() ? " none\n" : "\n");
  for (const auto& note : report.notes) {
    out << "  " << note.kind;
    if (!note.author.empty())
      out << " by " << note.author;
    out << ", " << SectionLabel(note.section) << ": " << JsonQuote(note.text) << "\n";
  }

  out << "protection: " << report.protection_name;
  // No protection prints only its name, without the password clause.
  if (report.protection_type != document::kNoProtection)
    out << (report.protection_password ? ", with a password" : ", without a password");
  out << "\n";
  return out.str();
}

// One JSON object with a key per list, in the same order as the text form; empty lists are written
// as [].
std::string FormatBindingReportJson(const BindingReport& report) {
  JsonWriter json;
  json.BeginObject();
  StringArray(json, "section_items", report.section_items);
  StringArray(json, "controls", report.control_names);

  json.Key("headers_footers");
  json.BeginArray();
  for (const auto& story : report.headers_footers) {
    json.BeginObject();
    json.Field("section", story.section);
    json.Field("kind", std::string(story.header ? "header" : "footer"));
    json.Field("which", story.which);
    json.Field("linked", story.linked);
    json.Field("text", story.text);
    json.EndObject();
  }
  json.EndArray();

  json.Key("fields");
  json.BeginArray();
  for (const auto& field : report.fields) {
    json.BeginObject();
    json.Field("type", field.type);
    json.Field("type_name", field.type_name);
    json.Field("kind", field.kind);
    json.Field("kind_name", field.kind_name);
    json.Field("code", field.code);
    json.Field("result", field.result);
    json.Field("section", field.section);
    json.EndObject();
  }
  json.EndArray();

  json.Key("form_fields");
  json.BeginArray();
  for (const auto& field : report.form_fields) {
    json.BeginObject();
    json.Field("name", field.name);
    json.Field("type", field.type);
    json.Field("type_name", field.type_name);
    json.Field("value", field.value);
    json.Field("section", field.section);
    json.EndObject();
  }
  json.EndArray();

  json.Key("shapes");
  json.BeginArray();
  for (const auto& shape : report.shapes) {
    json.BeginObject();
    json.Field("floating", shape.floating);
    json.Field("type", shape.type);
    json.Field("type_name", shape.type_name);
    json.Field("prog_id", shape.prog_id);
    json.Field("name", shape.name);
    json.Field("section", shape.section);
    json.EndObject();
  }
  json.EndArray();

  json.Key("notes");
  json.BeginArray();
  for (const auto& note : report.notes) {
    json.BeginObject();
    json.Field("kind", note.kind);
    json.Field("author", note.author);
    json.Field("text", note.text);
    json.Field("section", note.section);
    json.EndObject();
  }
  json.EndArray();

  // Protection is a nested object with its type number, name and password flag; the final
  // EndObject closes the report itself.
  json.Key("protection");
  json.BeginObject();
  json.Field("type", report.protection_type);
  json.Field("name", report.protection_name);
  json.Field("password", report.protection_password);
  json.EndObject();
  json.EndObject();
  return json.Text();
}

} // namespace veq::host::hosting
