/*
 * Tests how seal records and history entries are built as GBK text, compared after conversion to
 * UTF-8. A record lists six signer fields under labels. A source line follows, chosen by
 * m_lSealFunction, then a binding line derived from the bind scope. A history entry consists of a
 * local time at UTC+8, or a no-time text for negative times, then a label chosen from the entity's
 * history and validity, then the record and a bar. The last tests run StampSealTime,
 * SettleReplacedSeal, PrependPreviousSealEntry and PrependInvalidationEntry in sequence through a
 * seal's life and check the history, flags and GetSealState after each step.
 */
#include "src/entity/seal_record.h"
#include "src/entity/seal_state.h"
#include "tests/entity/entity_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::entity {
namespace {

using SealRecordTest = EntityTest;

// 2007-03-05 14:08:09 UTC, shown in UTC+8.
constexpr std::int64_t kTime = 1173103689;
// kTime formatted with the fixture's eight-hour offset; history entries begin with this exact
// text.
constexpr const char* kTimeText = "2007年03月05日 22时08分09秒";

// Fills, in order, organisation, department, name, title, reason and place, as the entity test
// below maps them.
SealRecordInput SignerInput(std::int32_t seal_function, std::string bind_scope) {
  auto gbk = [](const char* utf8) { return text::Utf8ToAnsi(utf8); };
  return SealRecordInput{gbk("南京公司"), gbk("开发部"), gbk("张三"),   gbk("经理"),
                         gbk("同意"),     gbk("南京"),   seal_function, std::move(bind_scope)};
}

// Each line starts with the bar that separates record lines.
constexpr const char* kSignerLines =
    "。|      签章人单位 : 南京公司|      签章人部门 : 开发部|      签章人姓名 : 张三"
    "|      签章人职务 : 经理|      签章  说明 : 同意|      签章  地点 : 南京";

// Functions 0 to 2 give a source line and 3 gives none, while -1 with an empty scope gives neither
// line. An empty scope adds no binding line, and scopes starting "All" bind the whole file. Items
// otherwise split on GBK-aware bars, with a last item kept even without its bar. Empty items,
// "NoField" and the exact placeholder section are dropped, and the rest are joined by commas. The
// first item alone picks between the section binding and the text-control binding.
TEST_F(SealRecordTest, RecordNamesSourceAndBinding) {
  struct Case {
    std::int32_t seal_function;
    const char* scope; // UTF-8
    const char* tail;  // UTF-8, what follows the signer lines
  };
  const std::vector<Case> cases = {
      {0, "All|", "|      签章  来源 : 服务器|      签章  绑定 : 整个文件"},
      {1, "All|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 整个文件"},
      {2, "All|", "|      签章  来源 : 本机|      签章  绑定 : 整个文件"},
      {3, "All|", "|      签章  绑定 : 整个文件"},
      {-1, "", ""},
      {1, "", "|      签章  来源 : 电子钥匙"},
      {1, "文件节 1|文件节 2|",
       "|      签章  来源 : 电子钥匙|      签章  绑定 : 文件章节－文件节 1,文件节 2"},
      {1, "页眉 1|页脚 1|",
       "|      签章  来源 : 电子钥匙|      签章  绑定 : 文件章节－页眉 1,页脚 1"},
      {1, "页脚 3|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文件章节－页脚 3"},
      {1, "文件节 0|文件节 3|",
       "|      签章  来源 : 电子钥匙|      签章  绑定 : 文件章节－文件节 3"},
      {1, "T1|T2|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－T1,T2"},
      {1, "T1|NoField|T2|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－T1,T2"},
      {1, "NoField|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－"},
      {1, "T1", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－T1"},
      {1, "T1||签名框|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－T1,签名框"},
      // Only the exact placeholder is dropped; a section number starting with 0 is an item.
      {1, "文件节 01|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文件章节－文件节 01"},
      // The kind is chosen by the first item alone.
      {1, "T1|文件节 2|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－T1,文件节 2"},
      // "倈" is 0x82 0x7C in GBK: its second byte is no item break.
      {1, "倈|T2|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 文本控件－倈,T2"},
      {1, "Allx|", "|      签章  来源 : 电子钥匙|      签章  绑定 : 整个文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + " / source " + std::to_string(c.seal_function));
    const std::string record = BuildSealRecord(SignerInput(c.seal_function, Gbk(c.scope)));
    EXPECT_EQ(text::AnsiToUtf8(record), std::string(kSignerLines) + c.tail);
  }
}

// The record of an entity uses BindScope; SealedScope is given a different value to show that it
// is not read.
TEST_F(SealRecordTest, RecordOfAnEntityUsesItsSignerSourceAndScope) {
  SealEntity entity;
  SealRecordInput input = SignerInput(2, Gbk("T1|"));
  entity.UserOrg = input.organisation;
  entity.UserDept = input.department;
  entity.UserName = input.name;
  entity.UserTitle = input.title;
  entity.SealReason = input.reason;
  entity.SealPlace = input.place;
  entity.m_lSealFunction = 2;
  entity.BindScope = input.bind_scope;
  entity.SealedScope = Gbk("不是这个|");
  EXPECT_EQ(BuildSealRecord(entity), BuildSealRecord(input));
}

// An all-default input gets the same source line as function 1 and no binding line.
TEST_F(SealRecordTest, EmptySignerFieldsLeaveTheirLabels) {
  EXPECT_EQ(text::AnsiToUtf8(BuildSealRecord(SealRecordInput{})),
            "。|      签章人单位 : |      签章人部门 : |      签章人姓名 : "
            "|      签章人职务 : |      签章  说明 : |      签章  地点 : "
            "|      签章  来源 : 电子钥匙");
}

// An entry places the time text, " - ", the label and the record in front of the old history, then
// a bar. Time -1 gives the no-time text, and time 0 shows as midnight plus eight hours.
TEST_F(SealRecordTest, HistoryEntryGoesInFront) {
  struct Case {
    const char* name;
    const char* old_history; // UTF-8
    std::int64_t time;
    const char* expected; // UTF-8
  };
  const std::vector<Case> cases = {
      {"empty old history leaves a trailing bar", "", kTime,
       "2007年03月05日 22时08分09秒 - 原始签章。|记录|"},
      {"older entries follow the bar", "旧条目|", kTime,
       "2007年03月05日 22时08分09秒 - 原始签章。|记录|旧条目|"},
      {"a negative time is no time", "", -1, "没有时间记录! - 原始签章。|记录|"},
      {"time 0 is a real time", "", 0, "1970年01月01日 08时00分00秒 - 原始签章。|记录|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::AnsiToUtf8(
                  PrependHistoryEntry(Gbk(c.old_history), c.time, Gbk("原始签章"), Gbk("。|记录"))),
              c.expected);
  }
}

// An empty history always gives the original label, whatever Invalid holds. With a history
// present, Invalid 0 gives the resealed label and Invalid 1 the label for a reseal after
// invalidation.
TEST_F(SealRecordTest, PreviousSealEntryLabelFollowsHistoryAndValidity) {
  struct Case {
    const char* history; // UTF-8
    std::int32_t invalid;
    const char* label; // UTF-8
  };
  const std::vector<Case> cases = {
      {"", 0, "原始签章"},
      {"", 1, "原始签章"},
      {"旧|", 0, "重签"},
      {"旧|", 1, "签章失效后重签"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " invalid " + std::to_string(c.invalid));
    SealEntity entity;
    entity.SealHistory = Gbk(c.history);
    entity.Invalid = c.invalid;
    entity.SealRecord = Gbk("。|记录");
    entity.PrevSealTime = static_cast<std::int32_t>(kTime);
    // The entry is dated from PrevSealTime (kTime), and afterwards PrevSealTime takes SealTime
    // (kTime + 60).
    entity.SealTime = static_cast<std::int32_t>(kTime + 60);

    PrependPreviousSealEntry(entity);

    EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory),
              std::string(kTimeText) + " - " + c.label + "。|记录|" + c.history);
    EXPECT_EQ(entity.PrevSealTime, kTime + 60);
    EXPECT_EQ(entity.SealTime, kTime + 60);
    EXPECT_EQ(entity.Invalid, c.invalid);
  }
}

// The default entity has an empty record and a PrevSealTime of -1, so the entry is only the
// no-time text, a label and a bar.
TEST_F(SealRecordTest, PreviousSealEntryOfASealWithoutTime) {
  SealEntity entity;
  entity.SealTime = static_cast<std::int32_t>(kTime);
  PrependPreviousSealEntry(entity); // PrevSealTime still -1
  EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory), "没有时间记录! - 原始签章|");
  EXPECT_EQ(entity.PrevSealTime, kTime);
}

// Verification writes the seal as it was first, then the invalidation in front of it.
TEST_F(SealRecordTest, InvalidationPutsTwoEntriesNewestFirst) {
  SealEntity entity;
  entity.SealRecord = Gbk("。|记录");
  entity.SealTime = static_cast<std::int32_t>(kTime);
  entity.PrevSealTime = static_cast<std::int32_t>(kTime);

  PrependPreviousSealEntry(entity);
  // The invalidation entry uses the given time, here one hour after kTime, and repeats the
  // entity's record.
  PrependInvalidationEntry(entity, kTime + 3600);

  EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory),
            "2007年03月05日 23时08分09秒 - 绑定的区域被修改，签章失效。|记录|"
            "2007年03月05日 22时08分09秒 - 原始签章。|记录|");
}

// StampSealTime sets SealTime to now and moves the old SealTime into PrevSealTime, or now when the
// old value was -1; the 12345 shows that PrevSealTime is always overwritten.
TEST_F(SealRecordTest, StampSealTimeKeepsTheReplacedTime) {
  struct Case {
    std::int32_t seal_time_before;
    std::int32_t prev_after;
  };
  const std::int32_t now = static_cast<std::int32_t>(kTime);
  const std::vector<Case> cases = {
      {-1, now}, // never sealed: the new time stands for both
      {0, 0},    // zero is a time, not "none"
      {now - 60, now - 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seal_time_before);
    SealEntity entity;
    entity.SealTime = c.seal_time_before;
    entity.PrevSealTime = 12345;
    StampSealTime(entity, now);
    EXPECT_EQ(entity.SealTime, now);
    EXPECT_EQ(entity.PrevSealTime, c.prev_after);
  }
}

// A seal's life: first sealing, re-sealing while valid, invalidation by verification,
// re-sealing the invalid seal. Each step checks the history, the flags and the state.
TEST_F(SealRecordTest, SealingAndVerificationBuildTheHistory) {
  const std::int32_t t = static_cast<std::int32_t>(kTime);
  SealEntity entity;

  entity.SealRecord = Gbk("。|记录");
  // A first sealing settled with false adds no history and leaves Resealed at 0.
  StampSealTime(entity, t);
  SettleReplacedSeal(entity, false);
  EXPECT_EQ(entity.SealHistory, "");
  EXPECT_EQ(entity.Resealed, 0);
  EXPECT_EQ(GetSealState(entity), SealState::Original);

  // Resealing a valid seal adds an entry dated t with the original label, because the history was
  // empty. It also sets Resealed to 1.
  StampSealTime(entity, t + 60);
  SettleReplacedSeal(entity, true);
  EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory), "2007年03月05日 22时08分09秒 - 原始签章。|记录|");
  EXPECT_EQ(entity.Resealed, 1);
  EXPECT_EQ(entity.PrevSealTime, t + 60);
  EXPECT_EQ(GetSealState(entity), SealState::Resealed);

  // Verification first adds the resealed entry dated t + 60 and then the invalidation at t + 120.
  // The test sets Invalid itself.
  PrependPreviousSealEntry(entity);
  PrependInvalidationEntry(entity, t + 120);
  entity.Invalid = 1;
  const std::string invalid_history =
      "2007年03月05日 22时10分09秒 - 绑定的区域被修改，签章失效。|记录|"
      "2007年03月05日 22时09分09秒 - 重签。|记录|"
      "2007年03月05日 22时08分09秒 - 原始签章。|记录|";
  EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory), invalid_history);
  EXPECT_EQ(GetSealState(entity), SealState::Invalid);

  // InvalidSpare is set so the settle step can be seen clearing it. Stamping at t + 180 moves the
  // old SealTime, t + 60, into PrevSealTime.
  entity.InvalidSpare = 1;
  StampSealTime(entity, t + 180);
  // Settling an invalid seal adds no entry and clears Resealed, Invalid and InvalidSpare. The
  // remaining history alone then gives ResealedAfterInvalid.
  SettleReplacedSeal(entity, true);
  EXPECT_EQ(text::AnsiToUtf8(entity.SealHistory), invalid_history); // nothing valid was lost
  EXPECT_EQ(entity.Resealed, 0);
  EXPECT_EQ(entity.Invalid, 0);
  EXPECT_EQ(entity.InvalidSpare, 0);
  EXPECT_EQ(entity.PrevSealTime, t + 60);
  EXPECT_EQ(GetSealState(entity), SealState::ResealedAfterInvalid);
}

} // namespace
} // namespace veq::entity
