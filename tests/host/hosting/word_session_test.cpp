// The word processor of one command: the seals of its document reach the document through
// "Word.Application" as they would inside the real word processor, and the host's view of the
// seals follows edits made through automation.
#include "host/hosting/new_document.h"
#include "host/hosting/word_session.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/control/identity.h"
#include "src/control/ives_for_word.h"
#include "src/entity/seal_entity.h"
#include "src/word/document_operations.h"
#include "tests/host/hosting/hosting_fixture.h"
#include "tests/support/event_sink.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace veq::host::hosting {
namespace {

using automation::Application;
using com::ComPtr;
using testing::HostingTest;

// Records the application events and can cancel saving.
class RecordingSink : public test::RecordingEventSink {
public:
  // The base class records the id of every event dispatched through the application-events
  // connection, and Count tallies one id in that record, so a test can tell whether an event fired
  // once per call or not at all.
  RecordingSink() : RecordingEventSink(Application::IID_ApplicationEvents()) {}
  int Count(DISPID id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }

  // While true, OnEvent answers a before-save event by writing its cancel flag; tests change it
  // between saves to get one cancelled save and one completed save.
  bool cancel_save = false;

protected:
  void OnEvent(DISPID id, DISPPARAMS* params) override {
    // DISPPARAMS stores arguments in reverse order, so rgvarg[0] is the last argument, which this
    // code treats as the cancel flag; it is written only when it arrives as a by-reference
    // boolean, and any other shape leaves the save alone.
    if (id == automation::kEventDocumentBeforeSave && cancel_save && params->cArgs > 0 &&
        params->rgvarg[0].vt == (VT_BYREF | VT_BOOL))
      *params->rgvarg[0].pboolVal = VARIANT_TRUE;
  }
};

// Resolves the "Word.Application" ProgID and asks for the object registered as active under it; if
// either step fails, the result is empty, which tests read as "no word processor running".
ComPtr<IUnknown> ActiveWordApplication() {
  CLSID clsid{};
  ComPtr<IUnknown> running;
  if (SUCCEEDED(CLSIDFromProgID(u"Word.Application", &clsid)))
    GetActiveObject(clsid, nullptr, running.Put());
  return running;
}

// Collects the display name of each moniker in the running object table; if the table or its
// enumerator can't be obtained, the list comes back empty, the same as an empty table.
std::vector<std::u16string> RunningNames() {
  std::vector<std::u16string> names;
  ComPtr<IRunningObjectTable> table;
  ComPtr<IEnumMoniker> monikers;
  if (FAILED(GetRunningObjectTable(0, table.Put())) || FAILED(table->EnumRunning(monikers.Put())))
    return names;
  ComPtr<IMoniker> moniker;
  ULONG fetched = 0;
  // The walk stops at the first Next that returns anything but S_OK with exactly one moniker
  // fetched.
  while (monikers->Next(1, moniker.Put(), &fetched) == S_OK && fetched == 1)
    names.push_back(com::DisplayNameOf(moniker.Get()));
  return names;
}

// By the COM identity rule, IUnknown queried from any interface of one object gives the same
// pointer, so comparing those pointers compares objects across interfaces; a null on either side
// is never the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> identity_a, identity_b;
  return a && b && SUCCEEDED(a->QueryInterface(IID_IUnknown, identity_a.PutVoid())) &&
         SUCCEEDED(b->QueryInterface(IID_IUnknown, identity_b.PutVoid())) &&
         identity_a.Get() == identity_b.Get();
}

class WordSessionTest : public HostingTest {
protected:
  // A document with `seals` inline seals, one at the end of each of its paragraphs.
  std::string DocumentWithSeals(int seals, const std::string& name = "sealed.docx") {
    // The new document has three paragraphs, so `seals` from 0 to 3 gives each seal its own
    // paragraph.
    const std::string path = folder_.Write(name, NewDocumentBytes({"One", "Two", "Three"}));
    // The hosted document is local and goes out of scope at return, after it has saved the seals
    // to the file the session later opens.
    auto hosted = Host(path);
    std::string error;
    for (int i = 0; i < seals; ++i) {
      SealPlacement placement;
      placement.paragraph = i;
      // InsertSeal reports failure with a negative result; the expectation then fails with the
      // error text, but the loop goes on to the next seal.
      EXPECT_GE(hosted->InsertSeal(placement, &error), 0) << error;
    }
    EXPECT_TRUE(hosted->Save(&error)) << error;
    return path;
  }

  // Opens a session and reports its error on failure; the result is null then, so callers assert
  // it before using it.
  std::unique_ptr<WordSession> Start(const std::string& path) {
    std::string error;
    auto session = WordSession::Open(path, &error);
    EXPECT_NE(session, nullptr) << error;
    return session;
  }

  // Connects a new RecordingSink to the application's event connection point; the cookie is
  // dropped, so nothing here unadvises the sink and it keeps recording until the session ends.
  ComPtr<RecordingSink> Advise(Application& application) {
    auto sink = com::MakeObject<RecordingSink>();
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(application.FindConnectionPoint(Application::IID_ApplicationEvents(), point.Put()),
              S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
    return sink;
  }
};

TEST_F(WordSessionTest, DocumentIsTheActiveWordDocumentAndItsSealsItsControls) {
  const std::string path = DocumentWithSeals(2);
  auto session = Start(path);
  ASSERT_NE(session, nullptr);

  // The object registered as active must be the session's own application, compared by COM
  // identity.
  ComPtr<IUnknown> running = ActiveWordApplication();
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(SameObject(running.Get(), session->application().Identity()));
  EXPECT_EQ(session->application().ActiveDocument(), &session->document());

  // The document must appear in the running object table under its full name, and that name must
  // end in the file's name.
  const std::vector<std::u16string> names = RunningNames();
  const std::u16string full = session->document().FullName();
  EXPECT_NE(std::find(names.begin(), names.end(), full), names.end());
  // If the name had no '/', find_last_of gives npos, npos + 1 wraps to 0, and the whole name is
  // compared.
  EXPECT_EQ(full.substr(full.find_last_of(u'/') + 1), u"sealed.docx");

  // The window text is read as ANSI and widened before it is compared with the document's wide
  // title.
  char title[256] = {};
  platform::Current().windows->GetWindowText(session->hosted().window(), title, sizeof title);
  EXPECT_EQ(text::AnsiToWide(title), session->document().WindowTitle());
  EXPECT_EQ(session->application().FindByWindowTitle(session->document().WindowTitle()),
            &session->document());

  const auto processes = platform::Current().processes->ModuleBaseNames();
  EXPECT_NE(std::find(processes.begin(), processes.end(), "WINWORD.EXE"), processes.end());

  // The document is the automation document's own: one model, not two copies.
  EXPECT_EQ(&session->hosted().file(), &session->document().file());
  // Each seal's control in the host and in the automation document must be one object, not a copy.
  ASSERT_EQ(session->hosted().SealCount(), 2u);
  for (int seal = 0; seal < 2; ++seal) {
    EXPECT_TRUE(SameObject(session->document().SealControl(seal).Get(),
                           session->hosted().Control(seal).Get()))
        << "seal " << seal;
  }
}

TEST_F(WordSessionTest, CallingIntoASealMakesItTheCurrentSeal) {
  auto session = Start(DocumentWithSeals(2));
  ASSERT_NE(session, nullptr);
  // Seal 1 is called first and then seal 0, so the current seal has to change on each call rather
  // than keep the first value it took.
  for (int seal : {1, 0}) {
    ASSERT_NE(session->hosted().Dispatch(seal), nullptr);
    const automation::SealContext& current = session->application().CurrentSeal();
    EXPECT_EQ(current.document.Get(), &session->document());
    EXPECT_EQ(current.seal, seal);
  }
}

TEST_F(WordSessionTest, CompanionReachesTheCallingSealsDocument) {
  auto session = Start(DocumentWithSeals(1));
  ASSERT_NE(session, nullptr);
  // This call makes seal 0 the current seal, which is the one the companion reports on.
  session->hosted().Dispatch(0);
  ComPtr<ISealCompanion> companion;
  ASSERT_EQ(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                             control::IID_ISealCompanion, companion.PutVoid()),
            S_OK);
  // Width and height start at 0, so positive values show the companion wrote them.
  FLOAT left = -1, top = -1, width = 0, height = 0;
  EXPECT_EQ(companion->GetSealPlacement(&left, &top, &width, &height), S_OK);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
}

TEST_F(WordSessionTest, SealRemovedThroughAutomationLeavesTheHost) {
  auto session = Start(DocumentWithSeals(3));
  ASSERT_NE(session, nullptr);
  HostedDocument& hosted = session->hosted();
  // References to the later seals are kept so that, after the removal, identity checks can show
  // each one moved down by one index.
  const ComPtr<IUnknown> second = hosted.Control(1);
  const ComPtr<IUnknown> third = hosted.Control(2);
  // The first seal's window is kept to show that removing the seal destroys it.
  const HWND first_window = hosted.SealWindow(0);
  ASSERT_NE(first_window, nullptr);

  // The companion removes the seal the host last called into.
  hosted.Dispatch(0);
  ComPtr<ISealCompanion> companion;
  ASSERT_EQ(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                             control::IID_ISealCompanion, companion.PutVoid()),
            S_OK);
  ASSERT_EQ(companion->RemoveSealControl(), S_OK);
  // The host is pumped before it is checked, so it can take in the removal made through the
  // companion.
  hosted.Pump();

  ASSERT_EQ(hosted.SealCount(), 2u);
  EXPECT_TRUE(SameObject(hosted.Control(0).Get(), second.Get()));
  EXPECT_TRUE(SameObject(hosted.Control(1).Get(), third.Get()));
  EXPECT_FALSE(platform::Current().windows->IsWindow(first_window));
  EXPECT_TRUE(SameObject(session->document().SealControl(0).Get(), second.Get()));
  EXPECT_TRUE(SameObject(session->document().SealControl(1).Get(), third.Get()));
  // Only two seals remain, so index 2 has no control.
  EXPECT_EQ(session->document().SealControl(2), nullptr);

  // Saved, the document has the two remaining seals.
  std::string error;
  // The removal leaves the host with unsaved changes.
  ASSERT_TRUE(hosted.NeedsSave());
  ASSERT_TRUE(session->Save(&error)) << error;
  const std::string path = hosted.file().path();
  // The session is released before the file is reopened, so the check reads the file exactly as it
  // was saved.
  session = nullptr;
  auto reopened = docx::DocxFile::Open(path, &error);
  ASSERT_NE(reopened, nullptr) << error;
  EXPECT_EQ(reopened->model().seals.size(), 2u);
}

TEST_F(WordSessionTest, SaveFiresBeforeSaveAndACancelKeepsTheOldFile) {
  const std::string path = DocumentWithSeals(1);
  const std::string before = docx::testing::ReadFile(path);
  auto session = Start(path);
  ASSERT_NE(session, nullptr);
  auto sink = Advise(session->application());
  // Adding "x" to the default text gives a value that can only be in the file if the control's new
  // state was written.
  const std::u16string entity = testing::DefaultEntityText() + u"x";
  ASSERT_EQ(com::DispatchPut(session->hosted().Dispatch(0).Get(), control::DISPID_VEQ_SEALENTITY,
                             com::Variant(entity)),
            S_OK);
  // Seal 0 is marked changed so that Save has a change to write.
  session->hosted().MarkChanged(0);

  // The first save is cancelled: Save fails, the before-save event fires once, and the file's
  // bytes stay as they were.
  sink->cancel_save = true;
  std::string error;
  EXPECT_FALSE(session->Save(&error));
  EXPECT_EQ(sink->Count(automation::kEventDocumentBeforeSave), 1);
  EXPECT_EQ(docx::testing::ReadFile(path), before);

  // The second save is not cancelled; a count of 2 shows the event fires once for each save.
  sink->cancel_save = false;
  ASSERT_TRUE(session->Save(&error)) << error;
  EXPECT_EQ(sink->Count(automation::kEventDocumentBeforeSave), 2);
  auto reopened = docx::DocxFile::Open(path, &error);
  ASSERT_NE(reopened, nullptr) << error;
  EXPECT_NE(reopened->model().seals[0].entity, testing::DefaultEntityText());
}

// A seal that saves its document through Word (before uploading it) must find its own new
// state in the file, as the word processor asks its controls to save first.
TEST_F(WordSessionTest, ASaveThroughAutomationWritesWhatTheControlsHoldNow) {
  const std::string path = DocumentWithSeals(1);
  auto session = Start(path);
  ASSERT_NE(session, nullptr);
  const std::u16string entity = testing::DefaultEntityText() + u"x";
  ASSERT_EQ(com::DispatchPut(session->hosted().Dispatch(0).Get(), control::DISPID_VEQ_SEALENTITY,
                             com::Variant(entity)),
            S_OK);
  std::string error;
  // The save goes through the automation document, with no MarkChanged, yet it must write the
  // entity the control holds and leave the host with nothing left to save.
  ASSERT_TRUE(session->document().Save(&error)) << error;
  EXPECT_FALSE(session->hosted().NeedsSave());
  auto reopened = docx::DocxFile::Open(path, &error);
  ASSERT_NE(reopened, nullptr) << error;
  EXPECT_EQ(reopened->model().seals[0].entity, entity);
}

// The digest reads the body one section at a time from the file: the same bytes are hashed
// and the same digest comes out as when the main part's whole tree gives the texts.
TEST_F(WordSessionTest, DigestIsTheSameWithAndWithoutTheMainPartsTree) {
  using docx::testing::Paragraph;
  docx::testing::DocxSpec spec;
  // The body has a paragraph whose sectPr ends a section, a table cell, and a last paragraph with
  // a non-ASCII character, so the digest crosses a section break, table text and multi-byte text.
  spec.body = Paragraph("One") + "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>Two</w:t></w:r></w:p>" +
              "<w:tbl><w:tr><w:tc>" + Paragraph("cell") + "</w:tc></w:tr></w:tbl>" +
              Paragraph("Three \u5370");
  const std::string path = folder_.Write("sections.docx", docx::testing::BuildDocx(spec));
  {
    auto hosted = Host(path);
    ASSERT_NE(hosted, nullptr);
    std::string error;
    // A default placement inserts one seal; the block ends the hosted document before the sessions
    // open the file.
    ASSERT_GE(hosted->InsertSeal({}, &error), 0) << error;
    ASSERT_TRUE(hosted->Save(&error)) << error;
  }
  entity::SealEntity entity;
  entity.SealedScope = entity.BindScope;
  std::string digests[2], hashed[2];
  // Pass 0 leaves the main part as the session opened it; pass 1 builds its whole tree first, and
  // the two passes must agree.
  for (int by_tree = 0; by_tree < 2; ++by_tree) {
    auto session = Start(path);
    ASSERT_NE(session, nullptr);
    if (by_tree) {
      ASSERT_TRUE(session->document().file().EnsureTree());
    }
    const std::string title = text::WideToAnsi(session->document().WindowTitle());
    // Seal 0 of this document is made current before its data is copied, and both the copy and the
    // digest find the document by its window title.
    session->application().SetCurrentSeal(&session->document(), 0);
    bool hand_off = false;
    const word::SealDataCopy copy = word::CopySealData(entity, title, hand_off);
    word::DigestOptions options;
    // Each pass keeps its hashed text in its own file, so the two texts can be compared byte for
    // byte.
    options.keep_text_at = folder_.File("hashed" + std::to_string(by_tree));
    const std::optional<std::string> digest = word::ComputeSealDigest(title, copy, options);
    ASSERT_TRUE(digest && !digest->empty());
    digests[by_tree] = *digest;
    hashed[by_tree] = docx::testing::ReadFile(options.keep_text_at);
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_EQ(hashed[0], hashed[1]);
  // "Three" is in the last paragraph, after the section break and the table, so finding it shows
  // the text beyond them was hashed.
  EXPECT_NE(hashed[0].find("Three"), std::string::npos);
}

TEST_F(WordSessionTest, ClosingQuitsAndUnregistersEverything) {
  auto session = Start(DocumentWithSeals(1));
  ASSERT_NE(session, nullptr);
  auto sink = Advise(session->application());
  const HWND window = session->hosted().window();
  // Closing must fire before-close and quit once each, remove every registration, destroy the
  // window, and leave the companion class impossible to create.
  session->Close();

  EXPECT_EQ(sink->Count(automation::kEventDocumentBeforeClose), 1);
  EXPECT_EQ(sink->Count(automation::kEventQuit), 1);
  EXPECT_EQ(ActiveWordApplication(), nullptr);
  EXPECT_TRUE(RunningNames().empty());
  EXPECT_FALSE(platform::Current().windows->IsWindow(window));
  ComPtr<ISealCompanion> companion;
  EXPECT_TRUE(FAILED(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                                      control::IID_ISealCompanion, companion.PutVoid())));
  // A second session in the same process starts afresh.
  EXPECT_NE(Start(DocumentWithSeals(1, "again.docx")), nullptr);
}

TEST_F(WordSessionTest, UnreadableDocumentLeavesNothingRunning) {
  // The content is not a zip archive, so Open must fail, give an error, and leave nothing
  // registered.
  const std::string path = folder_.Write("broken.docx", "not a zip");
  std::string error;
  EXPECT_EQ(WordSession::Open(path, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ActiveWordApplication(), nullptr);
  EXPECT_TRUE(RunningNames().empty());
}

} // namespace
} // namespace veq::host::hosting
