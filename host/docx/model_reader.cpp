// Makes the document model from the parsed parts. All text goes through RangeTextBuilder, the
// one place that decides how a range's text is made.
#include "host/document/range_text.h"
#include "host/docx/docx_file.h"
#include "host/docx/forms_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace veq::host::docx {

using document::Field;
using document::FormField;
using document::InlineShape;
using document::Note;
using document::OleObject;
using document::Place;
using document::RangeTextBuilder;
using document::SealControl;
using document::Section;
using document::Shape;

namespace {

constexpr float kEmuPerPoint = 12700.0f;

struct ClassName {
  const char* class_id;
  const char16_t* prog_id;
};

// The controls a document commonly holds, by class.
constexpr ClassName kKnownControls[] = {
    {"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", u"Forms.TextBox.1"},
    {"{8BD21D20-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ListBox.1"},
    {"{8BD21D30-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ComboBox.1"},
    {"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", u"Forms.CheckBox.1"},
    {"{8BD21D50-EC42-11CE-9E0D-00AA006002F3}", u"Forms.OptionButton.1"},
    {"{8BD21D60-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ToggleButton.1"},
    {"{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", u"Forms.Label.1"},
    {"{4C599241-6926-101B-9992-00000B65C6F9}", u"Forms.Image.1"},
    {"{D7053240-CE69-11CD-A777-00DD01143C57}", u"Forms.CommandButton.1"},
    {"{79176FB0-B7F2-11CE-97EF-00AA006D2776}", u"Forms.SpinButton.1"},
    {"{DFD181E0-5E2F-11CE-A449-00AA004A803D}", u"Forms.ScrollBar.1"},
    {kSealClassId, kSealProgId},
};

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::u16string ProgIdOfClass(const std::string& class_id) {
  std::string wanted = Upper(class_id);
  for (const ClassName& known : kKnownControls) {
    if (wanted == known.class_id)
      return known.prog_id;
  }
  return {};
}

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

int FieldTypeOfCode(const std::u16string& code) {
  std::size_t start = code.find_first_not_of(u" \t\r\n");
  if (start == std::u16string::npos)
    return document::kFieldEmpty;
  if (code[start] == u'=')
    return 34;
  std::size_t end = code.find_first_of(u" \t\r\n\\", start);
  std::string word;
  for (std::size_t i = start; i < code.size() && i < end; ++i) {
    word += static_cast<char>(code[i] < 0x80 ? std::toupper(code[i]) : '?');
  }
  for (const FieldName& known : kFieldTypes) {
    if (word == known.name)
      return known.type;
  }
  return document::kFieldEmpty;
}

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

// A VML length in points ("12pt", "1in", "2.5cm", "96px"...); unitless numbers are pixels.
float VmlLength(const std::string& value) {
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  std::string unit = end ? std::string(end) : std::string();
  while (!unit.empty() && unit.back() == ' ')
    unit.pop_back();
  if (unit == "pt")
    return static_cast<float>(number);
  if (unit == "in")
    return static_cast<float>(number * 72);
  if (unit == "cm")
    return static_cast<float>(number * 72 / 2.54);
  if (unit == "mm")
    return static_cast<float>(number * 72 / 25.4);
  if (unit == "pc")
    return static_cast<float>(number * 12);
  if (unit == "emu")
    return static_cast<float>(number / kEmuPerPoint);
  return static_cast<float>(number * 0.75); // pixels at 96 dots per inch
}

std::map<std::string, std::string> VmlStyle(const std::string& style) {
  std::map<std::string, std::string> found;
  std::size_t start = 0;
  while (start < style.size()) {
    std::size_t end = style.find(';', start);
    if (end == std::string::npos)
      end = style.size();
    std::string item = style.substr(start, end - start);
    std::size_t colon = item.find(':');
    if (colon != std::string::npos) {
      auto trim = [](std::string s) {
        std::size_t a = s.find_first_not_of(" \t");
        std::size_t b = s.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
      };
      found[trim(item.substr(0, colon))] = trim(item.substr(colon + 1));
    }
    start = end + 1;
  }
  return found;
}

float StyleLength(const std::map<std::string, std::string>& style, const char* name) {
  auto it = style.find(name);
  return it == style.end() ? 0.0f : VmlLength(it->second);
}

float EmuAttr(const xmlNode* node, const char* name) {
  return static_cast<float>(std::atof(AttrOr(node, nullptr, name, "0").c_str()) / kEmuPerPoint);
}

bool IsVmlShapeElement(const xmlNode* node) {
  if (!IsElementNs(node, ns::kV))
    return false;
  const char* name = reinterpret_cast<const char*>(node->name);
  for (const char* known : {"shape", "rect", "roundrect", "oval", "line", "polyline", "arc",
                            "curve", "image", "group"}) {
    if (std::strcmp(name, known) == 0)
      return true;
  }
  return false;
}

xmlNode* AncestorRun(xmlNode* node) {
  for (xmlNode* up = node; up; up = up->parent) {
    if (IsElement(up, ns::kW, "r"))
      return up;
  }
  return nullptr;
}

} // namespace

class DocxFile::ModelReader {
public:
  explicit ModelReader(DocxFile& file) : file_(file), doc_(file.model_) {}

  void Read() {
    doc_ = document::Document{};
    doc_.full_name = Utf8ToU16(file_.path_);
    file_.paragraph_nodes_.clear();
    file_.shape_nodes_.clear();
    file_.seal_nodes_.clear();
    main_rels_ = Rels(file_.main_part_);

    xmlDoc* main = XmlOf(file_.main_part_);
    xmlNode* body = main ? FirstChild(xmlDocGetRootElement(main), ns::kW, "body") : nullptr;
    Story story{&body_text_, file_.main_part_, true, true, {}};
    if (body)
      WalkBlocks(body, story);
    CloseFields(story);
    // The last section ends at the end of the body, with the body's own section properties.
    doc_.sections.push_back(Section{body_text_.Take(), {}, {}});
    section_props_.push_back(body ? FirstChild(body, ns::kW, "sectPr") : nullptr);
    doc_.paragraph_count = static_cast<int>(file_.paragraph_nodes_.size());

    ReadHeadersAndFooters();
    ReadSettings();
  }

private:
  struct FieldFrame {
    int field = -1;
    int form_field = -1;
    bool in_result = false;
    std::u16string code, result;
    xmlNode* ff_data = nullptr;
    Place place;
  };
  struct Story {
    RangeTextBuilder* text;
    std::string part; // relationships are looked up from this part
    bool body;        // the main story: sections, paragraphs and objects are counted
    bool collect;     // objects met here join the document's collections
    std::vector<FieldFrame> fields;
  };

  // ---- parts and relationships

  xmlDoc* XmlOf(const std::string& name) {
    Part* part = file_.FindPart(name);
    return part ? part->xml.get() : nullptr;
  }

  std::map<std::string, Relationship> Rels(const std::string& part) {
    std::map<std::string, Relationship> by_id;
    for (Relationship& rel : file_.RelationshipsOf(part))
      by_id[rel.id] = rel;
    return by_id;
  }

  std::string Target(const std::string& source, const std::string& id) {
    const auto& rels = source == file_.main_part_ ? main_rels_ : RelsCached(source);
    auto it = rels.find(id);
    if (it == rels.end() || it->second.external)
      return {};
    return it->second.target;
  }

  const std::map<std::string, Relationship>& RelsCached(const std::string& source) {
    auto it = rels_cache_.find(source);
    if (it == rels_cache_.end())
      it = rels_cache_.emplace(source, Rels(source)).first;
    return it->second;
  }

  std::string PartOfType(const char* type) {
    for (const auto& [id, rel] : main_rels_) {
      if (rel.type == type && !rel.external)
        return rel.target;
    }
    return {};
  }

  Place Here(const Story& story) const {
    if (!story.body)
      return {};
    return Place{static_cast<int>(doc_.sections.size()),
                 static_cast<int>(file_.paragraph_nodes_.size()) - 1};
  }

  // ---- text

  void Emit(Story& story, std::u16string_view text) {
    bool shown = true;
    for (const FieldFrame& frame : story.fields)
      shown = shown && frame.in_result;
    if (shown) {
      story.text->Text(text);
      for (FieldFrame& frame : story.fields)
        frame.result += text;
      return;
    }
    FieldFrame& inner = story.fields.back();
    (inner.in_result ? inner.result : inner.code) += text;
  }
  void Emit(Story& story, char16_t c) { Emit(story, std::u16string_view(&c, 1)); }

  // ---- blocks

  void WalkBlocks(xmlNode* container, Story& story) {
    for (xmlNode* node = container->children; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE)
        continue;
      if (IsElement(node, ns::kW, "p")) {
        WalkParagraph(node, story);
      } else if (IsElement(node, ns::kW, "tbl")) {
        WalkTable(node, story);
      } else if (IsElement(node, ns::kW, "sdt")) {
        if (xmlNode* content = FirstChild(node, ns::kW, "sdtContent"))
          WalkBlocks(content, story);
      } else if (IsElement(node, ns::kMc, "AlternateContent")) {
        if (xmlNode* choice = FirstChild(node, ns::kMc, "Choice"))
          WalkBlocks(choice, story);
      } else if (IsElement(node, ns::kW, "customXml") || IsElement(node, ns::kW, "ins") ||
                 IsElement(node, ns::kW, "del") || IsElement(node, ns::kW, "moveTo") ||
                 IsElement(node, ns::kW, "moveFrom")) {
        WalkBlocks(node, story);
      }
    }
  }

  void WalkParagraph(xmlNode* paragraph, Story& story) {
    if (story.body)
      file_.paragraph_nodes_.push_back(paragraph);
    WalkInlines(paragraph, story);
    xmlNode* props = FirstChild(paragraph, ns::kW, "pPr");
    xmlNode* section =
        story.body && story.text == &body_text_ ? FirstChild(props, ns::kW, "sectPr") : nullptr;
    if (section) {
      story.text->SectionBreak();
      doc_.sections.push_back(Section{body_text_.Take(), {}, {}});
      section_props_.push_back(section);
    } else {
      Emit(story, document::range_char::kParagraphEnd);
    }
  }

  void WalkTable(xmlNode* table, Story& story) {
    // A section break cannot stand inside a table: cell paragraphs never close a section.
    RangeTextBuilder* outer = story.text;
    RangeTextBuilder cells;
    story.text = &cells;
    ForEachNested(table, "tr", [&](xmlNode* row) {
      ForEachNested(row, "tc", [&](xmlNode* cell) {
        WalkBlocks(cell, story);
        story.text->CellEnd();
      });
      story.text->RowEnd();
    });
    story.text = outer;
    outer->Text(cells.text());
  }

  // Rows and cells may be wrapped in content controls or custom XML.
  template <typename Fn> void ForEachNested(xmlNode* parent, const char* local, Fn&& fn) {
    for (xmlNode* node = parent->children; node; node = node->next) {
      if (IsElement(node, ns::kW, local)) {
        fn(node);
      } else if (IsElement(node, ns::kW, "sdt")) {
        if (xmlNode* content = FirstChild(node, ns::kW, "sdtContent")) {
          ForEachNested(content, local, fn);
        }
      } else if (IsElement(node, ns::kW, "customXml")) {
        ForEachNested(node, local, fn);
      }
    }
  }

  // ---- inline content

  void WalkInlines(xmlNode* parent, Story& story) {
    for (xmlNode* node = parent->children; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE)
        continue;
      if (IsElement(node, ns::kW, "r")) {
        WalkRun(node, story);
      } else if (IsElement(node, ns::kW, "fldSimple")) {
        FieldFrame frame;
        frame.code = Utf8ToU16(AttrOr(node, ns::kW, "instr"));
        frame.in_result = true;
        frame.place = Here(story);
        if (story.collect) {
          frame.field = static_cast<int>(doc_.fields.size());
          doc_.fields.emplace_back();
        }
        story.fields.push_back(std::move(frame));
        WalkInlines(node, story);
        EndField(story);
      } else if (IsElement(node, ns::kW, "sdt")) {
        if (xmlNode* content = FirstChild(node, ns::kW, "sdtContent"))
          WalkInlines(content, story);
      } else if (IsElement(node, ns::kMc, "AlternateContent")) {
        if (xmlNode* choice = FirstChild(node, ns::kMc, "Choice"))
          WalkInlines(choice, story);
      } else if (IsElementNs(node, ns::kW) &&
                 (IsElement(node, ns::kW, "hyperlink") || IsElement(node, ns::kW, "smartTag") ||
                  IsElement(node, ns::kW, "customXml") || IsElement(node, ns::kW, "ins") ||
                  IsElement(node, ns::kW, "del") || IsElement(node, ns::kW, "moveTo") ||
                  IsElement(node, ns::kW, "moveFrom") || IsElement(node, ns::kW, "dir") ||
                  IsElement(node, ns::kW, "bdo"))) {
        WalkInlines(node, story);
      }
    }
  }

  void WalkRun(xmlNode* run, Story& story) {
    for (xmlNode* node = run->children; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE)
        continue;
      if (IsElementNs(node, ns::kW)) {
        const std::string name = reinterpret_cast<const char*>(node->name);
        if (name == "t" || name == "delText") {
          Emit(story, Utf8ToU16(NodeText(node)));
        } else if (name == "instrText" || name == "delInstrText") {
          if (!story.fields.empty() && !story.fields.back().in_result) {
            story.fields.back().code += Utf8ToU16(NodeText(node));
          }
        } else if (name == "tab" || name == "ptab") {
          Emit(story, document::range_char::kTab);
        } else if (name == "br") {
          std::string type = AttrOr(node, ns::kW, "type", "textWrapping");
          Emit(story, type == "page"     ? document::range_char::kPageBreak
                      : type == "column" ? document::range_char::kColumnBreak
                                         : document::range_char::kLineBreak);
        } else if (name == "cr") {
          Emit(story, document::range_char::kLineBreak);
        } else if (name == "noBreakHyphen") {
          Emit(story, document::range_char::kNonBreakingHyphen);
        } else if (name == "softHyphen") {
          Emit(story, document::range_char::kOptionalHyphen);
        } else if (name == "sym") {
          Emit(story, static_cast<char16_t>(
                          std::strtoul(AttrOr(node, ns::kW, "char", "0").c_str(), nullptr, 16)));
        } else if (name == "fldChar") {
          FieldChar(node, story);
        } else if (name == "footnoteReference" || name == "endnoteReference") {
          NoteReference(node, story, name == "footnoteReference");
        } else if (name == "commentReference") {
          CommentReference(node, story);
        } else if (name == "drawing") {
          Drawing(node, story);
        } else if (name == "pict") {
          Pict(node, story);
        } else if (name == "object") {
          Object(node, story);
        }
      } else if (IsElement(node, ns::kMc, "AlternateContent")) {
        if (xmlNode* choice = FirstChild(node, ns::kMc, "Choice"))
          WalkRun(choice, story);
      }
    }
  }

  // ---- fields

  void FieldChar(xmlNode* node, Story& story) {
    std::string type = AttrOr(node, ns::kW, "fldCharType");
    if (type == "begin") {
      FieldFrame frame;
      frame.ff_data = FirstChild(node, ns::kW, "ffData");
      frame.place = Here(story);
      if (story.collect) {
        frame.field = static_cast<int>(doc_.fields.size());
        doc_.fields.emplace_back();
        if (frame.ff_data) {
          frame.form_field = static_cast<int>(doc_.form_fields.size());
          doc_.form_fields.emplace_back();
        }
      }
      story.fields.push_back(std::move(frame));
    } else if (type == "separate") {
      if (!story.fields.empty())
        story.fields.back().in_result = true;
    } else if (type == "end") {
      if (!story.fields.empty())
        EndField(story);
    }
  }

  // Fields left open at the end of a story end there.
  void CloseFields(Story& story) {
    while (!story.fields.empty())
      EndField(story);
  }

  void EndField(Story& story) {
    FieldFrame frame = std::move(story.fields.back());
    story.fields.pop_back();
    int type = FieldTypeOfCode(frame.code);
    if (frame.ff_data && type == document::kFieldEmpty) {
      if (FirstChild(frame.ff_data, ns::kW, "checkBox"))
        type = document::kFieldFormCheckBox;
      else if (FirstChild(frame.ff_data, ns::kW, "ddList"))
        type = document::kFieldFormDropDown;
      else
        type = document::kFieldFormTextInput;
    }
    std::u16string shown_entry;
    if (type == document::kFieldFormDropDown) {
      // The word processor draws the selected entry; files often carry no result runs.
      FormField probe = ReadFormField(frame.ff_data, type, frame.result);
      if (frame.result.empty() && probe.dropdown_value > 0) {
        shown_entry = probe.dropdown_entries[probe.dropdown_value - 1];
      }
    }
    if (frame.field >= 0) {
      Field& field = doc_.fields[frame.field];
      field.type = type;
      field.kind = FieldKindOfType(type);
      field.code = frame.code;
      field.result = frame.result.empty() ? shown_entry : frame.result;
      field.place = frame.place;
      if (frame.form_field < 0 && story.collect &&
          (type == document::kFieldFormTextInput || type == document::kFieldFormCheckBox ||
           type == document::kFieldFormDropDown)) {
        frame.form_field = static_cast<int>(doc_.form_fields.size());
        doc_.form_fields.emplace_back();
      }
      field.form_field = frame.form_field;
      if (inline_in_field_.count(frame.field))
        field.inline_shape = inline_in_field_[frame.field];
    }
    if (frame.form_field >= 0) {
      FormField form = ReadFormField(frame.ff_data, type, frame.result);
      form.place = frame.place;
      doc_.form_fields[frame.form_field] = std::move(form);
    }
    if (!shown_entry.empty())
      Emit(story, shown_entry);
  }

  FormField ReadFormField(xmlNode* ff_data, int type, const std::u16string& result) {
    FormField form;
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
      if (xmlNode* chosen = FirstChild(list, ns::kW, "result")) {
        selected = std::atoi(AttrOr(chosen, ns::kW, "val", "0").c_str());
      } else if (xmlNode* def = FirstChild(list, ns::kW, "default")) {
        selected = std::atoi(AttrOr(def, ns::kW, "val", "0").c_str());
      }
      const int count = static_cast<int>(form.dropdown_entries.size());
      form.dropdown_value = count == 0 ? 0 : std::clamp(selected, 0, count - 1) + 1;
      form.result = form.dropdown_value > 0 ? form.dropdown_entries[form.dropdown_value - 1]
                                            : std::u16string();
      form.range_text = form.result;
    } else {
      form.result = result;
      form.range_text = result;
    }
    return form;
  }

  // ---- notes and comments

  void NoteReference(xmlNode* node, Story& story, bool footnote) {
    if (!OnOff(node, ns::kW, "customMarkFollows") || !Attr(node, ns::kW, "customMarkFollows")) {
      Emit(story, document::range_char::kNoteReference);
    }
    if (!story.collect)
      return;
    const std::string id = AttrOr(node, ns::kW, "id");
    const std::string part = PartOfType(footnote ? rel::kFootnotes : rel::kEndnotes);
    Note note;
    note.place = Here(story);
    if (xmlDoc* notes = XmlOf(part)) {
      for (xmlNode* item = xmlDocGetRootElement(notes)->children; item; item = item->next) {
        if ((IsElement(item, ns::kW, "footnote") || IsElement(item, ns::kW, "endnote")) &&
            AttrOr(item, ns::kW, "id") == id) {
          note.text = StoryText(item, part);
          break;
        }
      }
    }
    (footnote ? doc_.footnotes : doc_.endnotes).push_back(std::move(note));
  }

  void CommentReference(xmlNode* node, Story& story) {
    Emit(story, document::range_char::kCommentReference);
    if (!story.collect)
      return;
    const std::string id = AttrOr(node, ns::kW, "id");
    const std::string part = PartOfType(rel::kComments);
    Note note;
    note.place = Here(story);
    if (xmlDoc* comments = XmlOf(part)) {
      for (xmlNode* item : Children(xmlDocGetRootElement(comments), ns::kW, "comment")) {
        if (AttrOr(item, ns::kW, "id") == id) {
          note.text = StoryText(item, part);
          note.author = Utf8ToU16(AttrOr(item, ns::kW, "author"));
          break;
        }
      }
    }
    doc_.comments.push_back(std::move(note));
  }

  // The text of a story other than the body (header, footer, note, comment, text box).
  std::u16string StoryText(xmlNode* container, const std::string& part) {
    RangeTextBuilder text;
    Story story{&text, part, false, false, {}};
    WalkBlocks(container, story);
    CloseFields(story);
    return text.TakeStoryText();
  }

  // ---- shapes

  void AddInlineShape(Story& story, InlineShape shape) {
    Emit(story, document::range_char::kInlineObject);
    if (!story.collect)
      return;
    shape.place = Here(story);
    int index = static_cast<int>(doc_.inline_shapes.size());
    // Objects in the text stand inside a field: the one around them, or their own.
    int field = -1;
    for (auto it = story.fields.rbegin(); it != story.fields.rend(); ++it) {
      if (it->field >= 0 && it->in_result) {
        field = it->field;
        break;
      }
    }
    if (field >= 0) {
      if (!inline_in_field_.count(field))
        inline_in_field_[field] = index;
    } else if (shape.type == document::kInlineOleControl ||
               shape.type == document::kInlineEmbeddedOle ||
               shape.type == document::kInlineLinkedOle) {
      Field own;
      own.type =
          shape.type == document::kInlineOleControl ? document::kFieldOcx : document::kFieldEmbed;
      own.kind = document::kFieldKindWarm;
      own.code = (shape.type == document::kInlineOleControl ? u" CONTROL " : u" EMBED ") +
                 (shape.ole ? shape.ole->prog_id : std::u16string()) + u" ";
      own.place = shape.place;
      own.inline_shape = index;
      doc_.fields.push_back(std::move(own));
    }
    if (shape.ole && shape.ole->seal >= 0) {
      doc_.seals[shape.ole->seal].inline_shape = index;
      doc_.seals[shape.ole->seal].place = shape.place;
    }
    doc_.inline_shapes.push_back(std::move(shape));
  }

  void AddShape(Story& story, Shape shape, xmlNode* node) {
    if (!story.collect)
      return;
    shape.place = Here(story);
    int index = static_cast<int>(doc_.shapes.size());
    if (shape.ole && shape.ole->seal >= 0) {
      SealControl& seal = doc_.seals[shape.ole->seal];
      seal.shape = index;
      seal.place = shape.place;
      seal.floating = true;
      seal.left = shape.left;
      seal.top = shape.top;
    }
    doc_.shapes.push_back(std::move(shape));
    file_.shape_nodes_.push_back(node);
  }

  void Drawing(xmlNode* drawing, Story& story) {
    for (xmlNode* node = drawing->children; node; node = node->next) {
      if (IsElement(node, ns::kWp, "inline")) {
        InlineShape shape;
        xmlNode* extent = FirstChild(node, ns::kWp, "extent");
        shape.width = EmuAttr(extent, "cx");
        shape.height = EmuAttr(extent, "cy");
        xmlNode* data = FindDescendant(node, ns::kA, "graphicData");
        std::string uri = AttrOr(data, nullptr, "uri");
        shape.type = uri == ns::kChart ? document::kInlineChart : document::kInlinePicture;
        AddInlineShape(story, std::move(shape));
      } else if (IsElement(node, ns::kWp, "anchor")) {
        Shape shape = DrawingShape(node, story.part);
        if (xmlNode* h = FirstChild(node, ns::kWp, "positionH")) {
          if (xmlNode* offset = FirstChild(h, ns::kWp, "posOffset")) {
            shape.left = static_cast<float>(std::atof(NodeText(offset).c_str()) / kEmuPerPoint);
          }
        }
        if (xmlNode* v = FirstChild(node, ns::kWp, "positionV")) {
          if (xmlNode* offset = FirstChild(v, ns::kWp, "posOffset")) {
            shape.top = static_cast<float>(std::atof(NodeText(offset).c_str()) / kEmuPerPoint);
          }
        }
        AddShape(story, std::move(shape), node);
      }
    }
  }

  Shape DrawingShape(xmlNode* anchor, const std::string& part) {
    Shape shape;
    xmlNode* extent = FirstChild(anchor, ns::kWp, "extent");
    shape.width = EmuAttr(extent, "cx");
    shape.height = EmuAttr(extent, "cy");
    shape.name = Utf8ToU16(AttrOr(FirstChild(anchor, ns::kWp, "docPr"), nullptr, "name"));
    xmlNode* data = FindDescendant(anchor, ns::kA, "graphicData");
    if (!data)
      return shape;
    if (xmlNode* group = FirstChild(data, ns::kWpg, "wgp")) {
      shape.type = document::kShapeGroup;
      for (xmlNode* item = group->children; item; item = item->next) {
        if (IsElement(item, ns::kWps, "wsp")) {
          Shape member;
          FillWordprocessingShape(member, item, part);
          shape.group_items.push_back(std::move(member));
        } else if (IsElement(item, ns::kPic, "pic")) {
          Shape member;
          member.type = document::kShapePicture;
          shape.group_items.push_back(std::move(member));
        }
      }
    } else if (xmlNode* wsp = FirstChild(data, ns::kWps, "wsp")) {
      FillWordprocessingShape(shape, wsp, part);
    } else if (FirstChild(data, ns::kPic, "pic")) {
      shape.type = document::kShapePicture;
    } else if (AttrOr(data, nullptr, "uri") == ns::kChart) {
      shape.type = document::kShapeChart;
    }
    return shape;
  }

  void FillWordprocessingShape(Shape& shape, xmlNode* wsp, const std::string& part) {
    shape.type = document::kShapeAuto;
    xmlNode* body = FirstChild(wsp, ns::kWps, "bodyPr");
    xmlNode* warp = FirstChild(body, ns::kA, "prstTxWarp");
    bool text_effect = warp && AttrOr(warp, nullptr, "prst") != "textNoShape";
    if (xmlNode* box = FirstChild(wsp, ns::kWps, "txbx")) {
      std::u16string text;
      if (xmlNode* content = FirstChild(box, ns::kW, "txbxContent")) {
        text = StoryText(content, part);
      }
      shape.has_text_frame = true;
      shape.text_frame_text = text;
      if (text_effect) {
        shape.type = document::kShapeTextEffect;
        shape.text_effect_text = text;
      } else {
        shape.type = document::kShapeTextBox;
      }
    } else if (AttrOr(FirstChild(wsp, ns::kWps, "cNvSpPr"), nullptr, "txBox") == "1") {
      shape.type = document::kShapeTextBox;
    }
  }

  // VML: w:pict holds shapes and, for a floating control, the w:control.
  void Pict(xmlNode* pict, Story& story) {
    xmlNode* control = FirstChild(pict, ns::kW, "control");
    for (xmlNode* node = pict->children; node; node = node->next) {
      if (!IsVmlShapeElement(node))
        continue;
      VmlShape(node, control, nullptr, story);
    }
  }

  // w:object: an embedded object or an ActiveX control drawn by its v:shape.
  void Object(xmlNode* object, Story& story) {
    xmlNode* control = FirstChild(object, ns::kW, "control");
    xmlNode* ole = FirstChild(object, ns::kO, "OLEObject");
    for (xmlNode* node = object->children; node; node = node->next) {
      if (!IsVmlShapeElement(node))
        continue;
      VmlShape(node, control, ole, story, object);
      return;
    }
    // An object without a drawing still stands in the text.
    InlineShape shape;
    shape.type = control ? document::kInlineOleControl : document::kInlineEmbeddedOle;
    shape.width =
        static_cast<float>(std::atof(AttrOr(object, ns::kW, "dxaOrig", "0").c_str()) / 20);
    shape.height =
        static_cast<float>(std::atof(AttrOr(object, ns::kW, "dyaOrig", "0").c_str()) / 20);
    if (control)
      shape.ole = Control(control, story, nullptr);
    AddInlineShape(story, std::move(shape));
  }

  void VmlShape(xmlNode* node, xmlNode* control, xmlNode* ole, Story& story,
                xmlNode* object = nullptr) {
    auto style = VmlStyle(AttrOr(node, nullptr, "style"));
    const bool floating = style.count("position") && style["position"] == "absolute";
    float width = StyleLength(style, "width");
    float height = StyleLength(style, "height");
    if (object && width == 0 && height == 0) {
      width = static_cast<float>(std::atof(AttrOr(object, ns::kW, "dxaOrig", "0").c_str()) / 20);
      height = static_cast<float>(std::atof(AttrOr(object, ns::kW, "dyaOrig", "0").c_str()) / 20);
    }
    std::optional<OleObject> object_info;
    if (control) {
      object_info = Control(control, story, node);
    } else if (ole) {
      OleObject embedded;
      embedded.prog_id = Utf8ToU16(AttrOr(ole, nullptr, "ProgID"));
      object_info = embedded;
    }

    if (!floating) {
      InlineShape shape;
      shape.width = width;
      shape.height = height;
      if (control)
        shape.type = document::kInlineOleControl;
      else if (ole)
        shape.type = AttrOr(ole, nullptr, "Type") == "Link" ? document::kInlineLinkedOle
                                                            : document::kInlineEmbeddedOle;
      else
        shape.type = document::kInlinePicture;
      shape.ole = std::move(object_info);
      if (shape.ole && shape.ole->seal >= 0) {
        doc_.seals[shape.ole->seal].width = width;
        doc_.seals[shape.ole->seal].height = height;
      }
      AddInlineShape(story, std::move(shape));
      return;
    }

    Shape shape;
    shape.width = width;
    shape.height = height;
    shape.left =
        style.count("margin-left") ? StyleLength(style, "margin-left") : StyleLength(style, "left");
    shape.top =
        style.count("margin-top") ? StyleLength(style, "margin-top") : StyleLength(style, "top");
    shape.name = Utf8ToU16(AttrOr(node, nullptr, "id"));
    if (control) {
      shape.type = document::kShapeOleControl;
      if (object_info)
        shape.name = object_info->name;
    } else if (ole) {
      shape.type = document::kShapeEmbeddedOle;
    } else if (IsElement(node, ns::kV, "group")) {
      shape.type = document::kShapeGroup;
    } else if (IsElement(node, ns::kV, "line")) {
      shape.type = document::kShapeLine;
    } else if (xmlNode* path = FirstChild(node, ns::kV, "textpath")) {
      shape.type = document::kShapeTextEffect;
      shape.text_effect_text = Utf8ToU16(AttrOr(path, nullptr, "string"));
    } else if (xmlNode* box = FirstChild(node, ns::kV, "textbox")) {
      shape.type = document::kShapeTextBox;
      shape.has_text_frame = true;
      if (xmlNode* content = FirstChild(box, ns::kW, "txbxContent")) {
        shape.text_frame_text = StoryText(content, story.part);
      }
    } else if (FirstChild(node, ns::kV, "imagedata") || IsElement(node, ns::kV, "image")) {
      shape.type = document::kShapePicture;
    }
    shape.ole = std::move(object_info);
    if (shape.ole && shape.ole->seal >= 0) {
      doc_.seals[shape.ole->seal].width = width;
      doc_.seals[shape.ole->seal].height = height;
    }
    AddShape(story, std::move(shape), node);
  }

  // An ActiveX control: its class, name and state from its part.
  OleObject Control(xmlNode* control, Story& story, xmlNode* shape_node) {
    OleObject info;
    info.is_control = true;
    info.name = Utf8ToU16(AttrOr(control, ns::kW, "name"));
    const std::string rel = AttrOr(control, ns::kR, "id");
    const std::string part = Target(story.part, rel);
    xmlDoc* ocx_doc = XmlOf(part);
    xmlNode* ocx = ocx_doc ? xmlDocGetRootElement(ocx_doc) : nullptr;
    if (!IsElement(ocx, ns::kAx, "ocx"))
      return info;
    info.class_id = Upper(AttrOr(ocx, ns::kAx, "classid"));
    info.prog_id = ProgIdOfClass(info.class_id);
    std::map<std::string, std::u16string> bag;
    for (xmlNode* property : Children(ocx, ns::kAx, "ocxPr")) {
      bag[AttrOr(property, ns::kAx, "name")] = Utf8ToU16(AttrOr(property, ns::kAx, "value"));
    }
    for (const char* name : {"Value", "Text", "Caption"}) {
      if (bag.count(name)) {
        info.value = bag[name];
        break;
      }
    }
    const std::string persistence = AttrOr(ocx, ns::kAx, "persistence");
    if (persistence != "persistPropertyBag") {
      const std::string bin = Target(part, AttrOr(ocx, ns::kR, "id"));
      if (const Part* binary = file_.FindPart(bin))
        ReadBinaryState(info, binary->entry.data);
    }
    if (info.class_id == kSealClassId && story.collect) {
      SealControl seal;
      seal.part_name = part;
      seal.name = info.name;
      seal.cx =
          static_cast<std::uint32_t>(std::strtoul(U16ToUtf8(bag["_cx"]).c_str(), nullptr, 10));
      seal.cy =
          static_cast<std::uint32_t>(std::strtoul(U16ToUtf8(bag["_cy"]).c_str(), nullptr, 10));
      seal.entity = bag["VEQSealEntity"];
      info.seal = static_cast<int>(doc_.seals.size());
      doc_.seals.push_back(std::move(seal));
      SealNodes nodes;
      nodes.part = part;
      nodes.source = story.part;
      nodes.control = control;
      nodes.run = AncestorRun(control);
      nodes.shape = shape_node;
      nodes.control_rel = rel;
      if (xmlNode* image = FirstChild(shape_node, ns::kV, "imagedata")) {
        nodes.image_rel = AttrOr(image, ns::kR, "id");
      }
      file_.seal_nodes_.push_back(std::move(nodes));
    }
    return info;
  }

  void ReadBinaryState(OleObject& info, const std::string& bytes);

  // ---- headers, footers, settings

  void ReadHeadersAndFooters() {
    static const char* kTypes[3] = {"default", "first", "even"};
    for (std::size_t i = 0; i < doc_.sections.size(); ++i) {
      Section& section = doc_.sections[i];
      xmlNode* props = section_props_[i];
      for (int kind = 0; kind < 2; ++kind) {
        auto& items = kind == 0 ? section.headers : section.footers;
        const char* reference = kind == 0 ? "headerReference" : "footerReference";
        for (int t = 0; t < 3; ++t) {
          xmlNode* found = nullptr;
          for (xmlNode* ref : Children(props, ns::kW, reference)) {
            if (AttrOr(ref, ns::kW, "type", "default") == kTypes[t])
              found = ref;
          }
          if (found) {
            const std::string part = Target(file_.main_part_, AttrOr(found, ns::kR, "id"));
            items[t].exists = true;
            if (xmlDoc* story = XmlOf(part)) {
              items[t].text = StoryText(xmlDocGetRootElement(story), part);
            }
          } else if (i > 0) {
            // Without its own, a section shows the previous section's header or footer.
            const auto& previous =
                kind == 0 ? doc_.sections[i - 1].headers : doc_.sections[i - 1].footers;
            items[t] = previous[t];
            items[t].linked = true;
          }
        }
      }
    }
  }

  void ReadSettings() {
    xmlDoc* settings = XmlOf(PartOfType(rel::kSettings));
    xmlNode* root = settings ? xmlDocGetRootElement(settings) : nullptr;
    if (xmlNode* design = FirstChild(root, ns::kW, "formsDesign")) {
      doc_.forms_design = OnOff(design);
    }
    xmlNode* protection = FirstChild(root, ns::kW, "documentProtection");
    if (!protection)
      return;
    auto enforcement = Attr(protection, ns::kW, "enforcement");
    bool enforced =
        enforcement && (*enforcement == "1" || *enforcement == "true" || *enforcement == "on");
    const std::string edit = AttrOr(protection, ns::kW, "edit", "none");
    int type = document::kNoProtection;
    if (edit == "trackedChanges")
      type = document::kAllowOnlyRevisions;
    else if (edit == "comments")
      type = document::kAllowOnlyComments;
    else if (edit == "forms")
      type = document::kAllowOnlyFormFields;
    else if (edit == "readOnly")
      type = document::kNoReadOnly;
    doc_.protection.type = enforced ? type : document::kNoProtection;
    doc_.protection.has_password =
        Attr(protection, ns::kW, "hash").has_value() || Attr(protection, ns::kW, "hashValue");
  }

  DocxFile& file_;
  document::Document& doc_;
  RangeTextBuilder body_text_;
  std::vector<xmlNode*> section_props_;
  std::map<std::string, Relationship> main_rels_;
  std::map<std::string, std::map<std::string, Relationship>> rels_cache_;
  std::map<int, int> inline_in_field_; // field -> first inline shape in its result
};

// The forms state of a control kept in its binary part. A damaged part leaves the control as
// its XML part describes it: the document still opens, the control just shows no value.
void DocxFile::ModelReader::ReadBinaryState(OleObject& info, const std::string& bytes) {
  FormsState state;
  std::string error;
  if (!ReadFormsState(info.class_id, bytes, &state, &error))
    return;
  if (state.name && !state.name->empty())
    info.name = *state.name;
  if (state.value)
    info.value = std::move(state.value);
}

void DocxFile::Rebuild() {
  ModelReader(*this).Read();
}

} // namespace veq::host::docx
