// The word processor's objects below a document. One piece on purpose: they are one graph of
// private classes (a range makes fields, shapes and collections of them, each a DocumentPart
// reading the same document), reached only through the few makers automation_objects.h lists.
#include "host/automation/automation_objects.h"

#include <optional>

namespace veq::host::automation {

using com::ComPtr;
using com::DispatchObject;
using com::DispatchTable;
using com::Invocation;
using com::Variant;

HRESULT RaiseWordError(Invocation& call, const WordError& error) {
  return call.Raise(error.text, error.code, u"Microsoft Word");
}

HRESULT ReturnObject(Invocation& call, IDispatch* object) {
  return call.Return(Variant(object));
}

namespace {

// 5825: an object made before an edit that took away what it stood for.
constexpr WordError kObjectDeleted{MakeHResult(0x800A16C1u), u"Object has been deleted."};

template <class T> ComPtr<IDispatch> AsDispatch(ComPtr<T> object) {
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

template <class T, class... Args> HRESULT ReturnNew(Invocation& call, Args&&... args) {
  ComPtr<T> object = com::MakeObject<T>(std::forward<Args>(args)...);
  return ReturnObject(call, static_cast<IDispatch*>(object.Get()));
}

bool InRange(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Every object below a document keeps the document alive and reaches its model.
class DocumentPart {
public:
  explicit DocumentPart(Document* document) : document_(document) {}
  const document::Document& model() const { return document_->model(); }
  Document* document() const { return document_.Get(); }

private:
  ComPtr<Document> document_;
};

// ---- the form control object: what OLEFormat.Object answers for a control that is no live
// seal: its name, its text and its value from the document.

class FormControlObject final : public DispatchObject<FormControlObject> {
public:
  static const DispatchTable<FormControlObject>& Members() {
    static const DispatchTable<FormControlObject> table{
        {static_cast<DISPID>(0x80010000u), u"Name", DISPATCH_PROPERTYGET, 0, 0,
         [](FormControlObject& self, Invocation& call) { return call.Return(self.ole_.name); }},
        {-517, u"Text", DISPATCH_PROPERTYGET, 0, 0,
         [](FormControlObject& self, Invocation& call) {
           return call.Return(self.ole_.value.value_or(u""));
         }},
        {0, u"Value", DISPATCH_PROPERTYGET, 0, 0,
         [](FormControlObject& self, Invocation& call) { return call.Return(self.Value()); }},
    };
    return table;
  }
  explicit FormControlObject(document::OleObject ole) : ole_(std::move(ole)) {}

private:
  // Check boxes and option buttons answer a boolean; the others their text (a label its
  // caption).
  Variant Value() const {
    const std::u16string text = ole_.value.value_or(u"");
    if (ole_.prog_id == u"Forms.CheckBox.1" || ole_.prog_id == u"Forms.OptionButton.1")
      return Variant::Bool(!text.empty() && text != u"0" && text != u"False" && text != u"false");
    return Variant(text);
  }

  document::OleObject ole_;
};

// ---- OLEFormat of an inline shape or a floating shape

class OleFormatObject final : public DispatchObject<OleFormatObject>, DocumentPart {
public:
  static const DispatchTable<OleFormatObject>& Members() {
    static const DispatchTable<OleFormatObject> table{
        {2, u"ProgID", DISPATCH_PROPERTYGET, 0, 0,
         [](OleFormatObject& self, Invocation& call) {
           const document::OleObject* ole = self.Ole();
           return ole ? call.Return(ole->prog_id) : RaiseWordError(call, kObjectDeleted);
         }},
        {14, u"Object", DISPATCH_PROPERTYGET, 0, 0,
         [](OleFormatObject& self, Invocation& call) { return self.Object(call); }},
    };
    return table;
  }
  OleFormatObject(Document* document, bool floating, int index)
      : DocumentPart(document), floating_(floating), index_(index) {}

private:
  const document::OleObject* Ole() const {
    const auto& m = model();
    if (floating_)
      return InRange(index_, m.shapes.size()) && m.shapes[index_].ole ? &*m.shapes[index_].ole
                                                                      : nullptr;
    return InRange(index_, m.inline_shapes.size()) && m.inline_shapes[index_].ole
               ? &*m.inline_shapes[index_].ole
               : nullptr;
  }

  HRESULT Object(Invocation& call) {
    const document::OleObject* ole = Ole();
    if (!ole)
      return RaiseWordError(call, kObjectDeleted);
    // A seal hands out its running control, so callers can tell their own shape by it.
    if (ole->seal >= 0) {
      if (ComPtr<IDispatch> control = document()->SealControl(ole->seal))
        return ReturnObject(call, control.Get());
    }
    return ReturnNew<FormControlObject>(call, *ole);
  }

  bool floating_;
  int index_;
};

// ---- InlineShape

class InlineShapeObject final : public DispatchObject<InlineShapeObject>, DocumentPart {
public:
  static const DispatchTable<InlineShapeObject>& Members() {
    static const DispatchTable<InlineShapeObject> table{
        {5, u"OLEFormat", DISPATCH_PROPERTYGET, 0, 0,
         [](InlineShapeObject& self, Invocation& call) {
           const document::InlineShape* shape = self.Shape();
           if (!shape)
             return RaiseWordError(call, kObjectDeleted);
           if (!shape->ole)
             return RaiseWordError(call, kNotAvailableHere);
           return ReturnNew<OleFormatObject>(call, self.document(), false, self.index_);
         }},
        {6, u"Type", DISPATCH_PROPERTYGET, 0, 0,
         [](InlineShapeObject& self, Invocation& call) {
           const document::InlineShape* shape = self.Shape();
           return shape ? call.Return(shape->type) : RaiseWordError(call, kObjectDeleted);
         }},
        {8, u"Height", DISPATCH_PROPERTYGET, 0, 0,
         [](InlineShapeObject& self, Invocation& call) {
           const document::InlineShape* shape = self.Shape();
           return shape ? call.Return(shape->height) : RaiseWordError(call, kObjectDeleted);
         }},
        {9, u"Width", DISPATCH_PROPERTYGET, 0, 0,
         [](InlineShapeObject& self, Invocation& call) {
           const document::InlineShape* shape = self.Shape();
           return shape ? call.Return(shape->width) : RaiseWordError(call, kObjectDeleted);
         }},
    };
    return table;
  }
  InlineShapeObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  const document::InlineShape* Shape() const {
    return InRange(index_, model().inline_shapes.size()) ? &model().inline_shapes[index_] : nullptr;
  }
  int index_;
};

// ---- Field

class FieldObject final : public DispatchObject<FieldObject>, DocumentPart {
public:
  static const DispatchTable<FieldObject>& Members() {
    static const DispatchTable<FieldObject> table{
        {1, u"Type", DISPATCH_PROPERTYGET, 0, 0,
         [](FieldObject& self, Invocation& call) {
           const document::Field* field = self.Field();
           return field ? call.Return(field->type) : RaiseWordError(call, kObjectDeleted);
         }},
        {3, u"Kind", DISPATCH_PROPERTYGET, 0, 0,
         [](FieldObject& self, Invocation& call) {
           const document::Field* field = self.Field();
           return field ? call.Return(field->kind) : RaiseWordError(call, kObjectDeleted);
         }},
        // A field without a shape answers Nothing, as the word processor does.
        {12, u"InlineShape", DISPATCH_PROPERTYGET, 0, 0,
         [](FieldObject& self, Invocation& call) {
           const document::Field* field = self.Field();
           if (!field)
             return RaiseWordError(call, kObjectDeleted);
           if (!InRange(field->inline_shape, self.model().inline_shapes.size()))
             return ReturnObject(call, nullptr);
           return ReturnNew<InlineShapeObject>(call, self.document(), field->inline_shape);
         }},
    };
    return table;
  }
  FieldObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  const document::Field* Field() const {
    return InRange(index_, model().fields.size()) ? &model().fields[index_] : nullptr;
  }
  int index_;
};

// ---- Range and its collections

class RangeObject;

// The collections. Each kind is its own class because the word processor gives Count a
// different dispatch id in different collections.
enum class CollectionKind {
  kSections,
  kFields,
  kFormFields,
  kShapes,
  kShapeRange,
  kFootnotes,
  kEndnotes,
  kComments,
  kListEntries,
};

constexpr DISPID CountIdOf(CollectionKind kind) {
  switch (kind) {
  case CollectionKind::kFields:
  case CollectionKind::kFormFields:
  case CollectionKind::kListEntries:
    return 1;
  default:
    return 2;
  }
}

// Shapes and form fields are also found by name.
constexpr bool FindsByName(CollectionKind kind) {
  return kind == CollectionKind::kShapes || kind == CollectionKind::kShapeRange ||
         kind == CollectionKind::kFormFields || kind == CollectionKind::kListEntries;
}

// What a collection holds: the whole main text (section -1), one section's range, or
// nothing (a header's or a note's range, whose objects the model does not collect).
struct CollectionScope {
  static constexpr int kWholeDocument = -1;
  static constexpr int kNothing = -2;
  int section = kWholeDocument;
  int owner = -1; // the form field of a ListEntries
};

ComPtr<IDispatch> MakeItem(CollectionKind kind, Document* document, int index, int owner);

template <CollectionKind K>
class Collection final : public DispatchObject<Collection<K>>, DocumentPart {
public:
  static const DispatchTable<Collection>& Members() {
    static const DispatchTable<Collection> table{
        {CountIdOf(K), u"Count", DISPATCH_PROPERTYGET, 0, 0,
         [](Collection& self, Invocation& call) {
           return call.Return(static_cast<int>(self.Indices().size()));
         }},
        {0, u"Item", DISPATCH_METHOD, 1, 1,
         [](Collection& self, Invocation& call) { return self.Item(call); }},
    };
    return table;
  }
  Collection(Document* document, CollectionScope scope) : DocumentPart(document), scope_(scope) {}

private:
  template <class T> std::vector<int> Select(const std::vector<T>& items) const {
    std::vector<int> found;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (scope_.section == CollectionScope::kWholeDocument ||
          items[i].place.section == scope_.section)
        found.push_back(static_cast<int>(i));
    }
    return found;
  }

  // Read anew on every call: callers re-read Count while the document changes under them.
  std::vector<int> Indices() const {
    const auto& m = model();
    if (scope_.section == CollectionScope::kNothing)
      return {};
    switch (K) {
    case CollectionKind::kSections: {
      std::vector<int> all(m.sections.size());
      for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
      return all;
    }
    case CollectionKind::kFields:
      return Select(m.fields);
    case CollectionKind::kFormFields:
      return Select(m.form_fields);
    case CollectionKind::kShapes:
    case CollectionKind::kShapeRange:
      return Select(m.shapes);
    case CollectionKind::kFootnotes:
      return Select(m.footnotes);
    case CollectionKind::kEndnotes:
      return Select(m.endnotes);
    case CollectionKind::kComments:
      return Select(m.comments);
    case CollectionKind::kListEntries: {
      if (!InRange(scope_.owner, m.form_fields.size()))
        return {};
      std::vector<int> all(m.form_fields[scope_.owner].dropdown_entries.size());
      for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
      return all;
    }
    }
    return {};
  }

  std::optional<std::u16string> NameOf(int index) const {
    const auto& m = model();
    switch (K) {
    case CollectionKind::kShapes:
    case CollectionKind::kShapeRange:
      return m.shapes[index].name;
    case CollectionKind::kFormFields:
      return m.form_fields[index].name;
    case CollectionKind::kListEntries:
      return m.form_fields[scope_.owner].dropdown_entries[index];
    default:
      return std::nullopt;
    }
  }

  HRESULT Item(Invocation& call) {
    const std::vector<int> indices = Indices();
    VARIANT* arg = &call.Arg(0);
    if (arg->vt == (VT_BYREF | VT_VARIANT))
      arg = arg->pvarVal;
    const VARTYPE type = arg->vt & ~VT_BYREF;
    if (FindsByName(K) && type == VT_BSTR) {
      std::u16string name;
      if (HRESULT hr = call.GetWide(0, &name); FAILED(hr))
        return hr;
      for (int index : indices) {
        if (NameOf(index) == name)
          return ReturnObject(call, MakeItem(K, document(), index, scope_.owner).Get());
      }
      return RaiseWordError(call, kNoSuchMember);
    }
    LONG position = 0;
    if (HRESULT hr = call.GetLong(0, &position); FAILED(hr))
      return hr;
    if (position < 1 || static_cast<std::size_t>(position) > indices.size())
      return RaiseWordError(call, kNoSuchMember);
    return ReturnObject(call, MakeItem(K, document(), indices[position - 1], scope_.owner).Get());
  }

  CollectionScope scope_;
};

template <CollectionKind K> ComPtr<IDispatch> MakeCollection(Document* d, CollectionScope scope) {
  return AsDispatch(com::MakeObject<Collection<K>>(d, scope));
}

class RangeObject final : public DispatchObject<RangeObject>, DocumentPart {
public:
  static const DispatchTable<RangeObject>& Members() {
    static const DispatchTable<RangeObject> table{
        {0, u"Text", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           std::optional<std::u16string> text = self.Text();
           return text ? call.Return(*text) : RaiseWordError(call, kObjectDeleted);
         }},
        {54, u"Footnotes", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kFootnotes>(call);
         }},
        {55, u"Endnotes", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kEndnotes>(call);
         }},
        {56, u"Comments", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kComments>(call);
         }},
        {64, u"Fields", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kFields>(call);
         }},
        {65, u"FormFields", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kFormFields>(call);
         }},
        {311, u"ShapeRange", DISPATCH_PROPERTYGET, 0, 0,
         [](RangeObject& self, Invocation& call) {
           return self.Return<CollectionKind::kShapeRange>(call);
         }},
    };
    return table;
  }
  RangeObject(Document* document, RangeScope scope) : DocumentPart(document), scope_(scope) {}

private:
  // A section's range holds the objects placed in that section; the other stories hold none
  // that the model collects.
  template <CollectionKind K> HRESULT Return(Invocation& call) {
    CollectionScope scope;
    scope.section = scope_.story == Story::kSection ? scope_.index : CollectionScope::kNothing;
    return ReturnObject(call, MakeCollection<K>(document(), scope).Get());
  }

  std::optional<std::u16string> Text() const {
    const auto& m = model();
    const int i = scope_.index;
    switch (scope_.story) {
    case Story::kSection:
      // The file keeps the body's texts, one section at a time.
      return document()->file().SectionText(i);
    case Story::kHeader:
    case Story::kFooter:
      if (InRange(i, m.sections.size()) && InRange(scope_.sub, 3)) {
        const auto& items =
            scope_.story == Story::kHeader ? m.sections[i].headers : m.sections[i].footers;
        return items[scope_.sub].text;
      }
      break;
    case Story::kComment:
      if (InRange(i, m.comments.size()))
        return m.comments[i].text;
      break;
    case Story::kFootnote:
      if (InRange(i, m.footnotes.size()))
        return m.footnotes[i].text;
      break;
    case Story::kEndnote:
      if (InRange(i, m.endnotes.size()))
        return m.endnotes[i].text;
      break;
    case Story::kFormField:
      if (InRange(i, m.form_fields.size()))
        return m.form_fields[i].range_text;
      break;
    case Story::kTextFrame:
      if (InRange(i, m.shapes.size()))
        return m.shapes[i].text_frame_text;
      break;
    }
    return std::nullopt;
  }

  RangeScope scope_;
};

// ---- notes: footnotes and endnotes give their range at id 4, comments at id 1003

template <Story S, DISPID RangeId>
class NoteObject final : public DispatchObject<NoteObject<S, RangeId>>, DocumentPart {
public:
  static const DispatchTable<NoteObject>& Members() {
    static const DispatchTable<NoteObject> table{
        {RangeId, u"Range", DISPATCH_PROPERTYGET, 0, 0,
         [](NoteObject& self, Invocation& call) {
           return ReturnObject(call, MakeRange(self.document(), {S, self.index_, 0}).Get());
         }},
    };
    return table;
  }
  NoteObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

// ---- headers and footers

class HeaderFooterObject final : public DispatchObject<HeaderFooterObject>, DocumentPart {
public:
  static const DispatchTable<HeaderFooterObject>& Members() {
    static const DispatchTable<HeaderFooterObject> table{
        {0, u"Range", DISPATCH_PROPERTYGET, 0, 0,
         [](HeaderFooterObject& self, Invocation& call) {
           return ReturnObject(call, MakeRange(self.document(), self.scope_).Get());
         }},
    };
    return table;
  }
  HeaderFooterObject(Document* document, RangeScope scope)
      : DocumentPart(document), scope_(scope) {}

private:
  RangeScope scope_;
};

// Always three items: primary, first page, even pages (WdHeaderFooterIndex 1 to 3).
class HeadersFootersObject final : public DispatchObject<HeadersFootersObject>, DocumentPart {
public:
  static const DispatchTable<HeadersFootersObject>& Members() {
    static const DispatchTable<HeadersFootersObject> table{
        {1, u"Count", DISPATCH_PROPERTYGET, 0, 0,
         [](HeadersFootersObject&, Invocation& call) { return call.Return(3); }},
        {0, u"Item", DISPATCH_METHOD, 1, 1,
         [](HeadersFootersObject& self, Invocation& call) {
           LONG which = 0;
           if (HRESULT hr = call.GetLong(0, &which); FAILED(hr))
             return hr;
           if (which < 1 || which > 3)
             return RaiseWordError(call, kNoSuchMember);
           return ReturnNew<HeaderFooterObject>(
               call, self.document(),
               RangeScope{self.footers_ ? Story::kFooter : Story::kHeader, self.section_,
                          static_cast<int>(which) - 1});
         }},
    };
    return table;
  }
  HeadersFootersObject(Document* document, int section, bool footers)
      : DocumentPart(document), section_(section), footers_(footers) {}

private:
  int section_;
  bool footers_;
};

class SectionObject final : public DispatchObject<SectionObject>, DocumentPart {
public:
  static const DispatchTable<SectionObject>& Members() {
    static const DispatchTable<SectionObject> table{
        {0, u"Range", DISPATCH_PROPERTYGET, 0, 0,
         [](SectionObject& self, Invocation& call) {
           return ReturnObject(call,
                               MakeRange(self.document(), {Story::kSection, self.index_, 0}).Get());
         }},
        {121, u"Headers", DISPATCH_PROPERTYGET, 0, 0,
         [](SectionObject& self, Invocation& call) {
           return ReturnNew<HeadersFootersObject>(call, self.document(), self.index_, false);
         }},
        {122, u"Footers", DISPATCH_PROPERTYGET, 0, 0,
         [](SectionObject& self, Invocation& call) {
           return ReturnNew<HeadersFootersObject>(call, self.document(), self.index_, true);
         }},
    };
    return table;
  }
  SectionObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

// ---- floating shapes

class TextFrameObject final : public DispatchObject<TextFrameObject>, DocumentPart {
public:
  static const DispatchTable<TextFrameObject>& Members() {
    static const DispatchTable<TextFrameObject> table{
        {1001, u"TextRange", DISPATCH_PROPERTYGET, 0, 0,
         [](TextFrameObject& self, Invocation& call) {
           return ReturnObject(
               call, MakeRange(self.document(), {Story::kTextFrame, self.index_, 0}).Get());
         }},
        // An MsoTriState: -1 true, 0 false.
        {5008, u"HasText", DISPATCH_PROPERTYGET, 0, 0,
         [](TextFrameObject& self, Invocation& call) {
           const auto& shapes = self.model().shapes;
           if (!InRange(self.index_, shapes.size()))
             return RaiseWordError(call, kObjectDeleted);
           return call.Return(shapes[self.index_].text_frame_text.empty() ? 0 : -1);
         }},
    };
    return table;
  }
  TextFrameObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

class TextEffectObject final : public DispatchObject<TextEffectObject>, DocumentPart {
public:
  static const DispatchTable<TextEffectObject>& Members() {
    static const DispatchTable<TextEffectObject> table{
        {110, u"Text", DISPATCH_PROPERTYGET, 0, 0,
         [](TextEffectObject& self, Invocation& call) {
           const auto& shapes = self.model().shapes;
           if (!InRange(self.index_, shapes.size()))
             return RaiseWordError(call, kObjectDeleted);
           return call.Return(shapes[self.index_].text_effect_text);
         }},
    };
    return table;
  }
  TextEffectObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

class ShapeObject final : public DispatchObject<ShapeObject>, DocumentPart {
public:
  static const DispatchTable<ShapeObject>& Members() {
    using S = ShapeObject;
    static const DispatchTable<ShapeObject> table{
        {109, u"Height", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.height); });
         }},
        {111, u"Left", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.left); });
         }},
        {111, u"Left", DISPATCH_PROPERTYPUT, 0, 0,
         [](S& self, Invocation& call) { return self.Move(call, true); }},
        {115, u"Name", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.name); });
         }},
        {120, u"TextEffect", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           const document::Shape* shape = self.Shape();
           if (!shape)
             return RaiseWordError(call, kObjectDeleted);
           if (shape->type != document::kShapeTextEffect)
             return RaiseWordError(call, kNotAvailableHere);
           return ReturnNew<TextEffectObject>(call, self.document(), self.index_);
         }},
        {121, u"TextFrame", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           const document::Shape* shape = self.Shape();
           if (!shape)
             return RaiseWordError(call, kObjectDeleted);
           if (!shape->has_text_frame)
             return RaiseWordError(call, kNotAvailableHere);
           return ReturnNew<TextFrameObject>(call, self.document(), self.index_);
         }},
        {123, u"Top", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.top); });
         }},
        {123, u"Top", DISPATCH_PROPERTYPUT, 0, 0,
         [](S& self, Invocation& call) { return self.Move(call, false); }},
        {124, u"Type", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.type); });
         }},
        {128, u"Width", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           return self.Read(call, [](const document::Shape& s) { return Variant(s.width); });
         }},
        {500, u"OLEFormat", DISPATCH_PROPERTYGET, 0, 0,
         [](S& self, Invocation& call) {
           const document::Shape* shape = self.Shape();
           if (!shape)
             return RaiseWordError(call, kObjectDeleted);
           if (!shape->ole)
             return RaiseWordError(call, kNotAvailableHere);
           return ReturnNew<OleFormatObject>(call, self.document(), true, self.index_);
         }},
    };
    return table;
  }
  ShapeObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  const document::Shape* Shape() const {
    return InRange(index_, model().shapes.size()) ? &model().shapes[index_] : nullptr;
  }

  template <class F> HRESULT Read(Invocation& call, F value) {
    const document::Shape* shape = Shape();
    return shape ? call.Return(value(*shape)) : RaiseWordError(call, kObjectDeleted);
  }

  // Moving a shape edits the document itself: the new position is what gets saved.
  HRESULT Move(Invocation& call, bool horizontal) {
    const document::Shape* shape = Shape();
    if (!shape)
      return RaiseWordError(call, kObjectDeleted);
    FLOAT value = 0;
    if (HRESULT hr = Variant(*call.PutValue()).ToFloat(&value); FAILED(hr))
      return hr;
    const float left = horizontal ? value : shape->left;
    const float top = horizontal ? shape->top : value;
    if (!document()->file().SetShapePosition(index_, left, top))
      return RaiseWordError(call, kCommandFailed);
    return S_OK;
  }

  int index_;
};

// ---- form fields

class CheckBoxObject final : public DispatchObject<CheckBoxObject>, DocumentPart {
public:
  static const DispatchTable<CheckBoxObject>& Members() {
    static const DispatchTable<CheckBoxObject> table{
        {4, u"Value", DISPATCH_PROPERTYGET, 0, 0,
         [](CheckBoxObject& self, Invocation& call) {
           const auto& forms = self.model().form_fields;
           if (!InRange(self.index_, forms.size()))
             return RaiseWordError(call, kObjectDeleted);
           if (forms[self.index_].type != document::kFieldFormCheckBox)
             return RaiseWordError(call, kNotAvailableHere);
           return call.Return(Variant::Bool(forms[self.index_].checkbox_value));
         }},
    };
    return table;
  }
  CheckBoxObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

class ListEntryObject final : public DispatchObject<ListEntryObject>, DocumentPart {
public:
  static const DispatchTable<ListEntryObject>& Members() {
    static const DispatchTable<ListEntryObject> table{
        {2, u"Name", DISPATCH_PROPERTYGET, 0, 0,
         [](ListEntryObject& self, Invocation& call) {
           const auto& forms = self.model().form_fields;
           if (!InRange(self.form_, forms.size()) ||
               !InRange(self.entry_, forms[self.form_].dropdown_entries.size()))
             return RaiseWordError(call, kObjectDeleted);
           return call.Return(forms[self.form_].dropdown_entries[self.entry_]);
         }},
    };
    return table;
  }
  ListEntryObject(Document* document, int form, int entry)
      : DocumentPart(document), form_(form), entry_(entry) {}

private:
  int form_;
  int entry_;
};

class DropDownObject final : public DispatchObject<DropDownObject>, DocumentPart {
public:
  static const DispatchTable<DropDownObject>& Members() {
    static const DispatchTable<DropDownObject> table{
        // The selected entry, 1-based (0 for a list without entries).
        {2, u"Value", DISPATCH_PROPERTYGET, 0, 0,
         [](DropDownObject& self, Invocation& call) {
           const auto& forms = self.model().form_fields;
           if (!InRange(self.index_, forms.size()))
             return RaiseWordError(call, kObjectDeleted);
           if (forms[self.index_].type != document::kFieldFormDropDown)
             return RaiseWordError(call, kNotAvailableHere);
           return call.Return(forms[self.index_].dropdown_value);
         }},
        {3, u"ListEntries", DISPATCH_PROPERTYGET, 0, 0,
         [](DropDownObject& self, Invocation& call) {
           CollectionScope scope;
           scope.owner = self.index_;
           return ReturnObject(
               call, MakeCollection<CollectionKind::kListEntries>(self.document(), scope).Get());
         }},
    };
    return table;
  }
  DropDownObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  int index_;
};

class FormFieldObject final : public DispatchObject<FormFieldObject>, DocumentPart {
public:
  static const DispatchTable<FormFieldObject>& Members() {
    using F = FormFieldObject;
    static const DispatchTable<FormFieldObject> table{
        {0, u"Type", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return self.Read(call, [](const document::FormField& f) { return Variant(f.type); });
         }},
        {2, u"Name", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return self.Read(call, [](const document::FormField& f) { return Variant(f.name); });
         }},
        {10, u"Result", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return self.Read(call, [](const document::FormField& f) { return Variant(f.result); });
         }},
        {12, u"CheckBox", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return ReturnNew<CheckBoxObject>(call, self.document(), self.index_);
         }},
        {13, u"DropDown", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return ReturnNew<DropDownObject>(call, self.document(), self.index_);
         }},
        {17, u"Range", DISPATCH_PROPERTYGET, 0, 0,
         [](F& self, Invocation& call) {
           return ReturnObject(
               call, MakeRange(self.document(), {Story::kFormField, self.index_, 0}).Get());
         }},
    };
    return table;
  }
  FormFieldObject(Document* document, int index) : DocumentPart(document), index_(index) {}

private:
  template <class G> HRESULT Read(Invocation& call, G value) {
    const auto& forms = model().form_fields;
    return InRange(index_, forms.size()) ? call.Return(value(forms[index_]))
                                         : RaiseWordError(call, kObjectDeleted);
  }
  int index_;
};

ComPtr<IDispatch> MakeItem(CollectionKind kind, Document* document, int index, int owner) {
  switch (kind) {
  case CollectionKind::kSections:
    return AsDispatch(com::MakeObject<SectionObject>(document, index));
  case CollectionKind::kFields:
    return AsDispatch(com::MakeObject<FieldObject>(document, index));
  case CollectionKind::kFormFields:
    return AsDispatch(com::MakeObject<FormFieldObject>(document, index));
  case CollectionKind::kShapes:
  case CollectionKind::kShapeRange:
    return AsDispatch(com::MakeObject<ShapeObject>(document, index));
  case CollectionKind::kFootnotes:
    return AsDispatch(com::MakeObject<NoteObject<Story::kFootnote, 4>>(document, index));
  case CollectionKind::kEndnotes:
    return AsDispatch(com::MakeObject<NoteObject<Story::kEndnote, 4>>(document, index));
  case CollectionKind::kComments:
    return AsDispatch(com::MakeObject<NoteObject<Story::kComment, 1003>>(document, index));
  case CollectionKind::kListEntries:
    return AsDispatch(com::MakeObject<ListEntryObject>(document, owner, index));
  }
  return nullptr;
}

} // namespace

ComPtr<IDispatch> MakeSections(Document* document) {
  return MakeCollection<CollectionKind::kSections>(document, {});
}
ComPtr<IDispatch> MakeDocumentFields(Document* document) {
  return MakeCollection<CollectionKind::kFields>(document, {});
}
ComPtr<IDispatch> MakeDocumentFormFields(Document* document) {
  return MakeCollection<CollectionKind::kFormFields>(document, {});
}
ComPtr<IDispatch> MakeDocumentShapes(Document* document) {
  return MakeCollection<CollectionKind::kShapes>(document, {});
}
ComPtr<IDispatch> MakeRange(Document* document, RangeScope scope) {
  return AsDispatch(com::MakeObject<RangeObject>(document, scope));
}

} // namespace veq::host::automation
