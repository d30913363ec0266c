// The running application: its members, the events it fires to advised sinks, its place in
// the running object table and the registry, and how it closes and quits.
#include "host/automation/word_errors.h"
#include "platform/sys/sys.h"
#include "tests/host/automation/automation_fixture.h"
#include "tests/support/event_sink.h"

#include <algorithm>

namespace veq::host::automation::testing {
namespace {

using com::ComPtr;
using com::Variant;

// Records every event and can cancel the ones that carry a Cancel argument.
class EventSink : public test::RecordingEventSink {
public:
  // Listens only on the application events interface.
  EventSink() : RecordingEventSink(Application::IID_ApplicationEvents()) {}

  // Gets one entry per event that has arguments. The entry is nullptr when the first argument is
  // not a dispatch, so entries stay in step with those events.
  std::vector<IDispatch*> first_arguments; // not held: compared only
  bool cancel = false;

protected:
  // DISPPARAMS lists arguments in reverse, so rgvarg[0] is the last argument (Cancel, a
  // by-reference bool) and rgvarg[cArgs - 1] is the first. Cancel is set only for the four events
  // that carry one, and only while cancel is true.
  void OnEvent(DISPID id, DISPPARAMS* params) override {
    const bool has_cancel = id == kEventDocumentBeforeClose || id == kEventDocumentBeforeSave ||
                            id == kEventWindowBeforeRightClick || id == kEventDocumentBeforePrint;
    if (has_cancel && cancel && params->cArgs > 0 && params->rgvarg[0].vt == (VT_BYREF | VT_BOOL))
      *params->rgvarg[0].pboolVal = VARIANT_TRUE;
    if (params->cArgs > 0) {
      const VARIANT& first = params->rgvarg[params->cArgs - 1];
      first_arguments.push_back(first.vt == VT_DISPATCH ? first.pdispVal : nullptr);
    }
  }
};

class ApplicationTest : public AutomationTest {
protected:
  // Advises a sink the way the seal control does: through the container's connection point.
  ComPtr<EventSink> Advise() {
    // The point and cookie are kept in the fixture so that TearDown can unadvise the sink.
    auto sink = com::MakeObject<EventSink>();
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(App()->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(Application::IID_ApplicationEvents(), point_.Put()),
              S_OK);
    EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(sink.Get()), &cookie_), S_OK);
    return sink;
  }
  void TearDown() override {
    // Unadvising runs before the base fixture's teardown.
    if (point_)
      point_->Unadvise(cookie_);
    AutomationTest::TearDown();
  }

  // Gives a Document as the IDispatch pointer that events and dispatch getters return, so that
  // pointer comparisons match.
  static IDispatch* D(Document* document) { return static_cast<IDispatch*>(document); }

  std::string SimpleDocument() {
    DocxSpec spec;
    spec.body = Paragraph("abc");
    return BuildDocx(spec);
  }

  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// Member 3 gives the active document. It is the one opened last, or the one activated. Closing it
// falls back to the other document, and with no document open it raises kNoDocumentOpen. Closing
// an already closed document fails.
TEST_F(ApplicationTest, ActiveDocumentRaisesWithoutADocument) {
  EXPECT_EQ(RaisedBy(App(), 3, DISPATCH_PROPERTYGET), kNoDocumentOpen.code);
  auto first = Open(SimpleDocument(), "first.docx");
  auto second = Open(SimpleDocument(), "second.docx");
  EXPECT_EQ(Object(App(), 3).Get(), D(second.Get()));
  application_->ActivateWindow(first.Get());
  EXPECT_EQ(Object(App(), 3).Get(), D(first.Get()));
  std::string error;
  ASSERT_TRUE(application_->Close(first.Get(), false, &error)) << error;
  EXPECT_EQ(Object(App(), 3).Get(), D(second.Get()));
  ASSERT_TRUE(application_->Close(second.Get(), false, &error)) << error;
  EXPECT_EQ(RaisedBy(App(), 3, DISPATCH_PROPERTYGET), kNoDocumentOpen.code);
  EXPECT_FALSE(application_->Close(second.Get(), false, &error));
}

TEST_F(ApplicationTest, ApplicationMembers) {
  EXPECT_EQ(Get(App(), 24).AsWide(), u"11.0");
  EXPECT_EQ(Get(App(), 26).AsWide(), u"True");
  ASSERT_EQ(com::DispatchPut(App(), 26, Variant::Bool(false)), S_OK);
  EXPECT_FALSE(application_->screen_updating());
  EXPECT_EQ(Get(App(), 26).AsWide(), u"False");
  // An integer 1 put to member 26 is taken as true.
  ASSERT_EQ(com::DispatchPut(App(), 26, Variant(1)), S_OK);
  EXPECT_TRUE(application_->screen_updating());
}

TEST_F(ApplicationTest, EventsReachAdvisedSinksAtTheirMoments) {
  auto sink = Advise();
  auto first = Open(SimpleDocument(), "first.docx");
  auto second = Open(SimpleDocument(), "second.docx");
  // The events from the two opens are cleared, so each case sees only its own events.
  sink->ids.clear();
  sink->first_arguments.clear();
  struct Case {
    const char* action;
    std::function<void()> run;
    std::vector<DISPID> expected;
  };
  std::string error;
  const std::vector<Case> cases = {
      {"activate another window",
       [&] { application_->ActivateWindow(first.Get()); },
       {kEventWindowDeactivate, kEventDocumentChange, kEventWindowActivate}},
      {"activate the same window",
       [&] { application_->ActivateWindow(first.Get()); },
       {kEventWindowActivate}},
      {"right click", [&] { application_->BeforeRightClick(); }, {kEventWindowBeforeRightClick}},
      {"double click", [&] { application_->BeforeDoubleClick(); }, {kEventWindowBeforeDoubleClick}},
      {"selection change", [&] { application_->SelectionChange(); }, {kEventWindowSelectionChange}},
      {"print", [&] { application_->BeforePrint(first.Get()); }, {kEventDocumentBeforePrint}},
      {"save through automation",
       [&] { com::DispatchCall(D(first.Get()), 108); },
       {kEventDocumentBeforeSave}},
      {"close",
       [&] { application_->Close(first.Get(), false, &error); },
       {kEventDocumentBeforeClose, kEventDocumentChange}},
      {"quit through automation",
       [&] { com::DispatchCall(App(), 1105, {Variant(0)}); },
       {kEventQuit}},
  };
  // Each case must fire exactly its sequence in order. Ids are cleared first, so one case's events
  // never leak into the next.
  for (const auto& c : cases) {
    sink->ids.clear();
    c.run();
    EXPECT_EQ(sink->ids, c.expected) << c.action;
  }
  // Quitting also closed the second document, which no case closed.
  EXPECT_TRUE(application_->quit_requested());
  EXPECT_TRUE(application_->documents().empty());
}

TEST_F(ApplicationTest, OpenFiresDocumentOpenWithTheDocument) {
  auto sink = Advise();
  auto document = Open(SimpleDocument(), "first.docx");
  // Opening fires DocumentOpen, then DocumentChange, and the first recorded argument is the opened
  // document itself.
  EXPECT_EQ(sink->ids, (std::vector<DISPID>{kEventDocumentOpen, kEventDocumentChange}));
  ASSERT_FALSE(sink->first_arguments.empty());
  EXPECT_EQ(sink->first_arguments[0], D(document.Get()));
}

TEST_F(ApplicationTest, SinksCanCancelClosingSavingAndTheMenu) {
  auto sink = Advise();
  const std::string path = folder_.Write("doc.docx", SimpleDocument());
  std::string error;
  auto document = application_->Open(path, &error);
  ASSERT_TRUE(document) << error;
  ASSERT_EQ(com::DispatchCall(D(document.Get()), 144), S_OK); // a change to save
  const std::string before = docx::testing::ReadFile(path);

  // While cancel is set, a cancelled right click and print return true. Close with saving fails
  // and leaves the document open. Save through member 108 raises. The file keeps its bytes.
  sink->cancel = true;
  EXPECT_TRUE(application_->BeforeRightClick());
  EXPECT_TRUE(application_->BeforePrint(document.Get()));
  EXPECT_FALSE(application_->Close(document.Get(), true, &error));
  EXPECT_EQ(application_->documents().size(), 1u);
  EXPECT_NE(RaisedBy(D(document.Get()), 108, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(docx::testing::ReadFile(path), before);

  sink->cancel = false;
  EXPECT_FALSE(application_->BeforeRightClick());
  // With cancel cleared, the close saves. Reopening shows forms_design set by member 144.
  ASSERT_TRUE(application_->Close(document.Get(), true, &error)) << error;
  EXPECT_NE(docx::testing::ReadFile(path), before);
  auto reopened = application_->Open(path, &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_TRUE(reopened->model().forms_design);
}

// Lists the display names of all monikers in the running object table.
std::vector<std::u16string> RunningNames() {
  ComPtr<IRunningObjectTable> table;
  EXPECT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
  ComPtr<IEnumMoniker> names;
  EXPECT_EQ(table->EnumRunning(names.Put()), S_OK);
  std::vector<std::u16string> result;
  ComPtr<IMoniker> moniker;
  while (names->Next(1, moniker.Put(), nullptr) == S_OK)
    result.push_back(com::DisplayNameOf(moniker.Get()));
  return result;
}

TEST_F(ApplicationTest, RegisteredApplicationIsFoundByClassProgIdAndRunningTable) {
  auto before = Open(SimpleDocument(), "before.docx");
  // Registration comes after the first open, yet both documents are expected in the table, so
  // Register also covers documents already open.
  ASSERT_EQ(application_->Register(), S_OK);
  auto after = Open(SimpleDocument(), "after.docx");

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Word.Application", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_WordApplication);

  ComPtr<IUnknown> running;
  ASSERT_EQ(GetActiveObject(CLSID_WordApplication, nullptr, running.Put()), S_OK);
  EXPECT_EQ(running.Get(), application_->Identity());
  // Starting the class hands out the running application, not a new one.
  ComPtr<IDispatch> created;
  // Even a local-server activation returns the same dispatch pointer as App().
  ASSERT_EQ(CoCreateInstance(CLSID_WordApplication, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             created.PutVoid()),
            S_OK);
  EXPECT_EQ(created.Get(), App());

  // Every open document under its full path, found by it.
  auto names = RunningNames();
  // Each document's full path is in the table, and binding a file moniker on that path returns the
  // document's own IDispatch.
  for (const auto& document : {before, after}) {
    EXPECT_NE(std::find(names.begin(), names.end(), document->FullName()), names.end())
        << text::WideToUtf8(document->FullName());
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(CreateFileMoniker(document->FullName().c_str(), moniker.Put()), S_OK);
    ComPtr<IDispatch> bound;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IDispatch, bound.PutVoid()), S_OK);
    EXPECT_EQ(bound.Get(), D(document.Get()));
  }

  std::string error;
  ASSERT_TRUE(application_->Close(before.Get(), false, &error));
  names = RunningNames();
  // Closing a document removes its entry from the table.
  EXPECT_EQ(std::find(names.begin(), names.end(), before->FullName()), names.end());

  const auto processes = platform_.platform().processes->ModuleBaseNames();
  EXPECT_NE(std::find(processes.begin(), processes.end(), kWordProcessName), processes.end());

  // Quit empties the running object table and revokes the active object, so GetActiveObject then
  // fails with MK_E_UNAVAILABLE.
  application_->Quit(false);
  EXPECT_TRUE(RunningNames().empty());
  EXPECT_EQ(GetActiveObject(CLSID_WordApplication, nullptr, running.Put()), MK_E_UNAVAILABLE);
}

TEST_F(ApplicationTest, QuitSavesChangedDocumentsOnlyWhenAsked) {
  struct Case {
    Variant save_changes;
    bool saved;
  };
  const std::vector<Case> cases = {
      {Variant(-1), true}, {Variant(0), false}, {Variant(-2), false}, {Variant::Missing(), false}};
  for (const auto& c : cases) {
    // A fresh application is created for each case because the previous case quit. The file is
    // rewritten, so `before` is taken from unchanged content.
    application_ = Application::Create();
    const std::string path = folder_.Write("quit.docx", SimpleDocument());
    const std::string before = docx::testing::ReadFile(path);
    std::string error;
    auto document = application_->Open(path, &error);
    ASSERT_TRUE(document) << error;
    ASSERT_EQ(com::DispatchCall(D(document.Get()), 144), S_OK);
    ASSERT_EQ(com::DispatchCall(App(), 1105, {c.save_changes}), S_OK);
    EXPECT_TRUE(application_->quit_requested());
    // A changed file means the quit saved the document.
    EXPECT_EQ(docx::testing::ReadFile(path) != before, c.saved)
        << text::WideToUtf8(c.save_changes.AsWide());
  }
}

} // namespace
} // namespace veq::host::automation::testing
