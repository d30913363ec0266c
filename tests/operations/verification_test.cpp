// The binding check through the control's VerifyMe: a seal over a part of the document that
// changed becomes invalid for good and says why in its history, unless it locked the
// document; the sealing digest settles the seal it replaces.
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "src/operations/verification.h"
#include "src/word/document_operations.h"
#include "tests/support/fake_seal_server.h"
#include "tests/support/test_platform.h"
#include "tests/word/fake_word.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace veq {
namespace {

using test::FakeDocumentModel;
using test::RunningFakeWord;

// Checks how a sealed control decides, through VerifyMe, whether the document region it is bound
// to has changed. Each test seals a control with word::TakeSealingDigest while a fake word
// processor serves a FakeDocumentModel, then changes the model and verifies. It checks the fail
// flag, the entity's Invalid field, the persisted entity text, and how many history entries were
// added. CountEntries counts those entries by their '|' terminators. The fake word processor must
// still be running at verification time, because without it the fresh digest no longer covers the
// document. Further tests cover relocking a locked document, resealing, gathering section and
// field lists, and taking the invalidation time from a seal server.
int CountEntries(const std::string& history) {
  return static_cast<int>(std::count(history.begin(), history.end(), '|'));
}

class VerificationTest : public ::testing::Test {
protected:
  // Seeds one section with body text and a single form field named T1, which the "T1|" scopes bind
  // to and which GatherDocumentLists reports as the only control.
  VerificationTest() : document(std::make_shared<FakeDocumentModel>()) {
    document->sections[0].text = u"Agreement\r";
    test::FakeFormField field;
    field.name = u"T1";
    field.text = u"100";
    document->sections[0].form_fields = {field};
  }

  // A control sealed over `scope_utf8` in the current document.
  com::ComPtr<control::SealControl> Sealed(const char* scope_utf8, int lock_file) {
    // Builds the entity a finished sealing would hold, then takes the digest over the bound scope
    // while the fake word processor serves the document; the EXPECTs fail the test if no digest is
    // stored.
    auto seal = com::MakeObject<control::SealControl>();
    entity::SealEntity e;
    e.SealImageName = "1173103689.DAT";
    e.SealImage = "IMAGE";
    e.UserName = "Li";
    // Scopes are '|'-terminated lists such as "All|" or a field name, kept in the ANSI code page
    // like the rest of the entity text.
    e.BindScope = text::Utf8ToAnsi(scope_utf8);
    e.m_bLockFile = lock_file;
    e.SealRecord = "record";
    e.SealTime = 1173103689;
    e.PrevSealTime = 1173103689;
    seal->SetEntity(e);
    EXPECT_TRUE(word::TakeSealingDigest(*seal));
    EXPECT_FALSE(seal->Entity().DocDigest.empty());
    seal->SyncEntity(false);
    return seal;
  }

  // fail starts at -1 so a VerifyMe that never writes it cannot pass as 0; the HRESULT is S_OK
  // even when the seal fails.
  LONG Verify(control::SealControl& seal) {
    LONG fail = -1;
    EXPECT_EQ(seal.VerifyMe(&fail), S_OK);
    return fail;
  }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  std::shared_ptr<FakeDocumentModel> document;
};

TEST_F(VerificationTest, AChangedBodyInvalidatesOnceWithTwoHistoryEntries) {
  RunningFakeWord word(document);
  auto seal = Sealed("All|", 0);
  EXPECT_EQ(Verify(*seal), 0) << "nothing changed yet";
  EXPECT_EQ(seal->Entity().SealHistory, "");

  // One added character in the body is enough to change the digest of an "All|" seal.
  document->sections[0].text = u"Agreement!\r";
  test_.clock().Set(1173200000);
  EXPECT_EQ(Verify(*seal), 1);
  const entity::SealEntity& e = seal->Entity();
  EXPECT_EQ(e.Invalid, 1);
  // Exactly two '|'-terminated entries: the invalidation entry, whose text begins right after the
  // first " - " that follows its time, and a later entry that carries the original record.
  ASSERT_EQ(CountEntries(e.SealHistory), 2);
  const std::string history = text::AnsiToUtf8(e.SealHistory);
  const std::size_t invalidation = history.find("绑定的区域被修改，签章失效record|");
  const std::size_t original = history.find("record|", invalidation + 1);
  EXPECT_EQ(invalidation, history.find(" - ") + 3) << history;
  EXPECT_NE(original, std::string::npos) << history;
  EXPECT_EQ(e.PrevSealTime, e.SealTime);
  // The persisted text says the same.
  entity::SealEntity reread;
  // Reparsing the persisted text shows Invalid and the history were written there too, not only to
  // the in-memory entity.
  ASSERT_TRUE(entity::ParseEntityText(reread, text::WideToAnsi(seal->EntityText())));
  EXPECT_EQ(reread.Invalid, 1);
  EXPECT_EQ(reread.SealHistory, e.SealHistory);
  EXPECT_TRUE(seal->IsModified());

  const std::u16string text_after = seal->EntityText();
  // A second VerifyMe returns 0 and leaves the text unchanged, so invalidation happens once and
  // never adds a third entry.
  EXPECT_EQ(Verify(*seal), 0) << "an invalid seal stays as it is";
  EXPECT_EQ(seal->EntityText(), text_after);
}

TEST_F(VerificationTest, WhatCountsAsAChangeDependsOnScopeAndLock) {
  struct Case {
    const char* what;
    const char* scope;
    int lock_file;
    std::function<void(FakeDocumentModel&)> change;
    LONG expected;
  };
  // Three kinds of change, each touching only one part of the model: the body, the field text or
  // the first header.
  auto body = [](FakeDocumentModel& d) { d.sections[0].text = u"Changed\r"; };
  auto field = [](FakeDocumentModel& d) { d.sections[0].form_fields[0].text = u"999"; };
  auto header = [](FakeDocumentModel& d) { d.sections[0].headers[0] = u"New head\r"; };
  // An "All|" scope catches a body change but not a header change, and a section-and-header scope
  // catches the header. A field scope ignores the body but catches the field. With lock_file set
  // to 1, a change that would fail passes.
  for (const Case& c :
       {Case{"body, whole file", "All|", 0, body, 1}, Case{"body, locked file", "All|", 1, body, 0},
        Case{"header, whole file", "All|", 0, header, 0},
        Case{"header, section and header", "文件节 1|页眉 |", 0, header, 1},
        Case{"body, field scope", "T1|", 0, body, 0},
        Case{"field, field scope", "T1|", 0, field, 1},
        Case{"field, field scope, locked", "T1|", 1, field, 0}}) {
    // Each case starts from a fresh model with the fixture's content, so one case's change never
    // reaches the next seal.
    document = std::make_shared<FakeDocumentModel>();
    document->sections[0].text = u"Agreement\r";
    test::FakeFormField form_field;
    form_field.name = u"T1";
    form_field.text = u"100";
    document->sections[0].form_fields = {form_field};
    RunningFakeWord word(document);
    auto seal = Sealed(c.scope, c.lock_file);
    c.change(*document);
    EXPECT_EQ(Verify(*seal), c.expected) << c.what;
    EXPECT_EQ(seal->Entity().Invalid, c.expected) << c.what;
    // expected doubles as the Invalid value: an invalidated seal gains two history entries, and a
    // valid one gains none.
    EXPECT_EQ(CountEntries(seal->Entity().SealHistory), c.expected ? 2 : 0) << c.what;
  }
}

TEST_F(VerificationTest, AControlWithoutSealImagesIsNotChecked) {
  RunningFakeWord word(document);
  // The default entity has no seal image; its stale DocDigest would mismatch, yet VerifyMe returns
  // 0 and writes nothing, so unsealed controls are skipped.
  auto seal = com::MakeObject<control::SealControl>();
  entity::SealEntity unsealed;
  unsealed.m_bLockFile = 0;
  unsealed.DocDigest = "stale";
  seal->SetEntity(unsealed);
  EXPECT_EQ(Verify(*seal), 0);
  EXPECT_EQ(seal->Entity().Invalid, 0);
  EXPECT_EQ(seal->Entity().SealHistory, "");
}

TEST_F(VerificationTest, VerifyingALockedDocumentLocksItAgain) {
  RunningFakeWord word(document);
  auto seal = Sealed("All|", 1);
  // Locking applies protection kind 2; the fake reports version "11.0".
  word::LockDocument(*seal);
  EXPECT_EQ(document->protection, 2);
  EXPECT_EQ(seal->WordVersion(), "11.0");
  // VerifyMe unprotects exactly once to read the document, then restores the same protection with
  // the password from crypto::ProtectionPassword.
  const int unprotects = document->unprotect_calls;
  EXPECT_EQ(Verify(*seal), 0);
  EXPECT_EQ(document->unprotect_calls, unprotects + 1);
  EXPECT_EQ(document->protection, 2);
  EXPECT_EQ(document->password, text::AnsiToWide(crypto::ProtectionPassword()));
}

TEST_F(VerificationTest, WithoutTheWordProcessorOnlyTheSealIsHashed) {
  com::ComPtr<control::SealControl> seal;
  {
    RunningFakeWord word(document);
    seal = Sealed("All|", 0);
  }
  EXPECT_EQ(Verify(*seal), 1) << "the stored digest covered the document";
}

TEST_F(VerificationTest, TheSealingDigestSettlesTheReplacedSeal) {
  RunningFakeWord word(document);
  auto seal = Sealed("All|", 0);
  // With the resealing flag set, the digest marks the entity Resealed, adds one history entry and
  // clears the flag, so the flag affects a single digest.
  seal->SetFlag(&control::ControlFlags::resealing, true);
  ASSERT_TRUE(word::TakeSealingDigest(*seal));
  EXPECT_EQ(seal->Entity().Resealed, 1);
  EXPECT_EQ(CountEntries(seal->Entity().SealHistory), 1);
  EXPECT_FALSE(seal->Flags().resealing);

  // A protected document sealed again ends with the forms-only lock.
  document->protection = 1;
  document->password = text::AnsiToWide(crypto::ProtectionPassword());
  ASSERT_TRUE(word::TakeSealingDigest(*seal));
  EXPECT_EQ(seal->Entity().Resealed, 0);
  EXPECT_EQ(document->protection, 2);
}

TEST_F(VerificationTest, GatheringTheListsNoticesOurOwnLock) {
  // With two sections, the list names each section, then header and footer entries; controls lists
  // the form field names.
  document->sections.resize(2);
  RunningFakeWord word(document);
  auto seal = com::MakeObject<control::SealControl>();
  word::DocumentLists lists = word::GatherDocumentLists(*seal);
  EXPECT_EQ(text::AnsiToUtf8(lists.sections), "文件节 1|文件节 2|页眉 |页脚 |");
  EXPECT_EQ(lists.controls, "T1|");
  EXPECT_FALSE(seal->Flags().document_already_locked);

  // Protection kind 2 with our password makes gathering set document_already_locked and leaves the
  // protection as it was.
  document->protection = 2;
  document->password = text::AnsiToWide(crypto::ProtectionPassword());
  word::GatherDocumentLists(*seal);
  EXPECT_TRUE(seal->Flags().document_already_locked);
  EXPECT_EQ(document->protection, 2);
}

} // namespace
} // namespace veq

namespace veq {
namespace {

// The invalidation entry carries the seal server's time when there is one.
TEST_F(VerificationTest, TheInvalidationTakesTheServerTime) {
  // The TimeStampURL value under HKLM points VerifyMe at the fake server's time path.
  test::FakeSealServer server;
  server.SetTimeText("2010-01-02 03:04:05");
  ASSERT_EQ(platform::WriteStringValue(HKEY_LOCAL_MACHINE,
                                       text::Utf8ToAnsi("SOFTWARE\\Norvale科技发展有限公司"),
                                       "TimeStampURL", server.url() + "time"),
            ERROR_SUCCESS);
  RunningFakeWord word(document);
  auto seal = Sealed("All|", 0);
  document->sections[0].text = u"Agreement!\r";
  EXPECT_EQ(Verify(*seal), 1);
  // rfind at position 0 is a starts-with test: the history must open with the server's time in the
  // entity's date format, then " - " and the invalidation text, rather than with the local clock.
  EXPECT_EQ(text::AnsiToUtf8(seal->Entity().SealHistory)
                .rfind("2010年01月02日 03时04分05秒 - 绑定的区域被修改，签章失效", 0),
            0u)
      << text::AnsiToUtf8(seal->Entity().SealHistory);
}

} // namespace
} // namespace veq
