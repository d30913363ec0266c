// WordConnection against a stand-in word processor: finding the document, the lists it offers
// the sealing dialog, the protection cycle, quitting only what it started, screen updating,
// the progress window and moving the seal's shape.
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/word/document_operations.h"
#include "src/word/word_connection.h"
#include "tests/support/test_platform.h"
#include "tests/word/fake_word.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using test::FakeControl;
using test::FakeDocumentModel;
using test::FakeShape;
using test::RunningFakeWord;

// Converts each ANSI string to UTF-8, so that the section items, which come back as ANSI text, can
// be compared with UTF-8 literals in the test source.
std::vector<std::string> Utf8(const std::vector<std::string>& ansi) {
  std::vector<std::string> utf8;
  for (const auto& item : ansi)
    utf8.push_back(text::AnsiToUtf8(item));
  return utf8;
}

// Builds a control with only a ProgID and a name set; every other field keeps its default.
FakeControl Control(const char16_t* prog_id, const char16_t* name) {
  FakeControl control;
  control.prog_id = prog_id;
  control.name = name;
  return control;
}

// Processes as the test says they are.
class ListedProcesses : public platform::Processes {
public:
  // ModuleBaseNames returns the list exactly as it was given, case and duplicates included, so a
  // test decides how many word processes the connection sees.
  explicit ListedProcesses(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> ModuleBaseNames() override { return names_; }
  // The own name is appended, so any later ModuleBaseNames call also sees it.
  void AddOwnName(const std::string& name) override { names_.push_back(name); }

private:
  std::vector<std::string> names_;
};

// Each test starts with exactly one process named WINWORD.EXE; a test that needs several replaces
// the list through test_.platform().
class ConnectionTest : public ::testing::Test {
protected:
  ConnectionTest() : document(std::make_shared<FakeDocumentModel>()) {
    test_.platform().processes =
        std::make_unique<ListedProcesses>(std::vector<std::string>{"WINWORD.EXE"});
  }

  // The password that the connection treats as its own lock, widened to the u16string form that
  // FakeDocumentModel stores, so a case can set it or compare against it.
  std::u16string Password() { return text::AnsiToWide(crypto::ProtectionPassword()); }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  // Shared with RunningFakeWord, so a test can read protection, saves and other state after the
  // connection that changed it has been destroyed.
  std::shared_ptr<FakeDocumentModel> document;
};

// The section items are one per section followed by a header item and a footer item. The control
// names are listed as form fields first, then inline controls, then floating ones. The label, the
// seal and the shape without an OLE control give no name, and the picture field is not counted as
// an inline control, yet ShapeCount still counts all four shapes.
TEST_F(ConnectionTest, EnumerateListsSectionsAndBindableControls) {
  document->sections.resize(3);
  test::FakeInlineShape inline_box;
  // Only this field's inline shape has type 5 and an OLE control; the picture field's default
  // inline shape has neither and is left out of InlineControlCount.
  inline_box.type = 5;
  inline_box.ole = Control(u"Forms.TextBox.1", u"T1");
  test::FakeField field;
  field.inline_shape = inline_box;
  test::FakeField picture;
  picture.inline_shape = test::FakeInlineShape{};
  document->sections[0].fields = {field, picture};
  auto floating = [](const char16_t* prog_id, const char16_t* name) {
    FakeShape shape;
    shape.type = 12;
    shape.ole = Control(prog_id, name);
    return shape;
  };
  document->sections[1].shapes = {
      floating(u"Forms.CheckBox.1", u"C1"), floating(u"Forms.Label.1", u"L1"),
      floating(u"VAVIDeredivAdur.VEQESforWord.1", u"Seal"), FakeShape{}};
  test::FakeFormField form_field;
  form_field.name = u"F1";
  form_field.type = 71;
  document->sections[2].form_fields = {form_field};

  // Makes the document reachable as the active document until the end of the test.
  RunningFakeWord word(document);
  word::WordConnection connection("doc");
  ASSERT_TRUE(connection.Connect());
  // Enumerate fills the lists that SectionItems, ControlNames and the three counts return, so it
  // has to run before any of them.
  connection.Enumerate();
  EXPECT_EQ(Utf8(connection.SectionItems()),
            (std::vector<std::string>{"文件节 1", "文件节 2", "文件节 3", "页眉 ", "页脚 "}));
  EXPECT_EQ(connection.ControlNames(), (std::vector<std::string>{"F1", "T1", "C1"}));
  EXPECT_EQ(connection.FormFieldCount(), 1);
  EXPECT_EQ(connection.InlineControlCount(), 1);
  EXPECT_EQ(connection.ShapeCount(), 4);
}

// Connect reports failure instead of throwing in both cases: first with no running application at
// all, then with an application whose ActiveDocument raises. After a failed connect, GetFullName
// gives an empty string.
TEST_F(ConnectionTest, NoWordOrNoDocumentMeansNoConnection) {
  {
    word::WordConnection connection("doc");
    EXPECT_FALSE(connection.Connect()) << "no word processor is registered";
  }
  RunningFakeWord word(document);
  word.application_model->active = nullptr; // ActiveDocument raises: swallowed
  word::WordConnection connection("doc");
  EXPECT_FALSE(connection.Connect());
  EXPECT_EQ(connection.GetFullName(), "");
}

// Connecting to an application that was already running leaves StartedWord false, so destroying
// the connection never calls Quit. The last recorded screen-updating value is true, which shows
// that updating is switched back on once the digest and the connection are finished.
TEST_F(ConnectionTest, AnAttachedWordIsNeverQuitAndScreenUpdatingComesBack) {
  document->forms_design = true;
  RunningFakeWord word(document);
  {
    word::WordConnection connection("doc");
    ASSERT_TRUE(connection.Connect());
    EXPECT_FALSE(connection.StartedWord());
    EXPECT_EQ(connection.GetWordVersion(), "11.0");
    EXPECT_EQ(connection.GetFullName(), "/docs/fake.docx");
    EXPECT_FALSE(document->forms_design) << "forms design is switched off so controls run";
    word::SealDataCopy copy;
    // Running a digest under this connection adds its own screen-updating changes to the recorded
    // sequence.
    connection.ComputeDigest(copy, word::ReadBindingScope("All|"));
  }
  EXPECT_EQ(word.application_model->quits, 0);
  EXPECT_EQ(word.application_model->screen_updating, (std::vector<bool>{false, true, true}));
}

// With no application running, Connect creates one through the class object registered here. The
// connection then owns it, so its destructor calls Quit exactly once, and all three recorded Quit
// arguments are zero.
TEST_F(ConnectionTest, AWordItStartedIsQuitWithoutSaving) {
  test::RegisterWordProgId();
  auto application_model = std::make_shared<test::FakeApplicationModel>();
  application_model->active = document;
  int started = 0;
  // Each creation increments started and returns a new application over the same model, so started
  // counts how many times Connect launched one.
  auto factory = com::MakeObject<com::FunctionClassFactory>([&](REFIID iid, void** object) {
    ++started;
    return test::MakeFakeApplication(application_model)->QueryInterface(iid, object);
  });
  DWORD cookie = 0;
  ASSERT_TRUE(SUCCEEDED(CoRegisterClassObject(test::kFakeWordClsid, factory.Get(),
                                              CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
  {
    word::WordConnection connection("doc");
    ASSERT_TRUE(connection.Connect());
    EXPECT_TRUE(connection.StartedWord());
  }
  // The class object is revoked before the checks, so no later test can start this factory by
  // accident.
  CoRevokeClassObject(cookie);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(application_model->quits, 1);
  EXPECT_EQ(application_model->quit_arguments, (std::vector<LONG>{0, 0, 0}));
}

// Two entries that differ only in case count as two word processes, and that is enough to make
// Connect search the running object table for a document whose name matches the title. A match is
// used without the application, so HasApplication is false. A title that matches nothing falls
// back to the active document of the running application.
TEST_F(ConnectionTest, ManyWordProcessesSearchTheRunningObjectsByTitle) {
  test_.platform().processes =
      std::make_unique<ListedProcesses>(std::vector<std::string>{"winword.exe", "WINWORD.EXE"});
  auto other = std::make_shared<FakeDocumentModel>();
  other->full_name = u"/docs/other.docx";
  com::ComPtr<IDispatch> other_document = test::MakeFakeDocument(other);
  com::ComPtr<IMoniker> name;
  // Registered under its full path; the title "other.docx" matches only the file name at the end
  // of that path.
  ASSERT_TRUE(SUCCEEDED(CreateFileMoniker(u"/docs/other.docx", name.Put())));
  com::ComPtr<IRunningObjectTable> table;
  ASSERT_TRUE(SUCCEEDED(GetRunningObjectTable(0, table.Put())));
  DWORD cookie = 0;
  ASSERT_TRUE(SUCCEEDED(table->Register(0, other_document.Get(), name.Get(), &cookie)));
  RunningFakeWord word(document);

  struct Case {
    const char* title;
    const char* expected_document;
    bool keeps_application;
  };
  for (const Case& c : {Case{"other.docx", "/docs/other.docx", false},
                        Case{"nothing.docx", "/docs/fake.docx", true}}) {
    word::WordConnection connection(c.title);
    ASSERT_TRUE(connection.Connect()) << c.title;
    EXPECT_EQ(connection.GetFullName(), c.expected_document) << c.title;
    EXPECT_EQ(connection.HasApplication(), c.keeps_application) << c.title;
  }
  // With one process the search is skipped even for a matching title.
  test_.platform().processes =
      std::make_unique<ListedProcesses>(std::vector<std::string>{"WINWORD.EXE", "bash"});
  word::WordConnection connection("other.docx");
  ASSERT_TRUE(connection.Connect());
  EXPECT_EQ(connection.GetFullName(), "/docs/fake.docx");
  // Revoked so the registration does not leak into other tests.
  table->Revoke(cookie);
}

// A lock set with our password is lifted while the connection lives and put back afterwards. A
// lock set with someone else's password is never touched. LockWhatWasProtected raises a lifted
// comments lock (1) to the forms lock (2) and leaves an unprotected document unprotected. For
// example, "own comments lock, sealing" goes from 1 to -1 on connect and to 2 when the connection
// is destroyed.
TEST_F(ConnectionTest, OurProtectionIsLiftedForTheConnectionAndRestored) {
  struct Case {
    const char* what;
    LONG protection;
    bool own_password;
    bool sealing; // the sealing digest's rule
    LONG protection_during;
    LONG protection_after;
  };
  for (const Case& c :
       {Case{"unprotected", -1, true, false, -1, -1}, Case{"own forms lock", 2, true, false, -1, 2},
        Case{"own comments lock", 1, true, false, -1, 1},
        Case{"own comments lock, sealing", 1, true, true, -1, 2},
        Case{"unprotected, sealing", -1, true, true, -1, -1},
        Case{"someone else's lock", 2, false, false, 2, 2},
        Case{"someone else's lock, sealing", 1, false, true, 1, 1}}) {
    // The same document is reused by every case, so each case sets both protection and password
    // before it connects.
    document->protection = c.protection;
    document->password = c.own_password ? Password() : u"theirs";
    RunningFakeWord word(document);
    {
      word::WordConnection connection("doc");
      ASSERT_TRUE(connection.Connect()) << c.what;
      EXPECT_EQ(document->protection, c.protection_during) << c.what;
      // StillProtected is true exactly when the document is still locked during the connection,
      // that is, only behind a foreign lock.
      EXPECT_EQ(connection.StillProtected(), c.protection_during >= 0) << c.what;
      if (c.sealing)
        connection.LockWhatWasProtected();
    }
    EXPECT_EQ(document->protection, c.protection_after) << c.what;
    if (c.protection_after >= 0) {
      EXPECT_EQ(document->password, c.own_password ? Password() : u"theirs") << c.what;
    }
    // Whenever our lock is put back, the last recorded no-reset argument is 1.
    if (c.protection_after >= 0 && c.own_password) {
      EXPECT_EQ(document->last_no_reset, 1) << c.what;
    }
  }
}

// Behind a foreign lock the scope names section 1 and the headers, yet neither the body nor the
// header reaches the digest text. Only the form field goes in, written as its name, then its type,
// then its result; the type 70 comes from FakeFormField's default.
TEST_F(ConnectionTest, BehindAForeignLockTheDigestReadsOnlyFormFieldResults) {
  document->protection = 2;
  document->password = u"theirs";
  document->sections[0].text = u"secret body\r";
  document->sections[0].headers = {u"Head\r"};
  test::FakeFormField field;
  field.name = u"T1";
  field.text = u"value";
  document->sections[0].form_fields = {field};
  RunningFakeWord word(document);
  word::WordConnection connection("doc");
  ASSERT_TRUE(connection.Connect());
  const std::string copy_path = test_.path("digest.txt");
  // The hashed text is kept at this path; without a kept copy it cannot be inspected, because the
  // digest file is deleted after hashing.
  connection.KeepDigestTextAt(copy_path);
  word::SealDataCopy copy;
  connection.ComputeDigest(copy, word::ReadBindingScope(text::Utf8ToAnsi("文件节 1|页眉 |")));
  const std::string digest_text = platform::Current().files->ReadAll(copy_path).value_or("");
  EXPECT_EQ(digest_text.find("secret"), std::string::npos);
  EXPECT_EQ(digest_text.find("Head"), std::string::npos);
  EXPECT_NE(digest_text.find("T170value"), std::string::npos);
}

// Our lock is lifted on connect. ProtectAndSave puts the forms lock back before the single save,
// after which nothing is left to reprotect.
TEST_F(ConnectionTest, ProtectAndSaveLocksBeforeSaving) {
  document->protection = 2;
  document->password = Password();
  RunningFakeWord word(document);
  word::WordConnection connection("doc");
  ASSERT_TRUE(connection.Connect());
  EXPECT_EQ(document->protection, -1);
  connection.ProtectAndSave();
  EXPECT_EQ(document->protection, 2);
  EXPECT_EQ(document->saves, 1);
  EXPECT_FALSE(connection.MustReprotect());
}

TEST_F(ConnectionTest, TheProgressWindowFollowsTheDigest) {
  document->sections.resize(2);
  for (int i = 0; i < 6; ++i) {
    test::FakeFormField field;
    field.name = u"F" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    document->sections[i % 2].form_fields.push_back(field);
  }
  // The item steps alone: 20/6 per field, truncated.
  std::vector<int> item_steps;
  double sum = 0;
  for (int i = 0; i < 6; ++i)
    item_steps.push_back(static_cast<int>(sum += 20.0 / 6));
  const struct {
    const char* scope;
    std::vector<int> positions;
  } cases[] = {
      // Section 1: 40, its three fields 3 x 20/6; section 2: +40, and its three fields.
      {"All|", {40, 43, 46, 50, 90, 93, 96, 99}},
      // A form field scope hashes no section text: only the fields move the bar.
      {"F0|", item_steps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    // Progress events pile up across cases on one driver, so each case looks only at the events
    // recorded after this index.
    const std::size_t before = test_.driver().Progress().size();
    RunningFakeWord word(document);
    {
      word::WordConnection connection("doc");
      ASSERT_TRUE(connection.Connect());
      connection.Enumerate();
      connection.SetProgressWeights(1); // six items: 80 for sections, 20 for items
      word::SealDataCopy copy;
      connection.ComputeDigest(copy, word::ReadBindingScope(c.scope));
    }
    using Kind = platform::ProgressEvent::Kind;
    // The window is shown first with the analysing text, hidden last, and the Set events between
    // them carry the positions.
    const std::vector<platform::ProgressEvent> events(test_.driver().Progress().begin() +
                                                          static_cast<std::ptrdiff_t>(before),
                                                      test_.driver().Progress().end());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, Kind::kShow);
    EXPECT_EQ(events.front().text, "正在分析文件，请您稍等 ... ");
    EXPECT_EQ(events.back().kind, Kind::kHide);
    std::vector<int> positions;
    for (const auto& event : events)
      if (event.kind == Kind::kSet)
        positions.push_back(event.position);
    EXPECT_EQ(positions, c.positions);
  }
}

// The first Show creates the window and records its text. A second Show changes nothing and
// records nothing. SetPosition before the window exists is dropped, 150 is clamped to 100, and a
// second Hide records nothing, which leaves exactly three events. Before any Show, the text is the
// default progress text.
TEST(ProgressWindowTest, IsMadeOnceAndKeepsItsFirstText) {
  test::TestPlatform platform;
  dialogs::ProgressWindow window;
  EXPECT_EQ(text::AnsiToUtf8(window.Text()), "进度 ...");
  window.SetPosition(10); // nothing before it exists
  window.Show("first");
  window.Show("second");
  window.SetPosition(150);
  window.Hide();
  window.Hide();
  EXPECT_EQ(window.Text(), "first");
  using Kind = platform::ProgressEvent::Kind;
  const auto& events = platform.driver().Progress();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::kShow);
  EXPECT_EQ(events[0].text, "first");
  EXPECT_EQ(events[1].kind, Kind::kSet);
  EXPECT_EQ(events[1].position, 100);
  EXPECT_EQ(events[2].kind, Kind::kHide);
}

// Only a type 12 shape whose control object is this very seal moves; another seal's shape and a
// type 5 shape holding the same object stay put. The offsets are scaled by three quarters: 10
// becomes 7.5 added to left 100, giving 107.5, and -4 becomes -3 added to top 50, giving 47.
TEST_F(ConnectionTest, AMovedSealMovesOnlyItsOwnShape) {
  com::ComPtr<control::SealControl> seal = com::MakeObject<control::SealControl>();
  com::ComPtr<control::SealControl> other_seal = com::MakeObject<control::SealControl>();
  auto seal_shape = [](IDispatch* object) {
    FakeShape shape;
    shape.type = 12;
    shape.left = 100;
    shape.top = 50;
    FakeControl control = Control(u"VAVIDeredivAdur.VEQESforWord.1", u"");
    // The control carries the seal object itself, so shapes are told apart by which object they
    // hold.
    control.object = com::ComPtr<IDispatch>(object);
    shape.ole = control;
    return shape;
  };
  // The cast to IVEQESforWord* chooses the interface pointer that is stored, and that is the
  // pointer the moved shape is matched against.
  FakeShape check_box = seal_shape(static_cast<IVEQESforWord*>(seal.Get()));
  check_box.type = 5; // the right object, but not a control shape
  document->sections[0].shapes = {seal_shape(static_cast<IVEQESforWord*>(other_seal.Get())),
                                  check_box, seal_shape(static_cast<IVEQESforWord*>(seal.Get()))};
  RunningFakeWord word(document);
  word::MoveSealShape(*seal, 10, -4);
  const auto& shapes = document->sections[0].shapes;
  EXPECT_FLOAT_EQ(shapes[2].left, 107.5f);
  EXPECT_FLOAT_EQ(shapes[2].top, 47.0f);
  for (int i : {0, 1}) {
    EXPECT_FLOAT_EQ(shapes[i].left, 100.0f) << i;
    EXPECT_FLOAT_EQ(shapes[i].top, 50.0f) << i;
  }
}

} // namespace
} // namespace veq
