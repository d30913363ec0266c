// Batch sealing: only a caller that set the batch password first gets past the access check;
// the template brings settings, signer, images and print values, the control keeps its own
// digest, time, record and history.
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "src/operations/batch_sealing.h"
#include "tests/support/test_platform.h"
#include "tests/word/fake_word.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

// Each test gets a platform with a COM runtime and a window manager, and only the ones the test
// platform lacks are filled in, so a SealControl can be made.
class BatchSealingTest : public ::testing::Test {
protected:
  BatchSealingTest() {
    platform::Platform& p = test_.platform();
    if (!p.com)
      p.com = platform::MakeComRuntime();
    if (!p.windows)
      p.windows = platform::MakeDefaultWindowManager();
  }
  com::ComPtr<control::SealControl> MakeControl() {
    return com::MakeObject<control::SealControl>();
  }

  test::TestPlatform test_;
};

// BatchAccessGranted passes only the exact batch password: empty text, a string differing in one
// digit and a 251-character string are all refused.
TEST_F(BatchSealingTest, AccessNeedsTheRightPassword) {
  auto control = MakeControl();
  // No password given yet: nothing happens.
  EXPECT_EQ(control->BatchMe(com::Bstr(u"x").Get()), S_OK);
  EXPECT_FALSE(operations::BatchAccessGranted(""));
  EXPECT_TRUE(operations::BatchAccessGranted("VEQ-Batch-2004"));
  EXPECT_FALSE(operations::BatchAccessGranted("VEQ-Batch-2005"));
  EXPECT_FALSE(operations::BatchAccessGranted(std::string(251, 'a')));
}

// The seconds the test clock reads until a test sets it; a seal made without setting the clock
// carries this time.
constexpr std::int32_t kClock = 1173103689;

class DoBatchTest : public ::testing::Test {
protected:
  // The template's digest, history, record and time belong to another seal, so a test can see the
  // control replace them, while its settings, signer, images and PrintNum 4 must carry over. The
  // fake Word runs over a one-section document, so there is text to digest.
  DoBatchTest() : document(std::make_shared<test::FakeDocumentModel>()), word(document) {
    document->sections[0].text = u"Agreement\r";
    control = com::MakeObject<control::SealControl>();
    seal.m_lSealFunction = 2;
    seal.BindScope = "All|";
    seal.UserName = "Li";
    seal.UserOrg = "Org";
    seal.SealImageName = "1000.DAT";
    seal.SealImage = "SEAL";
    seal.CertName = "1000.CER";
    seal.CertData = "CERT";
    seal.DocDigest = "ANOTHER DOCUMENT'S DIGEST";
    seal.SealHistory = "another history|";
    seal.SealRecord = "another record";
    seal.SealTime = 1000;
    seal.PrintNum = 4;
  }
  // Written fresh on each call, so a test that edits seal before calling Batch seals with the
  // edited template.
  std::string Template() const { return entity::WriteEntityText(seal); }
  // BatchSeal gives 1 when it seals and 0 when it refuses; the callback counts each time print
  // values are handed to the control.
  int Batch() {
    return operations::BatchSeal(*control, Template(),
                                 [this](control::SealControl&) { ++handovers; });
  }
  void GivePassword(const char* password) {
    control->DoPassword(com::Bstr::FromAnsi(password).Get());
  }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  std::shared_ptr<test::FakeDocumentModel> document;
  test::RunningFakeWord word;
  com::ComPtr<control::SealControl> control;
  entity::SealEntity seal;
  int handovers = 0;
};

TEST_F(DoBatchTest, ASealFromTheTemplateWithItsOwnDigestTimeAndRecord) {
  GivePassword("VEQ-Batch-2004");
  EXPECT_EQ(Batch(), 1);
  const entity::SealEntity& e = control->Entity();
  EXPECT_EQ(e.SealImage, "SEAL");
  EXPECT_EQ(e.SealImageName, "1000.DAT") << "the template's names stay";
  EXPECT_EQ(e.UserName, "Li");
  EXPECT_EQ(e.SealTime, kClock);
  // On the first seal the previous seal time equals the new time, and the template's history is
  // dropped rather than carried over.
  EXPECT_EQ(e.PrevSealTime, kClock);
  EXPECT_NE(e.DocDigest, "ANOTHER DOCUMENT'S DIGEST");
  EXPECT_FALSE(e.DocDigest.empty());
  EXPECT_EQ(e.SealHistory, "");
  EXPECT_NE(e.SealRecord, "another record");
  EXPECT_FALSE(e.SealRecord.empty());
  EXPECT_EQ(e.Resealed, 0);
  EXPECT_EQ(e.SealedScope, "") << "batch sealing leaves SealedScope alone";
  EXPECT_EQ(handovers, 1) << "PrintNum 0 became 4";
  EXPECT_FALSE(control->Flags().print_settings_changed);
  EXPECT_NE(text::WideToUtf8(control->EntityText()).find("SEAL"), std::string::npos);

  // Again: the first seal was valid, so it goes into the history; the record stays.
  const std::string record = e.SealRecord;
  // Moving the clock lets the second seal's time, kClock + 5, be told apart from the first.
  test_.clock().Set(kClock + 5);
  EXPECT_EQ(Batch(), 1);
  EXPECT_EQ(control->Entity().Resealed, 1);
  EXPECT_NE(control->Entity().SealHistory.find(record), std::string::npos);
  EXPECT_EQ(control->Entity().SealRecord, record);
  EXPECT_EQ(control->Entity().SealTime, kClock + 5);
  EXPECT_EQ(handovers, 1) << "the same print values are not handed over again";
}

// Empty image and certificate fields stay empty and do not stop the seal; time and digest still
// come from the control.
TEST_F(DoBatchTest, ATemplateWithoutImagesStillGetsATimeAndADigest) {
  GivePassword("VEQ-Batch-2004");
  seal.SealImage.clear();
  seal.SealImageName.clear();
  seal.CertData.clear();
  seal.CertName.clear();
  EXPECT_EQ(Batch(), 1);
  const entity::SealEntity& e = control->Entity();
  EXPECT_EQ(e.SealImage, "");
  EXPECT_EQ(e.CertName, "");
  EXPECT_EQ(e.SealTime, kClock);
  EXPECT_FALSE(e.DocDigest.empty());
}

TEST_F(DoBatchTest, RefusedAccessAndRejectedTemplatesLeaveTheSealAsItWas) {
  entity::SealEntity own;
  own.UserName = "Own";
  own.SealImage = "OWN IMAGE";
  own.DocDigest = "OWN DIGEST";
  control->SetEntity(own);
  control->SyncEntity(false);
  // Taken after syncing, so the text can be compared once the refusals are over.
  const std::u16string text = control->EntityText();

  EXPECT_EQ(Batch(), 0) << "no password yet";
  GivePassword("wrong");
  EXPECT_EQ(Batch(), 0);
  EXPECT_EQ(control->Entity(), own);

  GivePassword("VEQ-Batch-2004");
  // The right password alone is not enough: a template that opens with another marker is refused
  // too, and the entity and its text stay untouched.
  EXPECT_EQ(operations::BatchSeal(*control, "Another marker\r\n--END--\r\n1\r\n--END--\r\n"), 0);
  EXPECT_EQ(control->Entity(), own);
  EXPECT_EQ(control->EntityText(), text);
  // None of the refused Batch calls reached the handover callback.
  EXPECT_EQ(handovers, 0);
}

} // namespace
} // namespace veq
