// SealCompanion as the seal control reaches it: created by class through the component
// runtime and called through its vtable (and by dispatch id), working on the seal the host
// named as the current one.
#include "host/companion/seal_companion.h"
#include "src/crypto/system_keys.h"
#include "tests/host/automation/automation_fixture.h"

namespace veq::host::companion {
namespace {

using automation::testing::AutomationTest;
using com::Bstr;
using com::ComPtr;
using com::Variant;
using docx::testing::BuildDocx;
using docx::testing::DocxSpec;
using docx::testing::Paragraph;

// Each test runs with the companion's class registered on the fixture's application and a rich
// document open. The registration cookie lets TearDown withdraw the class before the base fixture
// tears down the rest.
class SealCompanionTest : public AutomationTest {
protected:
  void SetUp() override {
    // Registration must come first, because Create reaches the companion only through the
    // registered class.
    ASSERT_EQ(RegisterSealCompanion(application_.Get(), &cookie_), S_OK);
    document_ = OpenRich();
    ASSERT_TRUE(document_);
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    AutomationTest::TearDown();
  }

  // Made the way the control makes it: by class, asking for the companion's interface.
  ComPtr<ISealCompanion> Create() {
    // A failed creation marks the test as failed and returns an empty pointer.
    ComPtr<ISealCompanion> companion;
    EXPECT_EQ(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                               control::IID_ISealCompanion, companion.PutVoid()),
              S_OK);
    return companion;
  }
  // Points a new companion at `document` by passing that document's window title, the way the
  // control names its container. As the tests below show, the companion then acts on the current
  // seal only when the seal belongs to that document.
  ComPtr<ISealCompanion> CreateFor(automation::Document* document) {
    auto companion = Create();
    Bstr title(document->WindowTitle());
    EXPECT_EQ(companion->SetContainerTitle(title.Get()), S_OK);
    return companion;
  }

  // Returns the index of the first seal with this name in the open document's model, or -1 with a
  // recorded failure.
  int SealNamed(std::u16string_view name) const {
    const auto& seals = document_->model().seals;
    for (std::size_t i = 0; i < seals.size(); ++i) {
      if (seals[i].name == name)
        return static_cast<int>(i);
    }
    ADD_FAILURE() << "no seal named " << text::WideToUtf8(name);
    return -1;
  }

  // The print access code from the crypto layer, converted from a narrow string for the COM call.
  static Bstr AccessCode() { return Bstr::FromAnsi(crypto::PrintAccessCode()); }

  DWORD cookie_ = 0;
  ComPtr<automation::Document> document_;
};

TEST_F(SealCompanionTest, PlacementOfAFloatingAndAnInlineSeal) {
  // The rich document's Seal1 floats at 10, 20 with a size of 100 by 80. The inline seal inserted
  // here reports position 0, 0 and a size of 72 by 36.
  const int inline_seal =
      document_->file().InsertSeal({u"Inline", 2540, 1270, u"entity", 0, false, 0, 0, "PNG"});
  ASSERT_GE(inline_seal, 0);
  struct Case {
    int seal;
    float left, top, width, height;
  };
  // The floating seal keeps its position; the inline one has none of its own.
  const std::vector<Case> cases = {{SealNamed(u"Seal1"), 10, 20, 100, 80},
                                   {SealNamed(u"Inline"), 0, 0, 72, 36}};
  for (const auto& c : cases) {
    // The current seal is set before each companion is made, and each case uses a fresh companion.
    application_->SetCurrentSeal(document_.Get(), c.seal);
    auto companion = CreateFor(document_.Get());
    // The outputs start at -1, so a call that leaves them untouched fails the checks.
    FLOAT left = -1, top = -1, width = -1, height = -1;
    ASSERT_EQ(companion->GetSealPlacement(&left, &top, &width, &height), S_OK);
    EXPECT_FLOAT_EQ(left, c.left) << c.seal;
    EXPECT_FLOAT_EQ(top, c.top) << c.seal;
    // Sizes are compared within 0.01, while positions must match exactly.
    EXPECT_NEAR(width, c.width, 0.01) << c.seal;
    EXPECT_NEAR(height, c.height, 0.01) << c.seal;
  }
}

TEST_F(SealCompanionTest, CallsNeedTheHostToNameTheCallingSeal) {
  // This test sets no current seal, so every call that needs a seal fails with E_UNEXPECTED.
  auto companion = CreateFor(document_.Get());
  FLOAT values[4] = {};
  LONG result = 0;
  EXPECT_EQ(companion->GetSealPlacement(&values[0], &values[1], &values[2], &values[3]),
            E_UNEXPECTED);
  EXPECT_EQ(companion->AfterSealRemoval(0, 0, &result), E_UNEXPECTED);
  EXPECT_EQ(companion->RemoveSealControl(), E_UNEXPECTED);
  // A seal index the document does not hold is no calling seal either.
  application_->SetCurrentSeal(document_.Get(), 5);
  EXPECT_EQ(companion->RemoveSealControl(), E_UNEXPECTED);
  // The document still holds its one seal, so the refused removal changed nothing.
  EXPECT_EQ(document_->model().seals.size(), 1u);
}

TEST_F(SealCompanionTest, AnotherDocumentsTitleDoesNotReachTheCurrentSeal) {
  DocxSpec spec;
  spec.body = Paragraph("other");
  // A second open document. Its title is handed to the companion while the current seal belongs to
  // the first document.
  auto other = Open(BuildDocx(spec), "other.docx");
  application_->SetCurrentSeal(document_.Get(), 0);
  FLOAT values[4] = {};
  EXPECT_EQ(
      CreateFor(other.Get())->GetSealPlacement(&values[0], &values[1], &values[2], &values[3]),
      E_UNEXPECTED);
  // A title no window has leaves the current seal's document in use.
  auto companion = Create();
  Bstr title(u"Untitled - Notepad");
  ASSERT_EQ(companion->SetContainerTitle(title.Get()), S_OK);
  EXPECT_EQ(companion->GetSealPlacement(&values[0], &values[1], &values[2], &values[3]), S_OK);
  // 10 is Seal1's left position, the same value as in the placement test.
  EXPECT_FLOAT_EQ(values[0], 10);
}

TEST_F(SealCompanionTest, DeleteCommandRemovesTheSealAndReportsIt) {
  // Seal 0 is the rich document's only seal.
  application_->SetCurrentSeal(document_.Get(), 0);
  LONG still_there = -1;
  ASSERT_EQ(CreateFor(document_.Get())->AfterSealRemoval(0, 0, &still_there), S_OK);
  // Before the removal, the companion reports the seal as still present with 1.
  EXPECT_EQ(still_there, 1);

  // The control's order: the eighth method, then the fourth, each on a new instance.
  ASSERT_EQ(CreateFor(document_.Get())->RemoveSealControl(), S_OK);
  ASSERT_EQ(CreateFor(document_.Get())->AfterSealRemoval(0, 0, &still_there), S_OK);
  // After the removal it reports 0, and the model is empty and marked changed.
  EXPECT_EQ(still_there, 0);
  EXPECT_TRUE(document_->model().seals.empty());
  EXPECT_TRUE(document_->file().changed());
  // Removing again finds no seal to remove.
  EXPECT_EQ(CreateFor(document_.Get())->RemoveSealControl(), E_UNEXPECTED);

  std::string error;
  // Saving and then reopening from the same path shows that the removal reached the file and not
  // just the in-memory model.
  ASSERT_TRUE(document_->Save(&error)) << error;
  auto reopened = docx::DocxFile::Open(document_->file().path(), &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_TRUE(reopened->model().seals.empty());
}

TEST_F(SealCompanionTest, RemovingAnEarlierSealKeepsTheContextOnTheCallingOne) {
  // Second is inserted at an index below Seal1, which pushes Seal1 up; the ASSERT_GT below checks
  // this.
  const int second =
      document_->file().InsertSeal({u"Second", 2540, 2540, u"e2", 1, true, 30, 40, "PNG"});
  ASSERT_GE(second, 0);
  const int first = SealNamed(u"Seal1");
  ASSERT_GT(first, second);
  // The host removes the earlier seal while the later one is the calling seal.
  application_->SetCurrentSeal(document_.Get(), first);
  // Removing the earlier seal moves Seal1 down one index. The companion must still find Seal1
  // (left 10, top 20) and not whatever now sits at its old index.
  ASSERT_TRUE(document_->RemoveSeal(second));
  FLOAT values[4] = {};
  ASSERT_EQ(
      CreateFor(document_.Get())->GetSealPlacement(&values[0], &values[1], &values[2], &values[3]),
      S_OK);
  EXPECT_FLOAT_EQ(values[0], 10);
  EXPECT_FLOAT_EQ(values[1], 20);
  LONG still_there = -1;
  // AfterSealRemoval still reports the calling seal as present.
  ASSERT_EQ(CreateFor(document_.Get())->AfterSealRemoval(0, 0, &still_there), S_OK);
  EXPECT_EQ(still_there, 1);
}

TEST_F(SealCompanionTest, PrintControlIsKeptInTheDocumentOnlyWithTheAccessCode) {
  application_->SetCurrentSeal(document_.Get(), 0);
  auto companion = CreateFor(document_.Get());
  // A non-ASCII control password checks that such text survives the round trip through the saved
  // document.
  Bstr control_password(u"\u63A7\u5236"), print_password(u"print");
  for (const Bstr& wrong :
       {Bstr(u"wrong"), Bstr(u""), Bstr::FromAnsi(crypto::PrintAccessCode() + "x")}) {
    EXPECT_EQ(companion->RegisterPrintControl(wrong.Get(), control_password.Get(),
                                              print_password.Get(), 5, 2),
              E_ACCESSDENIED);
  }
  // Refused calls write no print-control settings and leave the document unchanged.
  EXPECT_FALSE(ReadPrintControl(document_->file()));
  EXPECT_FALSE(document_->file().changed());

  ASSERT_EQ(companion->RegisterPrintControl(AccessCode().Get(), control_password.Get(),
                                            print_password.Get(), 5, 2),
            S_OK);
  // A second registration with other counts replaces the first: the saved file holds 7 and 3, not
  // 5 and 2.
  ASSERT_EQ(companion->RegisterPrintControl(AccessCode().Get(), control_password.Get(),
                                            print_password.Get(), 7, 3),
            S_OK);
  EXPECT_TRUE(document_->file().changed());
  std::string error;
  ASSERT_TRUE(document_->Save(&error)) << error;
  auto reopened = docx::DocxFile::Open(document_->file().path(), &error);
  ASSERT_TRUE(reopened) << error;
  auto settings = ReadPrintControl(*reopened);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->print_ctrl_password, u"\u63A7\u5236");
  EXPECT_EQ(settings->print_password, u"print");
  EXPECT_EQ(settings->print_num, 7);
  EXPECT_EQ(settings->print_cur_num, 3);
}

TEST_F(SealCompanionTest, DocumentVariablesStandBeforeTheLaterSettings) {
  DocxSpec spec;
  spec.body = Paragraph("x");
  spec.rels.push_back({"rS", docx::testing::RelType("settings"), "settings.xml"});
  spec.parts["word/settings.xml"] = docx::testing::StoryPart(
      "settings", "<w:zoom w:percent=\"100\"/><w:rsids><w:rsidRoot w:val=\"00A1\"/></w:rsids>"
                  "<w:decimalSymbol w:val=\".\"/>");
  auto document = Open(BuildDocx(spec), "vars.docx");
  // Index -1 names no calling seal, yet RegisterPrintControl still succeeds, so that method does
  // not depend on a current seal.
  application_->SetCurrentSeal(document.Get(), -1);
  auto companion = CreateFor(document.Get());
  Bstr empty(u"");
  ASSERT_EQ(companion->RegisterPrintControl(AccessCode().Get(), empty.Get(), empty.Get(), 0, 0),
            S_OK);
  // A missing settings part yields an empty string, which then fails the check for w:docVars
  // below.
  const std::string settings = document->file().PartBytes("word/settings.xml").value_or("");
  const auto zoom = settings.find("w:zoom"), vars = settings.find("w:docVars"),
             rsids = settings.find("w:rsids");
  ASSERT_NE(vars, std::string::npos) << settings;
  // The new w:docVars element must land after w:zoom and before w:rsids, with the part's existing
  // elements kept around it.
  EXPECT_LT(zoom, vars);
  EXPECT_LT(vars, rsids);
}

TEST_F(SealCompanionTest, MethodsAnswerByDispatchIdToo) {
  application_->SetCurrentSeal(document_.Get(), 0);
  auto companion = Create();
  // This is a borrowed pointer with no reference added, so it is valid only while `companion`
  // lives.
  IDispatch* dispatch = companion.Get();
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  // Each name must resolve to its fixed id: 3, 4, 5, 8 and 10.
  for (const Case& c : {Case{u"SetContainerTitle", 3}, Case{u"AfterSealRemoval", 4},
                        Case{u"RegisterPrintControl", 5}, Case{u"RemoveSealControl", 8},
                        Case{u"GetSealPlacement", 10}}) {
    DISPID id = 0;
    EXPECT_EQ(com::DispatchIdOf(dispatch, c.name, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
  // Ids 3 and 10 act as SetContainerTitle and GetSealPlacement, and the outputs come back through
  // by-reference variants.
  ASSERT_EQ(com::DispatchCall(dispatch, 3, {Variant(document_->WindowTitle())}), S_OK);
  FLOAT values[4] = {};
  ASSERT_EQ(com::DispatchCall(dispatch, 10,
                              {Variant::ByRef(&values[0]), Variant::ByRef(&values[1]),
                               Variant::ByRef(&values[2]), Variant::ByRef(&values[3])}),
            S_OK);
  // 20 is Seal1's top position.
  EXPECT_FLOAT_EQ(values[1], 20);
  com::DispatchError error;
  // An access code refused through dispatch comes back as DISP_E_EXCEPTION, with E_ACCESSDENIED in
  // the error's scode.
  EXPECT_EQ(
      com::DispatchCall(dispatch, 5,
                        {Variant(u"wrong"), Variant(u""), Variant(u""), Variant(0), Variant(0)},
                        nullptr, &error),
      DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_ACCESSDENIED);
  // Id 1 belongs to no method.
  EXPECT_EQ(com::DispatchCall(dispatch, 1), DISP_E_MEMBERNOTFOUND);
}

} // namespace
} // namespace veq::host::companion
