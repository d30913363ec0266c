// The seal information dialog: the view it builds from a seal and the controls a person sees.
#include "platform/text/text.h"
#include "platform/ui/scripted_driver.h"
#include "src/dialogs/seal_info_dialog.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::dialogs {
namespace {

using SD = platform::ScriptedDriver;

// Turns a UTF-8 literal into the ANSI text that the seal entity and the view hold.
std::string A(const char* utf8) {
  return text::Utf8ToAnsi(utf8);
}

// Turns each line back to UTF-8, keeping order and count, so views compare against UTF-8 literals.
std::vector<std::string> Utf8(const std::vector<std::string>& ansi) {
  std::vector<std::string> lines;
  for (const std::string& line : ansi)
    lines.push_back(text::AnsiToUtf8(line));
  return lines;
}

// The test clock's instant, 2007-03-05 22:08:09 in the test time zone.
constexpr std::int32_t kSealTime = 1173103689;
// kSealTime as the view is expected to print it under the test clock; every current block starts
// with it.
constexpr const char* kTimeText = "2007年03月05日 22时08分09秒";

// Source 1, every text field set, binding All|; each test changes only the fields it needs from
// here.
entity::SealEntity SampleSeal() {
  entity::SealEntity seal;
  seal.m_lSealFunction = 1;
  seal.UserOrg = A("甲单位");
  seal.UserDept = A("办公室");
  seal.UserName = A("张三");
  seal.UserTitle = A("主任");
  seal.SealReason = A("同意");
  seal.SealPlace = A("中国 南京");
  seal.SealTime = kSealTime;
  seal.BindScope = "All|";
  return seal;
}

// The record block of the current sealing, top first, for SampleSeal with these last lines.
std::vector<std::string> Block(const std::string& status, const std::string& source,
                               const std::string& binding) {
  return {std::string(kTimeText) + " - " + status + "。",
          "      签章人单位 : 甲单位",
          "      签章人部门 : 办公室",
          "      签章人姓名 : 张三",
          "      签章人职务 : 主任",
          "      签章  说明 : 同意",
          "      签章  地点 : 中国 南京",
          "      签章  来源 : " + source,
          binding};
}

class SealInfoTest : public ::testing::Test {
protected:
  test::TestPlatform test;
};

TEST_F(SealInfoTest, AResealedSealListsItsSealingThenItsBindingThenItsHistory) {
  entity::SealEntity seal = SampleSeal();
  // Pieces end with |; the section 0 piece is left out of both the bound items and the record
  // line, as the expected values show.
  seal.BindScope = A("文件节 0|文件节 1|页眉 |");
  seal.Resealed = 1;
  seal.SealHistory = A("2007年03月01日 09时30分00秒 - 原始签章|      签章人姓名 : 李四|");
  // The three flags as these tests use them: a seal is present, the resealed flag, and a flag that
  // drops the time and the current block.
  SealInfoView view = BuildSealInfoView(seal, true, true, false);
  // The resealed flag gives the reseal status; the binding line runs the items together without a
  // separator, and the history lines follow the block.
  std::vector<std::string> expected =
      Block("重签", "电子钥匙", "      签章  绑定 : 文件章节－文件节 1页眉 ");
  expected.push_back("2007年03月01日 09时30分00秒 - 原始签章");
  expected.push_back("      签章人姓名 : 李四");
  EXPECT_EQ(Utf8(view.record_lines), expected);
  EXPECT_EQ(text::AnsiToUtf8(view.binding_kind), "绑定文件章节");
  EXPECT_EQ(Utf8(view.bound_items), (std::vector<std::string>{"文件节 1", "页眉 "}));
  EXPECT_EQ(text::AnsiToUtf8(view.time), kTimeText);
  EXPECT_EQ(text::AnsiToUtf8(view.source), "电子钥匙");
  EXPECT_EQ(text::AnsiToUtf8(view.name), "张三");
}

TEST_F(SealInfoTest, TheBindingTextDecidesTheKindTheListAndTheRecordLine) {
  struct Case {
    const char* scope;
    const char* kind;
    std::vector<std::string> items;
    const char* line;
  };
  // Worked cases: an empty scope is no binding, All| is the whole file, pieces named like the
  // sheet's section list make a section binding, and other names make a text control binding, with
  // the NoField piece dropped from both list and line.
  const Case cases[] = {
      {"", "没有绑定任何区域", {}, ""},
      {"All|", "绑定整个文件", {}, "      签章  绑定 : 整个文件"},
      {"页脚 |文件节 2|",
       "绑定文件章节",
       {"页脚 ", "文件节 2"},
       "      签章  绑定 : 文件章节－页脚 文件节 2"},
      {"文件节 0|", "绑定文件章节", {}, "      签章  绑定 : 文件章节－"},
      {"合同编号|NoField3|签约日期|",
       "绑定文本控件",
       {"合同编号", "签约日期"},
       "      签章  绑定 : 文本控件－合同编号签约日期"},
  };
  // Each case starts from a fresh SampleSeal, so only the scope differs.
  for (const Case& c : cases) {
    entity::SealEntity seal = SampleSeal();
    seal.BindScope = A(c.scope);
    SealInfoView view = BuildSealInfoView(seal, true, false, false);
    EXPECT_EQ(text::AnsiToUtf8(view.binding_kind), c.kind) << c.scope;
    EXPECT_EQ(Utf8(view.bound_items), c.items) << c.scope;
    // A first seal without history: the block alone, ending with the binding line.
    EXPECT_EQ(Utf8(view.record_lines), Block("原始签章", "电子钥匙", c.line)) << c.scope;
  }
}

TEST_F(SealInfoTest, TheStatusFollowsTheResealedFlagThenTheHistory) {
  struct Case {
    bool resealed;
    const char* history;
    const char* status;
  };
  // The flag alone gives the reseal status; with it clear, an empty history gives the original
  // status and any history gives the third one.
  const Case cases[] = {
      {false, "", "原始签章"},
      {false, "h|", "签章失效后重签"},
      {true, "h|", "重签"},
      {true, "", "重签"},
  };
  for (const Case& c : cases) {
    entity::SealEntity seal = SampleSeal();
    seal.SealHistory = A(c.history);
    SealInfoView view = BuildSealInfoView(seal, true, c.resealed, false);
    ASSERT_FALSE(view.record_lines.empty());
    EXPECT_EQ(text::AnsiToUtf8(view.record_lines[0]),
              std::string(kTimeText) + " - " + c.status + "。");
  }
}

TEST_F(SealInfoTest, WithoutATimeOnlyTheHistoryIsListedAndWithoutASealNothing) {
  entity::SealEntity seal = SampleSeal();
  seal.SealHistory = A("甲|乙");
  // The third flag drops the time and the current block, leaving the history split on |; a last
  // piece without a trailing | is still listed.
  SealInfoView no_time = BuildSealInfoView(seal, true, false, true);
  EXPECT_EQ(Utf8(no_time.record_lines), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(no_time.time, "");
  // The fields outside the record list are still filled from the seal.
  EXPECT_EQ(text::AnsiToUtf8(no_time.organisation), "甲单位");
  EXPECT_EQ(text::AnsiToUtf8(no_time.binding_kind), "绑定整个文件");

  // A zero SealTime has the same effect as the flag.
  seal.SealTime = 0;
  EXPECT_EQ(Utf8(BuildSealInfoView(seal, true, false, false).record_lines),
            (std::vector<std::string>{"甲", "乙"}));

  // With no seal the fields and lists stay empty, yet the binding kind still reads the no-binding
  // text.
  SealInfoView none = BuildSealInfoView(seal, false, false, false);
  EXPECT_TRUE(none.record_lines.empty());
  EXPECT_TRUE(none.bound_items.empty());
  EXPECT_EQ(none.organisation, "");
  EXPECT_EQ(none.source, "");
  EXPECT_EQ(text::AnsiToUtf8(none.binding_kind), "没有绑定任何区域");
}

TEST_F(SealInfoTest, TheSourceIndexNamesTheSource) {
  const char* names[] = {"服务器", "电子钥匙", "本机"};
  for (int source = 0; source < 3; ++source) {
    entity::SealEntity seal = SampleSeal();
    seal.m_lSealFunction = source;
    SealInfoView view = BuildSealInfoView(seal, true, false, false);
    EXPECT_EQ(text::AnsiToUtf8(view.source), names[source]);
    // at throws instead of reading past a short list, failing only this case.
    EXPECT_EQ(text::AnsiToUtf8(view.record_lines.at(7)),
              std::string("      签章  来源 : ") + names[source]);
  }
}

TEST_F(SealInfoTest, TheDialogShowsTheViewReadOnlyUntilOk) {
  std::vector<platform::DialogRequest> seen;
  // The local driver keeps a reference to the test's vector, so the requests remain readable after
  // the driver has been moved into the platform.
  class Watching : public SD {
  public:
    explicit Watching(std::vector<platform::DialogRequest>& seen) : seen_(seen) {}
    std::vector<platform::DialogAction>
    AnswerDialog(const platform::DialogRequest& request) override {
      seen_.push_back(request);
      return SD::AnswerDialog(request);
    }
    std::vector<platform::DialogRequest>& seen_;
  };
  auto driver = std::make_unique<Watching>(seen);
  Watching* script = driver.get();
  test.platform().driver = std::move(driver);
  script->ExpectDialog(213, {SD::Press(IDOK)});
  entity::SealEntity seal = SampleSeal();
  seal.BindScope = A("合同编号|");
  RunSealInfoDialog(nullptr, seal, true, false, false);
  EXPECT_TRUE(script->AllAnswered());
  ASSERT_EQ(seen.size(), 1u);
  const platform::DialogRequest& request = seen[0];
  EXPECT_EQ(request.caption, "签章信息");
  // Unlike the throwing lookup in other files, a missing id records a failure and returns a shared
  // empty control, so the remaining checks still run.
  auto control = [&](int id) -> const platform::DialogControl& {
    for (const platform::DialogControl& c : request.controls)
      if (c.id == id)
        return c;
    ADD_FAILURE() << "no control " << id;
    static platform::DialogControl none;
    return none;
  };
  const std::pair<int, const char*> fields[] = {
      {1539, "甲单位"}, {1540, "办公室"},    {1509, "张三"},    {1511, "主任"},
      {1526, "同意"},   {1528, "中国 南京"}, {1531, kTimeText}, {1533, "电子钥匙"},
  };
  // Each value field must be a read-only edit holding the view's text.
  for (const auto& [id, value] : fields) {
    EXPECT_EQ(control(id).text, value) << id;
    EXPECT_EQ(control(id).kind, "read-only edit") << id;
  }
  EXPECT_EQ(control(1516).text, "绑定文本控件");
  EXPECT_EQ(control(1537).items, (std::vector<std::string>{"合同编号"}));
  // The list control holds the record lines exactly as BuildSealInfoView makes them.
  EXPECT_EQ(control(1523).items,
            Block("原始签章", "电子钥匙", "      签章  绑定 : 文本控件－合同编号"));
  EXPECT_EQ(control(IDOK).kind, "bitmap button");
  EXPECT_EQ(control(IDOK).text, "确定");
}

} // namespace
} // namespace veq::dialogs
