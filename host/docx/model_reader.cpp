// Makes the document model from the parsed parts: the body and the other stories walked
// block by block and run by run. Fields, VML shapes, DrawingML shapes and control parts have
// readers of their own; this one places what they find in the text and the collections. All
// text goes through RangeTextBuilder, the one place that decides how a range's text is made.
// One piece on purpose: the whole-tree reading and the streamed one are one ModelReader, so
// both read a document by the same rules.
#include "host/docx/model_reader.h"

#include "host/document/range_text.h"
#include "host/docx/body_stream.h"
#include "host/docx/drawing_shapes.h"
#include "host/docx/field_reader.h"
#include "host/docx/protection.h"
#include "host/docx/seal_parts.h"
#include "host/docx/vml_shapes.h"

#include <cstdlib>
#include <map>
#include <memory>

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

// Content controls and markup-compatibility blocks wrap content that is read as if it stood in
// their place: a control's w:sdtContent, the block's first choice.
bool IsWrapper(const xmlNode* node) {
  return IsElement(node, ns::kW, "sdt") || IsElement(node, ns::kMc, "AlternateContent");
}

xmlNode* WrappedContent(const xmlNode* node) {
  return IsElement(node, ns::kW, "sdt") ? FirstChild(node, ns::kW, "sdtContent")
                                        : FirstChild(node, ns::kMc, "Choice");
}

xmlNode* AncestorRun(xmlNode* node) {
  for (xmlNode* up = node; up; up = up->parent) {
    if (IsElement(up, ns::kW, "r"))
      return up;
  }
  return nullptr;
}

// A streamed part's names are compared a few times for each of its elements: in line.
template <std::size_t N> bool Named(std::string_view name, const char (&literal)[N]) {
  if (name.size() != N - 1)
    return false;
  for (std::size_t i = 0; i < N - 1; ++i) {
    if (name[i] != literal[i])
      return false;
  }
  return true;
}

struct XmlNodeFree {
  void operator()(xmlNode* node) const { FreeXmlNode(node); }
};

class ModelReader {
public:
  // `nodes` null: the main part is read in pieces (ReadStreamed), and nodes that must outlive
  // their block are copied.
  ModelReader(const Package& package, const std::string& main_part, document::Document& doc,
              ModelNodes* nodes, ModelScope scope = ModelScope::kAll,
              StreamedExtras* extras = nullptr)
      : package_(package), main_part_(main_part), doc_(doc), nodes_(nodes), scope_(scope),
        extras_(extras) {}

  void Read(const std::string& path) {
    doc_ = document::Document{};
    doc_.full_name = Utf8ToU16(path);
    *nodes_ = ModelNodes{};
    main_rels_ = Rels(main_part_);

    xmlDoc* main = package_.Xml(main_part_);
    xmlNode* body = main ? FirstChild(RootElement(main), ns::kW, "body") : nullptr;
    Story story{&body_text_, main_part_, true, true, {}};
    if (body)
      WalkBlocks(body, story);
    CloseFields(story);
    // The last section ends at the end of the body, with the body's own section properties.
    doc_.sections.push_back(Section{body_text_.Take(), {}, {}});
    section_props_.push_back(body ? FirstChild(body, ns::kW, "sectPr") : nullptr);
    doc_.paragraph_count = paragraph_count_;

    ReadHeadersAndFooters();
    ReadProtection(package_.Xml(PartOfType(rel::kSettings)), &doc_);
  }

  void ReadSettings() {
    doc_.protection = document::Protection{};
    doc_.forms_design = false;
    main_rels_ = Rels(main_part_);
    ReadProtection(package_.Xml(PartOfType(rel::kSettings)), &doc_);
  }

  bool ReadStreamed(const std::string& path, BodyParsing parsing, std::string* error,
                    bool* scanner_gave_up) {
    doc_ = document::Document{};
    doc_.full_name = Utf8ToU16(path);
    main_rels_ = Rels(main_part_);
    Story story{&body_text_, main_part_, true, true, {}};
    xmlNode* body_props = nullptr;
    class Blocks final : public BodyBlocks {
    public:
      Blocks(ModelReader& reader, Story& story, xmlNode*& props)
          : reader_(reader), story_(story), props_(props) {}
      void Block(xmlNode* block) override {
        if (!props_ && IsElement(block, ns::kW, "sectPr"))
          props_ = reader_.Keep(block);
        reader_.WalkBlock(block, story_);
      }
      // What this reader never looks at: run properties, table, row and cell properties,
      // and of a paragraph's properties all but its section break.
      bool Unread(const ElementName& parent, const ElementName& element) const override {
        const std::string_view local = element.local;
        const bool unread = Named(local, "rPr") || Named(local, "tblPr") ||
                            Named(local, "tblGrid") || Named(local, "trPr") ||
                            Named(local, "tcPr") ||
                            (Named(parent.local, "pPr") && !Named(local, "sectPr") && InW(parent));
        return unread && InW(element);
      }
      // The seal list reads no text at all.
      bool ReadsText() const override { return reader_.scope_ != ModelScope::kSeals; }
      // Outside any field, a block of plain paragraphs and tables (text, tabs, breaks,
      // bookmarks) holds no object: it adds its paragraphs to the count, their ends and its
      // text, gathered from the parser's events as the tree walk would read them. (Its parent
      // is the body or an element passed over, both in this namespace.)
      bool PassesOver(const ElementName& parent, const ElementName& element) override {
        const std::string_view local = element.local;
        const std::string_view in = parent.local;
        const bool block = Named(in, "body");
        if (block) {
          if (!story_.fields.empty())
            return false;
          passed_paragraphs_ = 0;
          passed_ends_.clear();
          passed_text_.clear();
          in_text_ = false;
        }
        const bool paragraph = Named(local, "p") && (block || Named(in, "tc"));
        // A break's kind is in its attributes, which only a built tree shows.
        const bool plain =
            paragraph || (Named(local, "tbl") && (block || Named(in, "tc"))) ||
            (Named(in, "tbl") && Named(local, "tr")) || (Named(in, "tr") && Named(local, "tc")) ||
            (Named(in, "p") &&
             (Named(local, "pPr") || Named(local, "r") || Named(local, "proofErr") ||
              Named(local, "bookmarkStart") || Named(local, "bookmarkEnd"))) ||
            (Named(in, "r") && (Named(local, "t") || Named(local, "tab") ||
                                (Named(local, "br") && !reader_.BodyTextWanted()) ||
                                Named(local, "cr") || Named(local, "lastRenderedPageBreak")));
        if (!plain || !InW(element))
          return false;
        passed_paragraphs_ += paragraph ? 1 : 0;
        if (Named(local, "t")) {
          in_text_ = true;
          text_bytes_.clear();
        }
        return true;
      }
      void PassedText(std::string_view text) override {
        if (in_text_ && reader_.BodyTextWanted())
          text_bytes_.append(text);
      }
      void PassedEnd(const ElementName& element, std::uint64_t end) override {
        const std::string_view local = element.local;
        if (Named(local, "p") && KeepsEnds())
          passed_ends_.push_back(end);
        if (Named(local, "t"))
          in_text_ = false;
        if (!reader_.BodyTextWanted())
          return;
        if (Named(local, "t")) {
          passed_text_ += Utf8ToU16(text_bytes_);
        } else if (Named(local, "p")) {
          passed_text_ += document::range_char::kParagraphEnd;
        } else if (Named(local, "tab")) {
          passed_text_ += document::range_char::kTab;
        } else if (Named(local, "cr")) {
          passed_text_ += document::range_char::kLineBreak;
        } else if (Named(local, "tc")) {
          passed_text_ += document::range_char::kCellMark;
        } else if (Named(local, "tr")) {
          passed_text_ += document::range_char::kParagraphEnd;
          passed_text_ += document::range_char::kCellMark;
        }
      }
      void PassedOver() override {
        reader_.paragraph_count_ += passed_paragraphs_;
        for (const std::uint64_t end : passed_ends_)
          reader_.extras_->paragraph_end(end);
        if (!passed_text_.empty())
          reader_.Emit(story_, passed_text_);
      }
      bool KeepsEnds() const override { return reader_.extras_ && reader_.extras_->paragraph_end; }

    private:
      // In the main vocabulary; the parser's copy of its name, once recognised, by address.
      bool InW(const ElementName& name) const {
        if (name.uri.data() == w_uri_ && !name.uri.empty())
          return true;
        if (!SameNamespace(name.uri, ns::kW))
          return false;
        w_uri_ = name.uri.data();
        return true;
      }

      ModelReader& reader_;
      Story& story_;
      xmlNode*& props_;
      // Of the block being passed over: its paragraphs, where they end, its text so far, and
      // the UTF-8 of the w:t it stands in.
      int passed_paragraphs_ = 0;
      std::vector<std::uint64_t> passed_ends_;
      std::u16string passed_text_;
      bool in_text_ = false;
      std::string text_bytes_;
      mutable const char* w_uri_ = nullptr; // where the parser keeps the main vocabulary's name
    } blocks(*this, story, body_props);
    StreamedMainPart found;
    if (!StreamBody(package_, main_part_, blocks, &found, error, parsing)) {
      *scanner_gave_up = found.scanner_gave_up;
      return false;
    }
    if (!found.is_document) {
      *error = "no main document part";
      return false;
    }
    // The word processor always has a last paragraph; the host adds an empty one to a body
    // written without any (see DocxFile), and this reads as if it stood there.
    if (found.has_body && paragraph_count_ == 0) {
      if (extras_)
        extras_->added_paragraph = true;
      ++paragraph_count_;
      Emit(story, document::range_char::kParagraphEnd);
    }
    CloseFields(story);
    doc_.sections.push_back(Section{TakeBodyText(), {}, {}});
    section_props_.push_back(body_props);
    doc_.paragraph_count = paragraph_count_;
    if (scope_ != ModelScope::kSeals) {
      ReadHeadersAndFooters();
      ReadProtection(package_.Xml(PartOfType(rel::kSettings)), &doc_);
    }
    if (!package_.read_error().empty()) {
      *error = package_.read_error();
      return false;
    }
    return true;
  }

  void ReadRun(xmlNode* run, int section, int paragraph) {
    doc_ = document::Document{};
    doc_.sections.resize(static_cast<std::size_t>(section));
    paragraph_count_ = paragraph + 1;
    main_rels_ = Rels(main_part_);
    Story story{&body_text_, main_part_, true, true, {}};
    WalkRun(run, story);
    CloseFields(story);
    doc_.sections.clear();
  }

private:
  struct Story {
    RangeTextBuilder* text;
    std::string part; // relationships are looked up from this part
    bool body;        // the main story: sections, paragraphs and objects are counted
    bool collect;     // objects met here join the document's collections
    FieldStack fields;
  };
  // The shapes of one story: they land at its reading point.
  class StoryShapes final : public ShapeSink {
  public:
    StoryShapes(ModelReader& reader, Story& story) : reader_(reader), story_(story) {}

    void AddInlineShape(InlineShape shape) override {
      reader_.AddInlineShape(story_, std::move(shape));
    }
    void AddShape(Shape shape, xmlNode* node) override {
      reader_.AddShape(story_, std::move(shape), node);
    }
    OleObject Control(xmlNode* control, xmlNode* shape) override {
      return reader_.Control(control, story_, shape);
    }
    void SizeSeal(int seal, float width, float height) override {
      reader_.SizeSeal(seal, width, height);
    }
    std::u16string TextBoxText(xmlNode* content) override {
      return reader_.StoryText(content, story_.part);
    }

  private:
    ModelReader& reader_;
    Story& story_;
  };

  // ---- relationships

  std::map<std::string, Relationship> Rels(const std::string& part) {
    std::map<std::string, Relationship> by_id;
    for (Relationship& rel : package_.RelationshipsOf(part))
      by_id[rel.id] = rel;
    return by_id;
  }

  std::string Target(const std::string& source, const std::string& id) {
    const auto& rels = source == main_part_ ? main_rels_ : RelsCached(source);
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
    return Place{static_cast<int>(doc_.sections.size()), paragraph_count_ - 1};
  }

  // A node the model reads after its block is gone: itself in a whole tree, else a copy the
  // reader keeps.
  xmlNode* Keep(xmlNode* node) {
    if (nodes_ || !node)
      return node;
    kept_.emplace_back(CopyXmlNode(node));
    return kept_.back().get();
  }

  // The body's own text is made only when the whole model is read.
  bool BodyTextWanted() const { return scope_ == ModelScope::kAll; }
  // The text of the section that ends here (empty when it is not wanted: the marks of breaks,
  // cells and rows are still counted in).
  std::u16string TakeBodyText() {
    std::u16string text = body_text_.Take();
    if (!BodyTextWanted())
      text.clear();
    if (extras_ && extras_->section_text) {
      extras_->section_text(std::move(text));
      text.clear();
    }
    return text;
  }

  // ---- text

  void Emit(Story& story, std::u16string_view text) {
    if (story.fields.Route(text) && (!story.body || BodyTextWanted()))
      story.text->Text(text);
  }
  void Emit(Story& story, char16_t c) { Emit(story, std::u16string_view(&c, 1)); }

  // ---- blocks

  void WalkBlocks(xmlNode* container, Story& story) {
    for (xmlNode* node = container->children; node; node = node->next)
      WalkBlock(node, story);
  }

  void WalkBlock(xmlNode* node, Story& story) {
    if (node->type != XML_ELEMENT_NODE)
      return;
    if (IsElement(node, ns::kW, "p")) {
      WalkParagraph(node, story);
    } else if (IsElement(node, ns::kW, "tbl")) {
      WalkTable(node, story);
    } else if (IsWrapper(node)) {
      if (xmlNode* content = WrappedContent(node))
        WalkBlocks(content, story);
    } else if (IsElement(node, ns::kW, "customXml") || IsElement(node, ns::kW, "ins") ||
               IsElement(node, ns::kW, "del") || IsElement(node, ns::kW, "moveTo") ||
               IsElement(node, ns::kW, "moveFrom")) {
      WalkBlocks(node, story);
    }
  }

  void WalkParagraph(xmlNode* paragraph, Story& story) {
    if (story.body) {
      ++paragraph_count_;
      if (nodes_)
        nodes_->paragraphs.push_back(paragraph);
      else if (extras_ && extras_->paragraph_end)
        extras_->paragraph_end(EndOffset(paragraph));
    }
    WalkInlines(paragraph, story);
    xmlNode* props = FirstChild(paragraph, ns::kW, "pPr");
    xmlNode* section =
        story.body && story.text == &body_text_ ? FirstChild(props, ns::kW, "sectPr") : nullptr;
    if (section) {
      story.text->SectionBreak();
      doc_.sections.push_back(Section{TakeBodyText(), {}, {}});
      section_props_.push_back(Keep(section));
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
        OpenField field;
        field.code = Utf8ToU16(AttrOr(node, ns::kW, "instr"));
        field.in_result = true;
        field.place = Here(story);
        if (story.collect) {
          field.field = static_cast<int>(doc_.fields.size());
          doc_.fields.emplace_back();
        }
        story.fields.Open(std::move(field));
        WalkInlines(node, story);
        EndField(story);
      } else if (IsWrapper(node)) {
        if (xmlNode* content = WrappedContent(node))
          WalkInlines(content, story);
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
          // Text outside fields goes to the story's text alone.
          if (!story.body || BodyTextWanted() || !story.fields.empty())
            Emit(story, Utf8ToU16(NodeText(node)));
        } else if (name == "instrText" || name == "delInstrText") {
          story.fields.AddCode(Utf8ToU16(NodeText(node)));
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
          StoryShapes shapes(*this, story);
          ReadDrawing(node, shapes);
        } else if (name == "pict") {
          StoryShapes shapes(*this, story);
          ReadPict(node, shapes);
        } else if (name == "object") {
          StoryShapes shapes(*this, story);
          ReadObject(node, shapes);
        }
      } else if (IsWrapper(node)) {
        if (xmlNode* content = WrappedContent(node))
          WalkRun(content, story);
      }
    }
  }

  // ---- fields

  void FieldChar(xmlNode* node, Story& story) {
    std::string type = AttrOr(node, ns::kW, "fldCharType");
    if (type == "begin") {
      OpenField field;
      field.ff_data = Keep(FirstChild(node, ns::kW, "ffData"));
      field.place = Here(story);
      if (story.collect) {
        field.field = static_cast<int>(doc_.fields.size());
        doc_.fields.emplace_back();
        if (field.ff_data) {
          field.form_field = static_cast<int>(doc_.form_fields.size());
          doc_.form_fields.emplace_back();
        }
      }
      story.fields.Open(std::move(field));
    } else if (type == "separate") {
      story.fields.Separate();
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
    OpenField open = story.fields.Close();
    const EndedField ended = ReadEndedField(open);
    if (open.field >= 0) {
      Field& field = doc_.fields[open.field];
      field.type = ended.type;
      field.kind = ended.kind;
      field.code = open.code;
      field.result = ended.result;
      field.place = open.place;
      if (open.form_field < 0 && story.collect && ended.is_form_field) {
        open.form_field = static_cast<int>(doc_.form_fields.size());
        doc_.form_fields.emplace_back();
      }
      field.form_field = open.form_field;
      if (inline_in_field_.count(open.field))
        field.inline_shape = inline_in_field_[open.field];
    }
    if (open.form_field >= 0) {
      FormField form = ReadFormField(open.ff_data, ended.type, open.result);
      form.place = open.place;
      doc_.form_fields[open.form_field] = std::move(form);
    }
    if (!ended.shown_entry.empty())
      Emit(story, ended.shown_entry);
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
    if (scope_ == ModelScope::kSeals) {
      // The seal list reads no notes.
    } else if (xmlDoc* notes = package_.Xml(part)) {
      for (xmlNode* item = RootElement(notes)->children; item; item = item->next) {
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
    if (scope_ == ModelScope::kSeals) {
      // The seal list reads no comments.
    } else if (xmlDoc* comments = package_.Xml(part)) {
      for (xmlNode* item : Children(RootElement(comments), ns::kW, "comment")) {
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
    if (scope_ == ModelScope::kSeals)
      return {}; // the seal list reads no stories but the body
    RangeTextBuilder text;
    Story story{&text, part, false, false, {}};
    WalkBlocks(container, story);
    CloseFields(story);
    return text.TakeStoryText();
  }

  // ---- shapes and controls

  void AddInlineShape(Story& story, InlineShape shape) {
    Emit(story, document::range_char::kInlineObject);
    if (!story.collect)
      return;
    shape.place = Here(story);
    int index = static_cast<int>(doc_.inline_shapes.size());
    // Objects in the text stand inside a field: the one around them, or their own.
    const int field = story.fields.ResultField();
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
    if (nodes_)
      nodes_->shapes.push_back(node);
  }

  // An ActiveX control: its class, name and state from its part; a seal joins the seals.
  OleObject Control(xmlNode* control, Story& story, xmlNode* shape_node) {
    OleObject info;
    info.is_control = true;
    info.name = Utf8ToU16(AttrOr(control, ns::kW, "name"));
    const std::string rel = AttrOr(control, ns::kR, "id");
    const std::string part = Target(story.part, rel);
    // Without nodes the package was loaded for reading: no tree of the part is needed.
    std::optional<ControlPart> ocx =
        nodes_ ? ReadControlPart(package_, part) : ReadControlPartOnce(package_, part);
    if (!ocx)
      return info;
    info.class_id = ocx->class_id;
    info.prog_id = ProgIdOfClass(info.class_id);
    auto& bag = ocx->property_bag;
    for (const char* name : {"Value", "Text", "Caption"}) {
      if (bag.count(name)) {
        info.value = bag[name];
        break;
      }
    }
    if (ocx->binary_state) {
      FormsState& state = *ocx->binary_state;
      if (state.name && !state.name->empty())
        info.name = *state.name;
      if (state.value)
        info.value = std::move(state.value);
    }
    if (info.class_id == kSealClassId && story.collect) {
      SealControl seal;
      seal.part_name = part;
      seal.name = info.name;
      seal.cx =
          static_cast<std::uint32_t>(std::strtoul(U16ToUtf8(bag["_cx"]).c_str(), nullptr, 10));
      seal.cy =
          static_cast<std::uint32_t>(std::strtoul(U16ToUtf8(bag["_cy"]).c_str(), nullptr, 10));
      // The entity text is most of the part (its pictures): moved, never copied.
      seal.entity = std::move(bag["VEQSealEntity"]);
      info.seal = static_cast<int>(doc_.seals.size());
      doc_.seals.push_back(std::move(seal));
      if (!nodes_) {
        if (extras_) {
          SealNodes places;
          places.part = part;
          places.source = story.part;
          places.control_rel = rel;
          if (xmlNode* image = FirstChild(shape_node, ns::kV, "imagedata"))
            places.image_rel = AttrOr(image, ns::kR, "id");
          extras_->seals.push_back(std::move(places));
        }
        return info;
      }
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
      nodes_->seals.push_back(std::move(nodes));
    }
    return info;
  }

  void SizeSeal(int seal, float width, float height) {
    doc_.seals[seal].width = width;
    doc_.seals[seal].height = height;
  }

  // ---- headers and footers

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
            const std::string part = Target(main_part_, AttrOr(found, ns::kR, "id"));
            items[t].exists = true;
            if (xmlDoc* story = package_.Xml(part)) {
              items[t].text = StoryText(RootElement(story), part);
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

  const Package& package_;
  const std::string& main_part_;
  document::Document& doc_;
  ModelNodes* nodes_;
  const ModelScope scope_;
  StreamedExtras* extras_;
  int paragraph_count_ = 0; // body paragraphs so far
  std::vector<std::unique_ptr<xmlNode, XmlNodeFree>> kept_;
  RangeTextBuilder body_text_;
  std::vector<xmlNode*> section_props_;
  std::map<std::string, Relationship> main_rels_;
  std::map<std::string, std::map<std::string, Relationship>> rels_cache_;
  std::map<int, int> inline_in_field_; // field -> first inline shape in its result
};

} // namespace

void ReadModel(const Package& package, const std::string& main_part, const std::string& path,
               document::Document* model, ModelNodes* nodes) {
  ModelReader(package, main_part, *model, nodes).Read(path);
}

bool ReadModelStreamed(const Package& package, const std::string& main_part,
                       const std::string& path, ModelScope scope, document::Document* model,
                       std::string* error, StreamedExtras* extras, BodyParsing parsing,
                       bool* scanner_gave_up) {
  bool gave_up = false;
  const bool read = ModelReader(package, main_part, *model, nullptr, scope, extras)
                        .ReadStreamed(path, parsing, error, &gave_up);
  if (gave_up) {
    // Nothing of the attempt stands.
    *model = document::Document{};
    if (extras) {
      extras->seals.clear();
      extras->added_paragraph = false;
    }
  }
  if (!scanner_gave_up && gave_up)
    return ReadModelStreamed(package, main_part, path, scope, model, error, extras,
                             BodyParsing::kParserOnly);
  if (scanner_gave_up)
    *scanner_gave_up = gave_up;
  return read;
}

void ReadBodyRun(const Package& package, const std::string& main_part, xmlNode* run, int section,
                 int paragraph, document::Document* fragment, std::vector<SealNodes>* seals) {
  StreamedExtras extras;
  ModelReader(package, main_part, *fragment, nullptr, ModelScope::kAll, &extras)
      .ReadRun(run, section, paragraph);
  *seals = std::move(extras.seals);
}

void ReadModelSettings(const Package& package, const std::string& main_part,
                       document::Document* model, ModelNodes* nodes) {
  ModelReader(package, main_part, *model, nodes).ReadSettings();
}

} // namespace veq::host::docx
