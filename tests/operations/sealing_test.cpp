// Sealing through a click and SealMe: the re-seal question, the settings dialog's three
// answers, the seal data and its time, the digest, the print flag, the upload and its undo,
// and a failure midway leaving the seal as it was. The dialog and the seal server are fakes.
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/entity/seal_entity.h"
#include "src/operations/sealing.h"
#include "tests/support/test_platform.h"
#include "tests/word/fake_word.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace veq {
namespace {

using dialogs::SealSettings;
using dialogs::SealSettingsContext;
using dialogs::SealSettingsResult;
using test::FakeDocumentModel;
using test::RunningFakeWord;

// Every name and time derived from the clock is compared against this value.
constexpr std::int64_t kClock = 1173103689; // the test platform's clock

// The fixture holds a fake running document containing "Agreement" and a seal control. It also
// holds the default sealing seams, with the lock, the print handover and the settings dialog
// replaced by counters and a scripted dialog.
class SealingTest : public ::testing::Test {
protected:
  SealingTest() : document(std::make_shared<FakeDocumentModel>()), word(document) {
    document->sections[0].text = u"Agreement\r";
    control = com::MakeObject<control::SealControl>();
    seams = operations::DefaultSealingSeams();
    seams.lock_document = [this](control::SealControl&) { ++locks; };
    seams.hand_over_print = [this](control::SealControl&) { ++handovers; };
    // Records the context and the incoming settings, and can throw to simulate a failing seal
    // source. kOk replaces the settings with `filled`, kSignLater copies only the user name, and
    // kCancel leaves them untouched.
    seams.run_dialog = [this](HWND, const SealSettingsContext& context, SealSettings& settings) {
      seen_context = context;
      seen_settings = settings;
      ++dialogs_run;
      if (dialog_throws)
        throw std::runtime_error("seal source failed");
      if (answer == SealSettingsResult::kOk)
        settings = filled;
      else if (answer == SealSettingsResult::kSignLater)
        settings.user_name = filled.user_name;
      return answer;
    };
    // filled.seal_time stays 0, so the sealing time falls through to the server or the clock, as
    // TheSealingTimeIs... shows.
    filled.user_name = "Li";
    filled.user_org = "Org";
    filled.seal_function = 2;
    filled.seal_image = "SEAL";
    filled.sign_image = "SIGN";
    filled.cert_data = "CERT";
    filled.sign_data = "SIGNDATA";
    filled.password = "pw";
  }

  // DoSeal returns 1 only for a completed sealing. Refusal, cancel, sign-later and failure all
  // return 0 in these tests.
  int Seal() { return operations::DoSeal(*control, seams); }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  std::shared_ptr<FakeDocumentModel> document;
  RunningFakeWord word;
  com::ComPtr<control::SealControl> control;
  operations::SealingSeams seams;
  SealSettings filled;
  SealSettingsResult answer = SealSettingsResult::kOk;
  bool dialog_throws = false;
  int dialogs_run = 0;
  int locks = 0;
  int handovers = 0;
  SealSettingsContext seen_context;
  SealSettings seen_settings;
};

// A control holding only settings counts as unsealed, so no re-seal question is asked. The four
// file names all share the clock as their base, with suffixes .DAT, .DAS, .CER and .DAV. SealTime
// and PrevSealTime both equal the clock. The print flag is set because the dialog's print_num of 0
// differs from the stored 3.
TEST_F(SealingTest, AFirstSealingAsksNoQuestionAndStoresEverythingUnderOneTime) {
  entity::SealEntity settings_only;
  settings_only.UserName = "Li";
  settings_only.PrintNum = 3;
  control->SetEntity(settings_only);
  EXPECT_EQ(Seal(), 1);
  EXPECT_TRUE(test_.driver().Log().empty()) << "no question on a control without a seal";
  const entity::SealEntity& e = control->Entity();
  const std::string t = std::to_string(kClock);
  EXPECT_EQ(e.SealImageName, t + ".DAT");
  EXPECT_EQ(e.SignImageName, t + ".DAS");
  EXPECT_EQ(e.CertName, t + ".CER");
  EXPECT_EQ(e.SignDataName, t + ".DAV");
  EXPECT_EQ(e.Watermark1Name, "") << "an empty text gets no name";
  EXPECT_EQ(e.SealImage, "SEAL");
  EXPECT_EQ(e.SealTime, kClock);
  EXPECT_EQ(e.PrevSealTime, kClock);
  EXPECT_FALSE(e.SealRecord.empty());
  EXPECT_FALSE(e.DocDigest.empty());
  EXPECT_EQ(e.Resealed, 0);
  EXPECT_EQ(e.SealedScope, e.BindScope);
  EXPECT_EQ(e.m_lSealFunction, 2);
  EXPECT_EQ(control->SealingPassword(), "pw");
  EXPECT_FALSE(control->Flags().busy);
  EXPECT_TRUE(control->Flags().print_settings_changed) << "PrintNum 3 became 0";
  // The dialog saw the control's settings and a first sealing's context.
  EXPECT_EQ(seen_settings.user_name, "Li");
  EXPECT_EQ(seen_settings.print_num, 3);
  EXPECT_TRUE(seen_context.offer_sign_later);
  EXPECT_FALSE(seen_context.user_name_fixed);
  // The entity text is regenerated, so it already contains the new image name.
  EXPECT_NE(text::WideToUtf8(control->EntityText()).find(t + ".DAT"), std::string::npos);
}

// A nonzero dialog time wins, then a nonzero server time, then the clock. For example (0,
// 1300000000) gives 1300000000. The names still use kClock in every case.
TEST_F(SealingTest, TheSealingTimeIsTheDialogsElseTheServersElseTheClock) {
  struct Case {
    std::int64_t dialog;
    std::int64_t server;
    std::int32_t expected;
  };
  for (const Case& c : {Case{1200000000, 1300000000, 1200000000}, Case{0, 1300000000, 1300000000},
                        Case{0, 0, kClock}}) {
    control->SetEntity(entity::SealEntity{});
    filled.seal_time = c.dialog;
    seams.server_time = [&c] { return c.server; };
    EXPECT_EQ(Seal(), 1);
    EXPECT_EQ(control->Entity().SealTime, c.expected);
    EXPECT_EQ(control->Entity().SealImageName, std::to_string(kClock) + ".DAT")
        << "the names take the clock whatever the sealing time";
  }
}

// After a first sealing, answering No returns 0 without running the dialog again, so dialogs_run
// stays 1. Both the entity and its text stay identical.
TEST_F(SealingTest, NoToTheResealQuestionChangesNothing) {
  ASSERT_EQ(Seal(), 1);
  const entity::SealEntity sealed = control->Entity();
  const std::u16string text = control->EntityText();
  test_.driver().ExpectMessageBox("重新签章吗？", IDNO);
  EXPECT_EQ(Seal(), 0);
  EXPECT_TRUE(test_.driver().AllAnswered());
  EXPECT_EQ(dialogs_run, 1);
  EXPECT_EQ(control->Entity(), sealed);
  EXPECT_EQ(control->EntityText(), text);
}

// A re-seal fixes the user name and offers no sign-later. SealRecord keeps the first sealing's
// record, and the history gains that record as the replaced seal's entry. Resealed becomes 1 and
// SealTime takes the new clock, kClock + 60.
TEST_F(SealingTest, AResealKeepsTheFirstRecordAndAddsHistoryOnlyOverAValidSeal) {
  ASSERT_EQ(Seal(), 1);
  const std::string first_record = control->Entity().SealRecord;
  filled.user_org = "Other";
  test_.clock().Set(kClock + 60);
  test_.driver().ExpectMessageBox("重新签章吗？", IDYES);
  EXPECT_EQ(Seal(), 1);
  EXPECT_FALSE(seen_context.offer_sign_later);
  EXPECT_TRUE(seen_context.user_name_fixed);
  EXPECT_EQ(control->Entity().SealRecord, first_record);
  const std::string history = control->Entity().SealHistory;
  EXPECT_NE(history.find(first_record), std::string::npos) << "the replaced seal's entry";
  EXPECT_EQ(control->Entity().Resealed, 1);
  EXPECT_EQ(control->Entity().SealTime, kClock + 60);

  // Over an invalid seal: no new entry, not marked re-sealed.
  entity::SealEntity invalid = control->Entity();
  invalid.Invalid = 1;
  control->SetEntity(invalid);
  test_.driver().ExpectMessageBox("重新签章吗？", IDYES);
  EXPECT_EQ(Seal(), 1);
  EXPECT_EQ(control->Entity().SealHistory, history);
  EXPECT_EQ(control->Entity().Resealed, 0);
  EXPECT_EQ(control->Entity().Invalid, 0);
  EXPECT_TRUE(test_.driver().AllAnswered());
}

// Sign-later returns 0 but keeps the dialog's user name. SealTime becomes -1, the digest is
// emptied, and every text field from 31 to 45 is emptied, including the leftover image name.
TEST_F(SealingTest, SignLaterKeepsTheSettingsOnly) {
  entity::SealEntity before;
  before.SealImageName = "old.DAT"; // a leftover name without data goes too
  control->SetEntity(before);
  answer = SealSettingsResult::kSignLater;
  filled.user_name = "Wang";
  EXPECT_EQ(Seal(), 0);
  const entity::SealEntity& e = control->Entity();
  EXPECT_EQ(e.UserName, "Wang");
  EXPECT_EQ(e.SealTime, -1);
  EXPECT_EQ(e.DocDigest, "");
  for (int field = 31; field <= 45; ++field)
    EXPECT_EQ(entity::FieldAt(field).text ? e.*entity::FieldAt(field).text : "", "") << field;
  EXPECT_NE(text::WideToUtf8(control->EntityText()).find("Wang"), std::string::npos);
}

// Cancel returns 0, leaves the entity identical and clears busy.
TEST_F(SealingTest, CancelChangesNothing) {
  answer = SealSettingsResult::kCancel;
  const entity::SealEntity before = control->Entity();
  EXPECT_EQ(Seal(), 0);
  EXPECT_EQ(control->Entity(), before);
  EXPECT_FALSE(control->Flags().busy);
}

// The dialog throws after Yes. The seal and its text are restored, busy is cleared and no message
// is added. The single log entry is the question.
TEST_F(SealingTest, AFailureMidwayLeavesTheSealAsItWas) {
  ASSERT_EQ(Seal(), 1);
  const entity::SealEntity sealed = control->Entity();
  const std::u16string text = control->EntityText();
  // The dialog fails after the question.
  dialog_throws = true;
  test_.driver().ExpectMessageBox("重新签章吗？", IDYES);
  EXPECT_EQ(Seal(), 0);
  EXPECT_EQ(control->Entity(), sealed);
  EXPECT_EQ(control->EntityText(), text);
  EXPECT_FALSE(control->Flags().busy);
  EXPECT_TRUE(test_.driver().Log().size() == 1) << "no message for the failure";
}

// The empty entity has empty passwords and PrintNum 0. The flag is set as soon as any one of the
// three dialog values differs from those, for example "c" with "" and 0.
TEST_F(SealingTest, PrintValuesSetTheChangedFlagOnlyWhenTheyDiffer) {
  struct Case {
    const char* ctrl;
    const char* print;
    LONG num;
    bool changed;
  };
  for (const Case& c : {Case{"", "", 0, false}, Case{"c", "", 0, true}, Case{"", "p", 0, true},
                        Case{"", "", 5, true}}) {
    control->SetEntity(entity::SealEntity{});
    filled.print_ctrl_password = c.ctrl;
    filled.print_password = c.print;
    filled.print_num = c.num;
    EXPECT_EQ(Seal(), 1);
    EXPECT_EQ(control->Flags().print_settings_changed, c.changed) << c.ctrl << c.print << c.num;
    EXPECT_EQ(control->Entity().PrintNum, c.num);
  }
}

// The seal comes from the server source (seal_function 0) with lock_file 1. print_num is 2, which
// differs from the empty entity. The upload fake reads the file while it still exists, because the
// copy is deleted afterwards.
class SealAndUploadTest : public SealingTest {
protected:
  SealAndUploadTest() {
    filled.seal_function = 0;
    filled.seal_server = "http://127.0.0.1/seal";
    filled.lock_file = 1;
    filled.print_num = 2;
    seams.server_wants_upload = [this](const std::string& server) {
      asked_server = server;
      return wants_upload;
    };
    seams.upload = [this](const operations::UploadRequest& request) {
      uploads.push_back(request);
      uploaded_bytes = *platform::Current().files->ReadAll(request.file_path);
      return upload_result;
    };
    document_file = test_.path("contract.docx");
    platform::Current().files->WriteAll(document_file, "DOCUMENT");
    seams.saved_document_path = [this](control::SealControl&) { return document_file; };
  }

  bool wants_upload = true;
  bool upload_result = true;
  std::string asked_server;
  std::string document_file;
  std::string uploaded_bytes;
  std::vector<operations::UploadRequest> uploads;
};

// The test expects one handover, which leaves the print flag cleared, and one lock. It then
// expects one upload to the same server, carrying "SealOK." and flag "0", of a copy named from the
// clock with the document's bytes. The sealing password is cleared once the call ends.
TEST_F(SealAndUploadTest, AServerSealUploadsACopyAfterTheHandoverAndTheLock) {
  operations::SealAndUpload(*control, seams);
  EXPECT_EQ(handovers, 1);
  EXPECT_FALSE(control->Flags().print_settings_changed);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(asked_server, "http://127.0.0.1/seal");
  ASSERT_EQ(uploads.size(), 1u);
  const operations::UploadRequest& r = uploads[0];
  EXPECT_EQ(r.server, "http://127.0.0.1/seal");
  EXPECT_EQ(r.user_name, "Li");
  EXPECT_EQ(r.password, "pw");
  EXPECT_EQ(r.note, "SealOK.");
  EXPECT_EQ(r.flag, "0");
  EXPECT_NE(r.file_path.find(std::to_string(kClock) + ".Doc"), std::string::npos);
  EXPECT_EQ(uploaded_bytes, "DOCUMENT");
  EXPECT_FALSE(platform::Current().files->Exists(r.file_path)) << "the copy is deleted";
  EXPECT_EQ(control->SealingPassword(), "") << "the password does not outlive the click";
  EXPECT_FALSE(control->Entity().DocDigest.empty());
}

// The server declines the upload and the document is already locked. print_num 0 matches the empty
// entity, and the test expects no handover. The seal itself is still completed with a digest.
TEST_F(SealAndUploadTest, NoUploadUnlessTheServerAsksOrWhenLockedAlready) {
  wants_upload = false;
  filled.print_num = 0;
  control->SetFlag(&control::ControlFlags::document_already_locked, true);
  document->protection = 2; // what a locked document looks like
  operations::SealAndUpload(*control, seams);
  EXPECT_TRUE(uploads.empty());
  EXPECT_EQ(handovers, 0);
  EXPECT_FALSE(control->Entity().DocDigest.empty());
}

// A missing saved document and a refused upload both end the same way: the message is shown and
// the entity and its text go back to their state before the call. SyncEntity(false) runs before
// the snapshot, so the text matches the entity.
TEST_F(SealAndUploadTest, AFailedUploadUndoesTheSealingWithItsMessage) {
  struct Case {
    const char* why;
    bool has_file;
    bool result;
  };
  for (const Case& c : {Case{"no file", false, true}, Case{"refused", true, false}}) {
    control->SetEntity(entity::SealEntity{});
    control->SyncEntity(false);
    const entity::SealEntity before = control->Entity();
    const std::u16string text = control->EntityText();
    if (!c.has_file)
      seams.saved_document_path = [](control::SealControl&) { return std::string(); };
    upload_result = c.result;
    test_.driver().ExpectMessageBox("文件上传到服务器失败，签章失败！");
    operations::SealAndUpload(*control, seams);
    EXPECT_TRUE(test_.driver().AllAnswered()) << c.why;
    EXPECT_EQ(control->Entity(), before) << c.why;
    EXPECT_EQ(control->EntityText(), text) << c.why;
    EXPECT_EQ(control->LastMessageText(), text::Utf8ToAnsi("文件上传到服务器失败，签章失败！"));
  }
}

// A document with full_name "Document1" and no saved file yields an empty path.
TEST(SavedDocumentPathTest, ANeverSavedDocumentWithoutDsoFileNameHasNone) {
  test::TestPlatform test;
  com::ScopedComInit com;
  auto document = std::make_shared<FakeDocumentModel>();
  document->full_name = u"Document1";
  RunningFakeWord word(document);
  auto control = com::MakeObject<control::SealControl>();
  EXPECT_EQ(operations::SavedDocumentPath(*control), "");
}

} // namespace
} // namespace veq
