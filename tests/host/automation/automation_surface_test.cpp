// The document's automation surface read and changed only through IDispatch: every member
// with its dispatch id, collections and their Count and Item rules, the objects a range
// holds, the errors the word processor raises, protection and shape moves.
#include "host/automation/word_errors.h"
#include "tests/host/automation/automation_fixture.h"

#include <map>

namespace veq::host::automation::testing {
namespace {

using com::ComPtr;
using com::Variant;

// One hop along a path of objects: a member id read as a property, with at most one argument.
struct Step {
  DISPID id;
  std::vector<Variant> args;
};

// A hop that reads a member with no argument.
Step S(DISPID id) {
  return {id, {}};
}
// A hop that reads the default member, id 0, with one index, which can be a number or a name.
Step Item(Variant which) {
  return {0, {std::move(which)}};
}

// Reads each step from the object the previous step gave; a step that yields no object makes the
// walk return null, so later steps are skipped and the caller's ASSERT fires.
ComPtr<IDispatch> Walk(IDispatch* start, const std::vector<Step>& path) {
  ComPtr<IDispatch> object(start);
  for (const Step& step : path) {
    if (!object)
      return nullptr;
    // Only the first argument of a step is passed on.
    object = step.args.empty() ? Object(object.Get(), step.id)
                               : Object(object.Get(), step.id, {step.args[0]});
  }
  return object;
}

// One row of the member table, with the name also used as the test's name.
struct MemberCase {
  const char* name;
  // An empty path means the member is read on the document itself.
  std::vector<Step> path; // from the document
  DISPID member;
  // The member is read with no argument, and both sides are compared as UTF-8 text.
  std::u16string expected; // the value as text
};

// Ids of the document's collections and of the members reached from a range, a field and a shape,
// as the paths below use them.
constexpr DISPID kSections = 15, kFields = 20, kFormFields = 21, kShapes = 62;
constexpr DISPID kRange = 0, kHeaders = 121, kFooters = 122;
constexpr DISPID kFootnotes = 54, kEndnotes = 55, kComments = 56, kRangeFields = 64,
                 kRangeFormFields = 65, kShapeRange = 311;
constexpr DISPID kInlineShape = 12, kInlineOle = 5, kShapeOle = 500, kObject = 14;
// The id at which a control object answers with its name, as the InlineControlName case and the
// seal test read it.
constexpr DISPID kControlName = static_cast<DISPID>(0x80010000u);

class MemberTest : public AutomationTest, public ::testing::WithParamInterface<MemberCase> {};

// Opens a fresh copy of the rich document, walks the case's path and compares the member's value
// as text.
TEST_P(MemberTest, AnswersWithTheWordProcessorsId) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  ComPtr<IDispatch> object = Walk(static_cast<IDispatch*>(document.Get()), GetParam().path);
  ASSERT_TRUE(object);
  EXPECT_EQ(text::WideToUtf8(Get(object.Get(), GetParam().member).AsWide()),
            text::WideToUtf8(GetParam().expected));
}

// Counts follow RichDocument: 4 fields are T1, TB1, Check1 and D1, split 2 and 2 between the
// sections; the 3 form fields are T1, Check1 and D1; the 3 shapes are CB1, Seal1 and Text Box 9,
// all in section 2 and in that order, so Item(2) is the seal at (10, 20). The comment sits in
// section 1 and the footnote in section 2.
INSTANTIATE_TEST_SUITE_P(
    Surface, MemberTest,
    ::testing::Values(
        MemberCase{"DocumentName", {}, 0, u"rich.docx"}, MemberCase{"NotProtected", {}, 60, u"-1"},
        MemberCase{"NotInFormsDesign", {}, 100, u"False"},
        MemberCase{"SectionCount", {S(kSections)}, 2, u"2"},
        MemberCase{"FieldCount", {S(kFields)}, 1, u"4"},
        MemberCase{"FormFieldCount", {S(kFormFields)}, 1, u"3"},
        MemberCase{"ShapeCount", {S(kShapes)}, 2, u"3"},
        // What a section's range holds.
        MemberCase{"Section1Fields", {S(kSections), Item(1), S(kRange), S(kRangeFields)}, 1, u"2"},
        MemberCase{"Section2Fields", {S(kSections), Item(2), S(kRange), S(kRangeFields)}, 1, u"2"},
        MemberCase{
            "Section1FormFields", {S(kSections), Item(1), S(kRange), S(kRangeFormFields)}, 1, u"1"},
        MemberCase{
            "Section2FormFields", {S(kSections), Item(2), S(kRange), S(kRangeFormFields)}, 1, u"2"},
        MemberCase{"Section1Shapes", {S(kSections), Item(1), S(kRange), S(kShapeRange)}, 2, u"0"},
        MemberCase{"Section2Shapes", {S(kSections), Item(2), S(kRange), S(kShapeRange)}, 2, u"3"},
        MemberCase{"Section1Comments", {S(kSections), Item(1), S(kRange), S(kComments)}, 2, u"1"},
        MemberCase{"Section2Comments", {S(kSections), Item(2), S(kRange), S(kComments)}, 2, u"0"},
        MemberCase{"Section1Footnotes", {S(kSections), Item(1), S(kRange), S(kFootnotes)}, 2, u"0"},
        MemberCase{"Section2Footnotes", {S(kSections), Item(2), S(kRange), S(kFootnotes)}, 2, u"1"},
        MemberCase{"Section2Endnotes", {S(kSections), Item(2), S(kRange), S(kEndnotes)}, 2, u"0"},
        MemberCase{"FootnoteText",
                   {S(kSections), Item(2), S(kRange), S(kFootnotes), Item(1), S(4)},
                   0,
                   u"Foot one"},
        MemberCase{"CommentText",
                   {S(kSections), Item(1), S(kRange), S(kComments), Item(1), S(1003)},
                   0,
                   u"Look"},
        // Headers and footers: always three, each with its own range.
        MemberCase{"HeaderCount", {S(kSections), Item(1), S(kHeaders)}, 1, u"3"},
        MemberCase{
            "HeaderText", {S(kSections), Item(1), S(kHeaders), Item(1), S(kRange)}, 0, u"Head A1"},
        MemberCase{"FirstPageHeaderEmpty",
                   {S(kSections), Item(1), S(kHeaders), Item(2), S(kRange)},
                   0,
                   u""},
        MemberCase{"HeaderHoldsNoBodyFields",
                   {S(kSections), Item(1), S(kHeaders), Item(1), S(kRange), S(kRangeFields)},
                   1,
                   u"0"},
        MemberCase{"FooterCount", {S(kSections), Item(2), S(kFooters)}, 1, u"3"},
        // Fields and the inline control of the second one.
        MemberCase{"FieldType", {S(kFields), Item(1)}, 1, u"70"},
        MemberCase{"FieldKind", {S(kFields), Item(1)}, 3, u"2"},
        MemberCase{"ControlFieldType", {S(kFields), Item(2)}, 1, u"87"},
        MemberCase{"InlineShapeType", {S(kFields), Item(2), S(kInlineShape)}, 6, u"5"},
        MemberCase{"InlineShapeHeight", {S(kFields), Item(2), S(kInlineShape)}, 8, u"18"},
        MemberCase{"InlineShapeWidth", {S(kFields), Item(2), S(kInlineShape)}, 9, u"72"},
        MemberCase{"InlineProgId",
                   {S(kFields), Item(2), S(kInlineShape), S(kInlineOle)},
                   2,
                   u"Forms.TextBox.1"},
        MemberCase{"InlineControlName",
                   {S(kFields), Item(2), S(kInlineShape), S(kInlineOle), S(kObject)},
                   kControlName,
                   u"TB1"},
        MemberCase{"InlineControlText",
                   {S(kFields), Item(2), S(kInlineShape), S(kInlineOle), S(kObject)},
                   -517,
                   u"hello"},
        MemberCase{"InlineControlValue",
                   {S(kFields), Item(2), S(kInlineShape), S(kInlineOle), S(kObject)},
                   0,
                   u"hello"},
        // Form fields of the three kinds.
        MemberCase{"FormFieldName", {S(kFormFields), Item(1)}, 2, u"T1"},
        MemberCase{"FormFieldType", {S(kFormFields), Item(1)}, 0, u"70"},
        MemberCase{"FormFieldResult", {S(kFormFields), Item(1)}, 10, u"typed"},
        MemberCase{"FormFieldRangeText", {S(kFormFields), Item(1), S(17)}, 0, u"typed"},
        MemberCase{"CheckBoxValue", {S(kFormFields), Item(2), S(12)}, 4, u"True"},
        MemberCase{"DropDownIndex", {S(kFormFields), Item(3), S(13)}, 2, u"2"},
        MemberCase{"ListEntryCount", {S(kFormFields), Item(3), S(13), S(3)}, 1, u"2"},
        MemberCase{"ListEntryName", {S(kFormFields), Item(3), S(13), S(3), Item(2)}, 2, u"blue"},
        MemberCase{"FormFieldByName", {S(kFormFields), Item(u"D1")}, 0, u"83"},
        // Floating shapes: a check box control, the seal, a text box.
        MemberCase{"ControlShapeType", {S(kShapes), Item(1)}, 124, u"12"},
        MemberCase{
            "ControlShapeProgId", {S(kShapes), Item(1), S(kShapeOle)}, 2, u"Forms.CheckBox.1"},
        MemberCase{
            "CheckBoxControlValue", {S(kShapes), Item(1), S(kShapeOle), S(kObject)}, 0, u"True"},
        MemberCase{"SealLeft", {S(kShapes), Item(2)}, 111, u"10"},
        MemberCase{"SealTop", {S(kShapes), Item(2)}, 123, u"20"},
        MemberCase{"SealWidth", {S(kShapes), Item(2)}, 128, u"100"},
        MemberCase{"SealHeight", {S(kShapes), Item(2)}, 109, u"80"},
        MemberCase{"SealProgId",
                   {S(kShapes), Item(2), S(kShapeOle)},
                   2,
                   u"VAVIDeredivAdur.VEQESforWord.1"},
        MemberCase{"TextBoxType", {S(kShapes), Item(3)}, 124, u"17"},
        MemberCase{"TextBoxName", {S(kShapes), Item(3)}, 115, u"Text Box 9"},
        MemberCase{"TextBoxHasText", {S(kShapes), Item(3), S(121)}, 5008, u"-1"},
        MemberCase{"TextBoxText", {S(kShapes), Item(3), S(121), S(1001)}, 0, u"Boxed"},
        MemberCase{"ShapeByName", {S(kShapes), Item(u"Text Box 9")}, 124, u"17"},
        MemberCase{"ShapeRangeItem",
                   {S(kSections), Item(2), S(kRange), S(kShapeRange), Item(3)},
                   115,
                   u"Text Box 9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Section range text has to match the section texts the document model builds.
TEST_F(AutomationTest, SectionRangeTextIsTheSectionsText) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  // Read out of order and twice, as the texts are kept one section at a time.
  std::map<int, std::u16string> texts;
  // Section 2 is read first and then again, so a text cached for one section cannot be handed back
  // for another.
  for (int section : {2, 1, 2}) {
    auto range = Walk(doc, {S(kSections), Item(section), S(kRange)});
    const std::u16string text = Get(range.Get(), 0).AsWide();
    // Only a repeated read is compared; the first read of each section just records its text.
    if (texts.count(section)) {
      EXPECT_EQ(text, texts[section]);
    }
    texts[section] = text;
  }
  // The texts the main part's whole tree gives.
  ASSERT_TRUE(document->file().EnsureTree());
  for (int section : {1, 2}) {
    // An empty text would let both sides match trivially.
    EXPECT_FALSE(texts[section].empty());
    EXPECT_EQ(texts[section], document->model().sections[section - 1].text);
  }
  // Member 29 of the document answers with the file's full path in the temporary folder.
  EXPECT_EQ(Get(doc, 29).AsWide(), text::Utf8ToWide(folder_.File("rich.docx")));
}

// Each collection gives Count the id the word processor gives it; the other id is no member.
TEST_F(AutomationTest, CountAnswersOnlyAtItsCollectionsId) {
  // Count sits at id 1 or 2, so 3 - count names the other id, for example 2 becomes 1, which must
  // be no member.
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  struct Case {
    std::vector<Step> path;
    DISPID count;
  };
  // Shape, note and comment collections come from section 2, where they are not empty; the header
  // collection comes from section 1.
  const std::vector<Case> cases = {
      {{S(kSections)}, 2},
      {{S(kShapes)}, 2},
      {{S(kSections), Item(2), S(kRange), S(kShapeRange)}, 2},
      {{S(kSections), Item(2), S(kRange), S(kFootnotes)}, 2},
      {{S(kSections), Item(2), S(kRange), S(kEndnotes)}, 2},
      {{S(kSections), Item(2), S(kRange), S(kComments)}, 2},
      {{S(kFields)}, 1},
      {{S(kFormFields)}, 1},
      {{S(kSections), Item(1), S(kHeaders)}, 1},
  };
  for (const auto& c : cases) {
    auto collection = Walk(doc, c.path);
    ASSERT_TRUE(collection);
    EXPECT_EQ(RaisedBy(collection.Get(), c.count, DISPATCH_PROPERTYGET), S_OK);
    // The failure message names the id that should not have answered.
    EXPECT_EQ(RaisedBy(collection.Get(), 3 - c.count, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND)
        << "Count also at id " << 3 - c.count;
  }
}

// A method call, a property read or both, each with a long, a short or a double 3, must all pick
// the third shape, Text Box 9.
TEST_F(AutomationTest, ItemTakesAnIndexAsNumberOrVariantCalledOrRead) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto shapes = Object(static_cast<IDispatch*>(document.Get()), kShapes);
  for (WORD kind :
       {DISPATCH_METHOD, DISPATCH_PROPERTYGET, WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
    for (const Variant& index : {Variant(3), Variant::Short(3), Variant(3.0)}) {
      Variant result;
      ASSERT_EQ(com::DispatchInvoke(shapes.Get(), 0, kind, {index}, &result), S_OK);
      ComPtr<IDispatch> shape;
      ASSERT_EQ(result.ToDispatch(&shape), S_OK);
      EXPECT_EQ(Get(shape.Get(), 115).AsWide(), u"Text Box 9");
    }
  }
}

// Indexes start at 1, so 0 and -1 miss; the others point past the end or name nothing, such as
// section 3 of 2, field 5 of 4, header 4 of 3 or list entry 3 of 2; section 1 holds no shapes or
// footnotes, so its index 1 misses too.
TEST_F(AutomationTest, ItemOutsideTheCollectionRaisesTheMissingMemberError) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  struct Case {
    std::vector<Step> path;
    Variant index;
  };
  const std::vector<Case> cases = {
      {{S(kSections)}, Variant(0)},
      {{S(kSections)}, Variant(3)},
      {{S(kSections)}, Variant(-1)},
      {{S(kFields)}, Variant(5)},
      {{S(kFormFields)}, Variant(u"T9")},
      {{S(kShapes)}, Variant(4)},
      {{S(kShapes)}, Variant(u"Nothing")},
      {{S(kSections), Item(1), S(kRange), S(kShapeRange)}, Variant(1)},
      {{S(kSections), Item(1), S(kRange), S(kFootnotes)}, Variant(1)},
      {{S(kSections), Item(1), S(kHeaders)}, Variant(4)},
      {{S(kFormFields), Item(3), S(13), S(3)}, Variant(3)},
  };
  for (const auto& c : cases) {
    auto collection = Walk(doc, c.path);
    ASSERT_TRUE(collection);
    // Each miss must raise kNoSuchMember's code, not a dispatch error, and the failure message
    // shows the index as text.
    EXPECT_EQ(RaisedBy(collection.Get(), 0, DISPATCH_METHOD, {c.index}), kNoSuchMember.code)
        << text::WideToUtf8(c.index.AsWide());
  }
}

TEST_F(AutomationTest, MembersAnObjectLacksAreRefused) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  // Shape 3 is the text box and shape 2 the seal control.
  auto text_box = Walk(doc, {S(kShapes), Item(3)});
  auto seal = Walk(doc, {S(kShapes), Item(2)});
  // The CheckBox and DropDown objects of the text field T1 and of the check box Check1, for
  // members those kinds do not have.
  auto text_check_box = Walk(doc, {S(kFormFields), Item(1), S(12)});
  auto check_drop_down = Walk(doc, {S(kFormFields), Item(2), S(13)});
  struct Case {
    IDispatch* object;
    DISPID id;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {doc, 9999, DISP_E_MEMBERNOTFOUND},
      {text_box.Get(), 120, kNotAvailableHere.code},       // TextEffect of a text box
      {text_box.Get(), kShapeOle, kNotAvailableHere.code}, // OLEFormat of a text box
      {seal.Get(), 121, kNotAvailableHere.code},           // TextFrame of a control
      {text_check_box.Get(), 4, kNotAvailableHere.code},   // CheckBox of a text field
      {check_drop_down.Get(), 2, kNotAvailableHere.code},  // DropDown of a check box
  };
  for (const auto& c : cases)
    EXPECT_EQ(RaisedBy(c.object, c.id, DISPATCH_PROPERTYGET), c.expected) << c.id;

  // A field without a shape answers Nothing rather than an error.
  Variant nothing = Get(Walk(doc, {S(kFields), Item(1)}).Get(), kInlineShape);
  EXPECT_EQ(nothing.Type(), VT_DISPATCH);
  EXPECT_EQ(nothing.pdispVal, nullptr);
  // Read-only members refuse a put.
  EXPECT_EQ(com::DispatchPut(text_box.Get(), 128, Variant(5.0f)), DISP_E_MEMBERNOTFOUND);
}

// Shape Left and Top can be set through the surface; the document is then marked changed, and
// other objects for the same shape see the new values.
TEST_F(AutomationTest, MovingAShapeEditsTheDocumentAndOlderObjectsSeeIt) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  auto seal = Walk(doc, {S(kShapes), Item(2)});
  // Text Box 9 sits at Left 20 from its 254000 EMU offset and must keep it after the seal moves.
  auto same_seal = Walk(doc, {S(kShapes), Item(u"Text Box 9")}); // another shape stays put
  ASSERT_EQ(com::DispatchPut(seal.Get(), 111, Variant(17.5f)), S_OK);
  // A double put is read back as a float, just like the float put above.
  ASSERT_EQ(com::DispatchPut(seal.Get(), 123, Variant(-3.0)), S_OK);
  EXPECT_TRUE(document->file().changed());
  // A fresh walk sees the new Left, and the first seal object sees the new Top, so neither holds
  // an old copy.
  auto again = Walk(doc, {S(kShapes), Item(2)});
  EXPECT_FLOAT_EQ(Get(again.Get(), 111).fltVal, 17.5f);
  EXPECT_FLOAT_EQ(Get(seal.Get(), 123).fltVal, -3.0f);
  EXPECT_FLOAT_EQ(Get(same_seal.Get(), 111).fltVal, 20.0f);
  // A string is refused with a type mismatch rather than being converted.
  EXPECT_EQ(com::DispatchPut(seal.Get(), 111, Variant(u"left")), DISP_E_TYPEMISMATCH);
}

// Protection checks: out-of-range types, protecting twice and wrong passwords each raise their own
// error and leave the protection type as it was; -1 means unprotected.
TEST_F(AutomationTest, ProtectAndUnprotectRaiseWhereTheWordProcessorDoes) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  constexpr DISPID kProtect = 120, kUnprotect = 121, kType = 60;

  // Unprotect on a document that is not protected raises kNotProtected.
  EXPECT_EQ(RaisedBy(doc, kUnprotect, DISPATCH_METHOD, {Variant(u"pw")}), kNotProtected.code);
  // Type 7 is out of range, so it raises kValueOutOfRange and nothing is protected.
  EXPECT_EQ(RaisedBy(doc, kProtect, DISPATCH_METHOD, {Variant(7)}), kValueOutOfRange.code);
  // Protects with type 2, the second argument true and the password pw.
  ASSERT_EQ(com::DispatchCall(doc, kProtect, {Variant(2), Variant::Bool(true), Variant(u"pw")}),
            S_OK);
  EXPECT_EQ(Get(doc, kType).AsLong(), 2);
  EXPECT_EQ(
      RaisedBy(doc, kProtect, DISPATCH_METHOD, {Variant(1), Variant::Missing(), Variant(u"pw")}),
      kAlreadyProtected.code);
  EXPECT_EQ(Get(doc, kType).AsLong(), 2);

  // The password must match exactly: a different case, an empty string and a missing one are all
  // refused, and the protection stays.
  for (const Variant& wrong : {Variant(u"PW"), Variant(u""), Variant::Missing()}) {
    EXPECT_EQ(RaisedBy(doc, kUnprotect, DISPATCH_METHOD, {wrong}), kWrongPassword.code);
    EXPECT_EQ(Get(doc, kType).AsLong(), 2);
  }
  ASSERT_EQ(com::DispatchCall(doc, kUnprotect, {Variant(u"pw")}), S_OK);
  EXPECT_EQ(Get(doc, kType).AsLong(), -1);

  // Without a password anyone may lift it.
  ASSERT_EQ(com::DispatchCall(doc, kProtect, {Variant(1)}), S_OK);
  EXPECT_EQ(Get(doc, kType).AsLong(), 1);
  EXPECT_EQ(com::DispatchCall(doc, kUnprotect), S_OK);
  EXPECT_EQ(Get(doc, kType).AsLong(), -1);
}

// Each call to member 144 flips the mode that member 100 reports, starting from False.
TEST_F(AutomationTest, ToggleFormsDesignSwitchesTheMode) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  ASSERT_EQ(com::DispatchCall(doc, 144), S_OK);
  EXPECT_EQ(Get(doc, 100).AsWide(), u"True");
  ASSERT_EQ(com::DispatchCall(doc, 144), S_OK);
  EXPECT_EQ(Get(doc, 100).AsWide(), u"False");
}

// A named dispatch object standing in for a running seal control.
class LiveControl : public com::DispatchObject<LiveControl> {
public:
  // One read-only member at id 99 that answers live, so the test can tell this object apart from
  // the surface's own control object.
  static const com::DispatchTable<LiveControl>& Members() {
    static const com::DispatchTable<LiveControl> table{
        {99, u"VEQSealEntity", DISPATCH_PROPERTYGET, 0, 0,
         [](LiveControl&, com::Invocation& call) { return call.Return(u"live"); }},
    };
    return table;
  }
};

// A control registered for a seal is handed out by OLEFormat's Object member in place of the
// surface's own object, until the registration is cleared.
TEST_F(AutomationTest, SealShapesHandOutTheirLiveControlOnceRegistered) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  auto seal_ole = Walk(doc, {S(kShapes), Item(2), S(kShapeOle)});
  // Before the host registered a control the seal answers as any control.
  EXPECT_EQ(Get(Object(seal_ole.Get(), kObject).Get(), kControlName).AsWide(), u"Seal1");

  auto control = com::MakeObject<LiveControl>();
  // The seal is registered at index 0 in the document, and Object is read again afterwards to see
  // the change.
  document->SetSealControl(0, control.Get());
  auto object = Object(seal_ole.Get(), kObject);
  // The very same pointer is handed back, not a wrapper around it.
  EXPECT_EQ(object.Get(), static_cast<IDispatch*>(control.Get()));
  EXPECT_EQ(Get(object.Get(), 99).AsWide(), u"live");
  // Passing null clears the registration, and Object stops handing out the live control.
  document->SetSealControl(0, nullptr);
  EXPECT_NE(Object(seal_ole.Get(), kObject).Get(), static_cast<IDispatch*>(control.Get()));
}

// Names map to the same ids the member tests use, and the lowercase quit shows that the lookup
// ignores case.
TEST_F(AutomationTest, NamesGiveTheDispatchIds) {
  auto document = OpenRich();
  ASSERT_TRUE(document);
  auto doc = static_cast<IDispatch*>(document.Get());
  auto shape = Walk(doc, {S(kShapes), Item(1)});
  struct Case {
    IDispatch* object;
    const char16_t* name;
    DISPID id;
  };
  const std::vector<Case> cases = {
      {App(), u"ActiveDocument", 3},    {App(), u"quit", 1105},
      {doc, u"Sections", 15},           {doc, u"Protect", 120},
      {doc, u"ToggleFormsDesign", 144}, {shape.Get(), u"OLEFormat", 500},
      {shape.Get(), u"Left", 111},
  };
  for (const auto& c : cases) {
    DISPID id = 0;
    EXPECT_EQ(com::DispatchIdOf(c.object, c.name, &id), S_OK) << text::WideToUtf8(c.name);
    EXPECT_EQ(id, c.id) << text::WideToUtf8(c.name);
  }
  DISPID id = 0;
  // A name no object has gives DISP_E_UNKNOWNNAME.
  EXPECT_EQ(com::DispatchIdOf(doc, u"NoSuchMember", &id), DISP_E_UNKNOWNNAME);
}

} // namespace
} // namespace veq::host::automation::testing
