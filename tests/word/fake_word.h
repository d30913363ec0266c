// A stand-in for the word processor's object model, answering the same dispatch ids as the
// real one, built from a plain description of a document. Objects read the description when
// they are called, so a test can change the document between two operations. It also
// registers itself as the running "Word.Application".
#pragma once

#include "platform/com/com.h"
#include "platform/registry/registry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::test {

// An automation object whose members are set one by one: each member answers get, method and
// put calls alike, as a handler decides.
class FakeDispatch : public com::ComObject<IDispatch> {
public:
  using Handler = std::function<HRESULT(com::Invocation&)>;

  // Stores the handler under the id, replacing any handler already set for that id, and returns
  // the object so that chained On and Get calls can build one object in a single expression.
  FakeDispatch& On(DISPID id, Handler handler) {
    members_[id] = std::move(handler);
    return *this;
  }
  // A read-only value made when it is read.
  FakeDispatch& Get(DISPID id, std::function<com::Variant()> value) {
    // The value function runs on every call and not once here, so a getter built over a model
    // reports the model as it is when read, not as it was when the object was made.
    return On(id, [value](com::Invocation& call) { return call.Return(value()); });
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Names are never resolved, so code that calls a fake object must already know the dispatch ids
  // that the handlers are registered under.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* error, UINT* bad_argument) override {
    // Every call is counted before the lookup, calls to ids with no handler included, so a test
    // can check that an id was tried even when it failed.
    ++calls[id];
    auto found = members_.find(id);
    // One signature admits method, property-get and property-put flags alike, so each handler
    // decides what each kind of call means; it is passed only when the id has a handler, and a
    // null signature is passed otherwise.
    const com::MemberSignature any_call{
        id, u"", DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, 8};
    return com::InvokeMember(found == members_.end() ? nullptr : &any_call, flags, params, result,
                             error, bad_argument,
                             [&](com::Invocation& call) { return found->second(call); });
  }

  // Number of Invoke calls per dispatch id, for tests to read.
  std::map<DISPID, int> calls;

private:
  std::map<DISPID, Handler> members_;
};

// ---- The document description --------------------------------------------------------------

struct FakeControl {
  std::u16string prog_id = u"Forms.TextBox.1";
  std::u16string name;
  std::u16string text;           // Text (-517)
  com::Variant value;            // the default value (0)
  // When set, id 14 of the OLE format object raises instead of returning the control.
  bool object_missing = false;   // OLEFormat.Object raises
  com::ComPtr<IDispatch> object; // stands for the control when set (a seal)
};

struct FakeInlineShape {
  LONG type = 3; // a picture
  float height = 12.7f;
  float width = 30.9f;
  // Absent, the inline shape's id 5 raises; present, that id yields an OLE format object over this
  // control.
  std::optional<FakeControl> ole;
};

struct FakeField {
  LONG kind = 2;
  // Absent, the field's id 12 returns a null dispatch pointer rather than raising.
  std::optional<FakeInlineShape> inline_shape;
};

struct FakeShape {
  LONG type = 1;
  // Left and top also accept puts, which write back into this description.
  float height = 10, width = 20, top = 30, left = 40;
  bool has_text = false;
  std::u16string text;        // TextFrame.TextRange.Text
  std::u16string effect_text; // TextEffect.Text
  std::optional<FakeControl> ole;
  bool raises = false; // every member but Type raises
};

struct FakeFormField {
  std::u16string name;
  LONG type = 70;
  std::u16string text; // Range.Text and Result
  bool checked = false;
  LONG selected = 0; // drop-down
  // The drop-down's items, reached 1-based through its entries collection; selected is read
  // separately and is not checked against this list.
  std::vector<std::u16string> entries;
};

struct FakeSection {
  // A section's text defaults to a single carriage return, and each section starts with three
  // headers and three footers holding that same text.
  std::u16string text = u"\r";
  std::vector<FakeField> fields;
  std::vector<FakeShape> shapes;
  std::vector<FakeFormField> form_fields;
  std::vector<std::u16string> comments, footnotes, endnotes;
  std::vector<std::u16string> headers{u"\r", u"\r", u"\r"};
  std::vector<std::u16string> footers{u"\r", u"\r", u"\r"};
};

struct FakeDocumentModel {
  // A new model holds one empty section, so a document has at least one section unless a test
  // clears the list.
  std::vector<FakeSection> sections{FakeSection{}};
  // Any negative value means unprotected: id 121 raises for it, id 120 accepts it, and a
  // successful id 121 call sets it back to -1.
  LONG protection = -1;
  std::u16string password;
  bool forms_design = false;
  std::u16string full_name = u"/docs/fake.docx";
  // Counters that the document object raises on each matching call, for tests to read afterwards.
  int saves = 0;
  int design_toggles = 0;
  int unprotect_calls = 0;
  // The flag argument of the last successful id 120 call, or 0 when that argument was not a
  // boolean.
  VARIANT_BOOL last_no_reset = 0;
  bool text_raises = false; // every section Range.Text raises
};

struct FakeApplicationModel {
  std::shared_ptr<FakeDocumentModel> active; // null: ActiveDocument raises
  std::vector<bool> screen_updating;         // every value put
  // Incremented on each id 1105 call; that call's arguments are appended to quit_arguments in
  // order.
  int quits = 0;
  std::vector<LONG> quit_arguments;
};

// Both builders return a new object on each call; several objects made over one model share its
// state.
com::ComPtr<IDispatch> MakeFakeDocument(std::shared_ptr<FakeDocumentModel> model);
com::ComPtr<IDispatch> MakeFakeApplication(std::shared_ptr<FakeApplicationModel> model);

// The word processor's class id, and its ProgID in the registry.
inline constexpr CLSID kFakeWordClsid = {
    0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
void RegisterWordProgId();

// The running word processor for a test: registered as the active object of its class for
// the object's life.
class RunningFakeWord {
public:
  explicit RunningFakeWord(std::shared_ptr<FakeDocumentModel> document);
  ~RunningFakeWord();
  // Shared with the application object, so a test can inspect screen-updating values and quit
  // calls, or clear the active document.
  std::shared_ptr<FakeApplicationModel> application_model;
  std::shared_ptr<FakeDocumentModel> document_model;
  com::ComPtr<IDispatch> application;

private:
  // The cookie returned by RegisterActiveObject, needed to revoke the registration.
  DWORD cookie_ = 0;
};

// ---- The objects ------------------------------------------------------------------------------

namespace fake_detail {

using Ptr = com::ComPtr<IDispatch>;
using com::Variant;

inline Ptr Make() {
  return com::MakeObject<FakeDispatch>();
}
// Valid only for objects made by Make, since the static cast assumes a FakeDispatch; a test's own
// object given through FakeControl::object must not be passed here.
inline FakeDispatch& As(const Ptr& object) {
  return static_cast<FakeDispatch&>(*object.Get());
}
inline Variant Object(const Ptr& object) {
  return Variant(object);
}

// A collection: Count under `count_id`, Item(i) 1-based, raising outside.
inline Ptr Collection(DISPID count_id, std::function<LONG()> count, std::function<Ptr(LONG)> item) {
  // Count and item run on each call, so a collection handed out earlier follows the model when
  // items are added or removed later.
  Ptr c = Make();
  As(c).Get(count_id, [count] { return Variant(static_cast<int>(count())); });
  As(c).On(0, [count, item](com::Invocation& call) {
    LONG index = 0;
    // Indexes are 1-based: with a count of 3, Item(1) to Item(3) reach item(1) to item(3), while
    // Item(0), Item(4) or an unreadable index raise.
    if (FAILED(call.GetLong(0, &index)) || index < 1 || index > count())
      return call.Raise(u"The requested member of the collection does not exist.");
    return call.Return(Object(item(index)));
  });
  return c;
}

inline Ptr TextRange(std::function<std::u16string()> text) {
  Ptr r = Make();
  As(r).Get(0, [text] { return Variant(text()); });
  return r;
}

inline Ptr Control(const FakeControl& control) {
  // A supplied object replaces the built control entirely, so none of the members below exist on
  // it unless the test added them.
  if (control.object)
    return control.object;
  Ptr c = Make();
  // The control is captured by copy, so these readers report the description as it was when this
  // object was built, not later edits.
  As(c).Get(static_cast<DISPID>(0x80010000u), [control] { return Variant(control.name); });
  As(c).Get(-517, [control] { return Variant(control.text); });
  As(c).Get(0, [control] { return control.value; });
  return c;
}

inline Ptr OleFormat(const FakeControl& control) {
  Ptr o = Make();
  As(o).Get(2, [control] { return Variant(control.prog_id); });
  As(o).On(14, [control](com::Invocation& call) {
    if (control.object_missing)
      return call.Raise(u"The object is not available.");
    return call.Return(Object(Control(control)));
  });
  return o;
}

inline Ptr InlineShape(const FakeInlineShape& shape) {
  Ptr s = Make();
  As(s).Get(6, [shape] { return Variant(static_cast<int>(shape.type)); });
  As(s).Get(8, [shape] { return Variant(shape.height); });
  As(s).Get(9, [shape] { return Variant(shape.width); });
  // The inline shape is copied when the object is built; a shape with no OLE part raises on id 5.
  As(s).On(5, [shape](com::Invocation& call) {
    if (!shape.ole)
      return call.Raise(u"This is not an OLE object.");
    return call.Return(Object(OleFormat(*shape.ole)));
  });
  return s;
}

inline Ptr Field(const FakeField& field) {
  Ptr f = Make();
  // Id 1 always reports 8, whatever the field's kind.
  As(f).Get(1, [] { return Variant(8); });
  As(f).Get(3, [field] { return Variant(static_cast<int>(field.kind)); });
  // A field with no inline shape returns a null dispatch here, so callers must test for null
  // rather than catch an error.
  As(f).Get(12, [field] {
    return field.inline_shape ? Object(InlineShape(*field.inline_shape))
                              : Variant(static_cast<IDispatch*>(nullptr));
  });
  return f;
}

using Doc = std::shared_ptr<FakeDocumentModel>;

// Unlike the copying builders above, this one finds the shape again through the model by section
// and index on every call, so edits made after the object exists are seen.
inline Ptr Shape(Doc doc, std::size_t section, std::size_t index) {
  Ptr s = Make();
  auto shape = [doc, section, index]() -> FakeShape& {
    return doc->sections.at(section).shapes.at(index);
  };
  // Wraps a reader so that it raises while the shape's raises flag is set; the id 124 type reader
  // below stays unwrapped, so the type still answers.
  auto guarded = [shape](std::function<Variant()> value) {
    return [shape, value](com::Invocation& call) {
      if (shape().raises)
        return call.Raise(u"The shape cannot be read.");
      return call.Return(value());
    };
  };
  As(s).Get(124, [shape] { return Variant(static_cast<int>(shape().type)); });
  As(s).On(109, guarded([shape] { return Variant(shape().height); }));
  As(s).On(128, guarded([shape] { return Variant(shape().width); }));
  // Builds a handler for one float member: a put converts the value in place to a four-byte float
  // and stores it in the model, and a get goes through the guard, so a put is stored even while
  // raises is set.
  auto position = [shape, guarded](float FakeShape::*member) {
    auto read = guarded([shape, member] { return Variant(shape().*member); });
    return [shape, member, read](com::Invocation& call) {
      if (call.Kind() == DISPATCH_PROPERTYPUT) {
        FLOAT value = 0;
        VariantChangeType(call.PutValue(), call.PutValue(), 0, VT_R4);
        value = call.PutValue()->fltVal;
        shape().*member = value;
        return S_OK;
      }
      return read(call);
    };
  };
  As(s).On(111, position(&FakeShape::left));
  As(s).On(123, position(&FakeShape::top));
  As(s).On(115, guarded([] { return Variant(u"Shape"); }));
  // The frame and its text range are built anew on each read; id 5008 reports -1 when the shape
  // has text and 0 otherwise.
  As(s).On(121, guarded([shape] {
             Ptr frame = Make();
             As(frame).Get(5008, [shape] { return Variant(shape().has_text ? -1 : 0); });
             As(frame).Get(1001,
                           [shape] { return Object(TextRange([shape] { return shape().text; })); });
             return Object(frame);
           }));
  As(s).On(120, guarded([shape] {
             Ptr effect = Make();
             As(effect).Get(110, [shape] { return Variant(shape().effect_text); });
             return Object(effect);
           }));
  // Raises both for a shape flagged to raise and for one with no OLE part.
  As(s).On(500, [shape](com::Invocation& call) {
    if (shape().raises || !shape().ole)
      return call.Raise(u"This is not an OLE object.");
    return call.Return(Object(OleFormat(*shape().ole)));
  });
  return s;
}

inline Ptr FormField(Doc doc, std::size_t section, std::size_t index) {
  auto field = [doc, section, index]() -> FakeFormField& {
    return doc->sections.at(section).form_fields.at(index);
  };
  Ptr f = Make();
  As(f).Get(0, [field] { return Variant(static_cast<int>(field().type)); });
  As(f).Get(2, [field] { return Variant(field().name); });
  As(f).Get(10, [field] { return Variant(field().text); });
  As(f).Get(17, [field] { return Object(TextRange([field] { return field().text; })); });
  As(f).Get(12, [field] {
    Ptr box = Make();
    As(box).Get(4, [field] { return Variant::Bool(field().checked); });
    return Object(box);
  });
  // A drop-down object is built for every form field, whatever its type; its entries collection
  // counts under id 2.
  As(f).Get(13, [field] {
    Ptr drop = Make();
    As(drop).Get(2, [field] { return Variant(static_cast<int>(field().selected)); });
    As(drop).Get(3, [field] {
      return Object(Collection(
          2, [field] { return static_cast<LONG>(field().entries.size()); },
          [field](LONG i) {
            Ptr entry = Make();
            // The entry's name is copied when the entry object is built, so a later change to the
            // list does not alter an entry already returned.
            std::u16string name = field().entries.at(static_cast<std::size_t>(i - 1));
            As(entry).Get(2, [name] { return Variant(name); });
            return entry;
          }));
    });
    return Object(drop);
  });
  return f;
}

// One builder serves comments, footnotes and endnotes, which differ only in the list they read and
// the id their range sits under: 1003 for comments, 4 for footnotes and endnotes.
inline Ptr Notes(Doc doc, std::size_t section, std::vector<std::u16string> FakeSection::*list,
                 DISPID range_id) {
  return Collection(
      2,
      [doc, section, list] { return static_cast<LONG>((doc->sections.at(section).*list).size()); },
      [doc, section, list, range_id](LONG i) {
        Ptr note = Make();
        As(note).Get(range_id, [doc, section, list, i] {
          return Object(TextRange([doc, section, list, i] {
            return (doc->sections.at(section).*list).at(static_cast<std::size_t>(i - 1));
          }));
        });
        return note;
      });
}

// Each collection below is built on each read and counts only this section's items, unlike the
// document-wide collections, which span all sections.
inline Ptr SectionRange(Doc doc, std::size_t section) {
  Ptr r = Make();
  As(r).On(0, [doc, section](com::Invocation& call) {
    if (doc->text_raises)
      return call.Raise(u"The range cannot be read.");
    return call.Return(Variant(doc->sections.at(section).text));
  });
  As(r).Get(64, [doc, section] {
    return Object(Collection(
        1, [doc, section] { return static_cast<LONG>(doc->sections.at(section).fields.size()); },
        [doc, section](LONG i) {
          return Field(doc->sections.at(section).fields.at(static_cast<std::size_t>(i - 1)));
        }));
  });
  As(r).Get(65, [doc, section] {
    return Object(Collection(
        1,
        [doc, section] { return static_cast<LONG>(doc->sections.at(section).form_fields.size()); },
        [doc, section](LONG i) {
          return FormField(doc, section, static_cast<std::size_t>(i - 1));
        }));
  });
  As(r).Get(311, [doc, section] {
    return Object(Collection(
        2, [doc, section] { return static_cast<LONG>(doc->sections.at(section).shapes.size()); },
        [doc, section](LONG i) { return Shape(doc, section, static_cast<std::size_t>(i - 1)); }));
  });
  As(r).Get(56,
            [doc, section] { return Object(Notes(doc, section, &FakeSection::comments, 1003)); });
  As(r).Get(54, [doc, section] { return Object(Notes(doc, section, &FakeSection::footnotes, 4)); });
  As(r).Get(55, [doc, section] { return Object(Notes(doc, section, &FakeSection::endnotes, 4)); });
  return r;
}

// Headers and footers count under id 1, while notes and shapes count under id 2; with the defaults
// each of these lists has three items.
inline Ptr HeadersFooters(Doc doc, std::size_t section,
                          std::vector<std::u16string> FakeSection::*list) {
  return Collection(
      1,
      [doc, section, list] { return static_cast<LONG>((doc->sections.at(section).*list).size()); },
      [doc, section, list](LONG i) {
        Ptr item = Make();
        As(item).Get(0, [doc, section, list, i] {
          return Object(TextRange([doc, section, list, i] {
            return (doc->sections.at(section).*list).at(static_cast<std::size_t>(i - 1));
          }));
        });
        return item;
      });
}

inline Ptr Section(Doc doc, std::size_t section) {
  Ptr s = Make();
  As(s).Get(0, [doc, section] { return Object(SectionRange(doc, section)); });
  As(s).Get(121,
            [doc, section] { return Object(HeadersFooters(doc, section, &FakeSection::headers)); });
  As(s).Get(122,
            [doc, section] { return Object(HeadersFooters(doc, section, &FakeSection::footers)); });
  return s;
}

// Every item of one kind in the whole document, as (section, index).
template <class T>
std::vector<std::pair<std::size_t, std::size_t>> AllOf(const Doc& doc,
                                                       std::vector<T> FakeSection::*list) {
  // Items are listed section by section, then by index: sections holding 2 fields and 1 field give
  // (0,0), (0,1), (1,0), so document-wide item 3 is field 0 of section 1.
  std::vector<std::pair<std::size_t, std::size_t>> all;
  for (std::size_t s = 0; s < doc->sections.size(); ++s)
    for (std::size_t i = 0; i < (doc->sections[s].*list).size(); ++i)
      all.emplace_back(s, i);
  return all;
}

} // namespace fake_detail

inline com::ComPtr<IDispatch> MakeFakeDocument(std::shared_ptr<FakeDocumentModel> doc) {
  using namespace fake_detail;
  Ptr d = Make();
  As(d).Get(15, [doc] {
    return Object(Collection(
        2, [doc] { return static_cast<LONG>(doc->sections.size()); },
        [doc](LONG i) { return Section(doc, static_cast<std::size_t>(i - 1)); }));
  });
  As(d).Get(20, [doc] {
    return Object(Collection(
        1, [doc] { return static_cast<LONG>(AllOf(doc, &FakeSection::fields).size()); },
        [doc](LONG i) {
          // The flat list is recomputed for every count and item call, so a document-wide
          // collection follows later edits to any section.
          auto [s, k] = AllOf(doc, &FakeSection::fields).at(static_cast<std::size_t>(i - 1));
          return Field(doc->sections[s].fields[k]);
        }));
  });
  As(d).Get(21, [doc] {
    return Object(Collection(
        1, [doc] { return static_cast<LONG>(AllOf(doc, &FakeSection::form_fields).size()); },
        [doc](LONG i) {
          auto [s, k] = AllOf(doc, &FakeSection::form_fields).at(static_cast<std::size_t>(i - 1));
          return FormField(doc, s, k);
        }));
  });
  As(d).Get(62, [doc] {
    return Object(Collection(
        2, [doc] { return static_cast<LONG>(AllOf(doc, &FakeSection::shapes).size()); },
        [doc](LONG i) {
          auto [s, k] = AllOf(doc, &FakeSection::shapes).at(static_cast<std::size_t>(i - 1));
          return Shape(doc, s, k);
        }));
  });
  As(d).Get(29, [doc] { return Variant(doc->full_name); });
  As(d).Get(60, [doc] { return Variant(static_cast<int>(doc->protection)); });
  As(d).Get(100, [doc] { return Variant::Bool(doc->forms_design); });
  // Each call flips the design flag and is counted, so two calls return the document to its
  // starting mode.
  As(d).On(144, [doc](com::Invocation&) {
    doc->forms_design = !doc->forms_design;
    ++doc->design_toggles;
    return S_OK;
  });
  As(d).On(108, [doc](com::Invocation&) {
    ++doc->saves;
    return S_OK;
  });
  // Every call is counted, even one that then raises; the password argument is read first, before
  // any check.
  As(d).On(121, [doc](com::Invocation& call) {
    ++doc->unprotect_calls;
    std::u16string password;
    call.GetWide(0, &password);
    // An unprotected document raises before the password is compared, so a wrong password on it
    // still reports that it is not protected.
    if (doc->protection < 0)
      return call.Raise(u"The document is not protected.");
    if (password != doc->password)
      return call.Raise(u"The password is incorrect.");
    doc->protection = -1;
    return S_OK;
  });
  As(d).On(120, [doc](com::Invocation& call) {
    LONG type = 0;
    std::u16string password;
    // A document already protected, with protection 0 or above, is refused before any argument is
    // read.
    if (doc->protection >= 0)
      return call.Raise(u"The document is already protected.");
    if (FAILED(call.GetLong(0, &type)) || FAILED(call.GetWide(2, &password)))
      return call.Raise(u"Bad arguments.");
    // Given protection type 1 in argument 0 and the password "pw" in argument 2, a later id 121
    // call succeeds only with "pw" and then resets protection to -1.
    doc->last_no_reset = call.Arg(1).vt == VT_BOOL ? call.Arg(1).boolVal : 0;
    doc->protection = type;
    doc->password = password;
    return S_OK;
  });
  return d;
}

inline com::ComPtr<IDispatch> MakeFakeApplication(std::shared_ptr<FakeApplicationModel> app) {
  using namespace fake_detail;
  Ptr a = Make();
  // Each read builds a new document object over the active model, so two reads give distinct
  // objects that share the same state.
  As(a).On(3, [app](com::Invocation& call) {
    if (!app->active)
      return call.Raise(u"This command is not available because no document is open.");
    return call.Return(Object(MakeFakeDocument(app->active)));
  });
  As(a).Get(24, [] { return Variant(u"11.0"); });
  // Each value given is converted to a bool and appended, so the list records every put in order,
  // repeats included.
  As(a).On(26, [app](com::Invocation& call) {
    bool on = false;
    Variant value(*call.PutValue());
    value.ToBool(&on);
    app->screen_updating.push_back(on);
    return S_OK;
  });
  As(a).On(1105, [app](com::Invocation& call) {
    ++app->quits;
    for (std::size_t i = 0; i < call.Count(); ++i) {
      LONG value = 0;
      call.GetLong(i, &value);
      app->quit_arguments.push_back(value);
    }
    return S_OK;
  });
  return a;
}

inline void RegisterWordProgId() {
  // The string is the text form of kFakeWordClsid, so the ProgID and the registered active object
  // name the same class.
  platform::WriteStringValue(HKEY_CLASSES_ROOT, "Word.Application\\CLSID", "",
                             "{000209FF-0000-0000-C000-000000000046}");
}

inline RunningFakeWord::RunningFakeWord(std::shared_ptr<FakeDocumentModel> document)
    : application_model(std::make_shared<FakeApplicationModel>()),
      document_model(std::move(document)) {
  // The application reads active on each id 3 call, so a test can later set it to null to make
  // that call raise.
  application_model->active = document_model;
  application = MakeFakeApplication(application_model);
  RegisterWordProgId();
  // With a strong registration the running object table keeps a reference to the application until
  // the destructor revokes it through cookie_.
  RegisterActiveObject(application.Get(), kFakeWordClsid, ACTIVEOBJECT_STRONG, &cookie_);
}

inline RunningFakeWord::~RunningFakeWord() {
  RevokeActiveObject(cookie_, nullptr);
}

} // namespace veq::test
