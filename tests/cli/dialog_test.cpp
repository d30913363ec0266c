// veqseal dialog: a dialog opened, answered from a file as far as it goes, and shown as it
// ended or as it stands.
#include "platform/gdi/gdi.h"
#include "tests/support/command_runner.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veq::test {
namespace {

using Json = nlohmann::json;

class DialogCommandTest : public ::testing::Test {
protected:
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a string
  // literal; the folder it makes becomes this test's home.
  DialogCommandTest() {
    char pattern[] = "/tmp/veq-dialog-XXXXXX";
    home_ = mkdtemp(pattern);
  }
  // The whole temporary home is removed with the shell, answer files and pictures included.
  ~DialogCommandTest() override { std::system(("rm -rf '" + home_ + "'").c_str()); }

  // Every call writes to the same answers.json, so each call replaces the script the previous call
  // wrote.
  std::string Answers(const std::string& json) {
    std::string path = home_ + "/answers.json";
    std::ofstream(path) << json;
    return path;
  }
  // Returns the first control with that id, or nullptr. The pointer points into `dialog`, so it is
  // valid only while that Json lives.
  const Json* Control(const Json& dialog, int id) {
    for (const Json& control : dialog["controls"])
      if (control["id"] == id)
        return &control;
    return nullptr;
  }

  std::string home_;
};

// The script types into control 1512 of dialog 209 but presses nothing, so the dialog ends in the
// "open" state.
TEST_F(DialogCommandTest, StopsWhereTheAnswersEndAndListsTheControls) {
  std::string answers = Answers(R"([{"dialog": 209, "actions": [{"text": [1512, "846"]}]}])");
  CommandResult result = RunVeqseal(home_, {"dialog", "209", "--answers", answers, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Json dialog = Json::parse(result.out);
  EXPECT_EQ(dialog["dialog"], 209);
  EXPECT_EQ(dialog["caption"], "输入密码");
  EXPECT_EQ(dialog["state"], "open");
  EXPECT_EQ((*Control(dialog, 1591))["text"], "请您输入密码:");
  // Three characters typed, three asterisks shown.
  EXPECT_EQ((*Control(dialog, 1512))["text"], "***"); // never the password itself
  EXPECT_EQ((*Control(dialog, 1))["enabled"], true);
}

// Picking entry 2 of the list and then pressing control 1 closes the dialog with "ok"; the output
// still shows the list's selection and its three entries.
TEST_F(DialogCommandTest, ADialogThatClosesIsShownAsItClosed) {
  std::string answers =
      Answers(R"([{"dialog": 211, "actions": [{"select": [1501, 2]}, {"press": 1}]}])");
  CommandResult result = RunVeqseal(home_, {"dialog", "211", "--answers", answers, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Json dialog = Json::parse(result.out);
  EXPECT_EQ(dialog["state"], "ok");
  const Json& list = *Control(dialog, 1501);
  EXPECT_EQ(list["selected"], 2);
  EXPECT_EQ(list["items"].size(), 3u);
  EXPECT_EQ(list["kind"], "drop-down list");
}

TEST_F(DialogCommandTest, DrawsTheDialogIntoAPicture) {
  std::string png = home_ + "/209.png";
  // With no answers given, the dialog is drawn as it first stands, and the summary says it was
  // left open.
  CommandResult result = RunVeqseal(home_, {"dialog", "209", "-o", png});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("dialog 209 \"输入密码\": left open"), std::string::npos) << result.out;
  std::string bytes = ReadFileBytes(png);
  platform::Image image;
  ASSERT_TRUE(platform::DecodeImage(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &image, nullptr,
      nullptr));
  // The bounds only require a real dialog-sized picture, not exact dimensions.
  EXPECT_GT(image.width, 250);
  EXPECT_GT(image.height, 100);
}

TEST_F(DialogCommandTest, TheFingerprintCheckHostsTheRegisteredReader) {
  // Registration must come first so that dialog 220 can host the registered reader control.
  ASSERT_EQ(RunVeqseal(home_, {"register"}).exit_code, 0);
  struct Case {
    const char* answers;
    const char* state;
    const char* reader_text;
  };
  // Each script extends the one before it: nothing done, then text typed into 1610, then 1610
  // pressed. The reader's text follows those steps, and only the press closes the dialog with
  // "ok".
  const Case cases[] = {
      {R"([])", "open", "请将手指放在指纹仪上"},
      {R"([{"dialog": 220, "actions": [{"text": [1610, "签章人"]}]}])", "open",
       "已放上手指，请按下"},
      {R"([{"dialog": 220, "actions": [{"text": [1610, "签章人"]}, {"press": 1610}]}])", "ok",
       "已识别：签章人"},
  };
  for (const Case& c : cases) {
    CommandResult result =
        RunVeqseal(home_, {"dialog", "220", "--answers", Answers(c.answers), "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Json dialog = Json::parse(result.out);
    EXPECT_EQ(dialog["caption"], "指纹验证");
    EXPECT_EQ(dialog["state"], c.state) << c.answers;
    EXPECT_EQ((*Control(dialog, 1610))["text"], c.reader_text) << c.answers;
    EXPECT_EQ((*Control(dialog, 1))["visible"], false);
  }
}

TEST_F(DialogCommandTest, TheSealingDialogsShowOurBannersInANewInstallation) {
  // A new home names its installation folder; with no picture of the site's there, ours show.
  for (const auto& [id, banner] : {std::pair{"208", "RWKIMAGE 254"}, {"210", "RWKIMAGE 255"}}) {
    CommandResult result = RunVeqseal(home_, {"dialog", id, "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json dialog = Json::parse(result.out);
    ASSERT_NE(Control(dialog, 1605), nullptr) << id;
    EXPECT_EQ((*Control(dialog, 1605))["text"], banner) << id;
  }
  // Opening a dialog in a new home records its InstallPath as the home's "install" folder.
  CommandResult query = RunVeqseal(
      home_, {"reg", "query", "HKLM\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0",
              "/v", "InstallPath"});
  EXPECT_NE(query.out.find(home_ + "/install"), std::string::npos) << query.out << query.err;
}

TEST_F(DialogCommandTest, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  std::string wrong = Answers(R"([{"dialog": 208, "actions": [{"press": 1}]}])");
  // The cases are an unknown id (the message lists the known ones), an id that is not a number,
  // and a script whose first entry names a different dialog than the one opened.
  const Case cases[] = {
      {{"dialog", "999"},
       "no dialog 999 to open (known: 201, 202, 203, 204, 205, 208, 209, 210, 211, 213, 220)"},
      {{"dialog", "abc"}, "the dialog id must be a number"},
      {{"dialog", "209", "--answers", wrong}, "the script expects dialog 208"},
  };
  for (const Case& c : cases) {
    CommandResult result = RunVeqseal(home_, c.args);
    EXPECT_EQ(result.exit_code, 2) << c.message_part;
    EXPECT_NE(result.err.find(c.message_part), std::string::npos) << result.err;
  }
}

} // namespace
} // namespace veq::test
