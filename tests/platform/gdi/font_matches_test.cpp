// The font choices kept from one process to the next: found again only under the same font
// setup and while the chosen file is unchanged.
#include "platform/gdi/font_matches.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace veq::test {
namespace {

// Binary mode and truncation make the file hold exactly `text`. The tests call this again with
// longer text to change the font file's contents and size after a choice was kept.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FontMatchesTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, so `platform_` must stay declared before `kept_`
  // and `font_`, whose paths come from it. The font file is written here so that each remembered
  // choice points at a file that exists.
  FontMatchesTest() : kept_(platform_.path("font-matches")), font_(platform_.path("face.ttf")) {
    WriteText(font_, "a face");
  }

  // The fields are file, index and weight; the checks at the start of the first test read back
  // index 2 and weight 200.
  platform::FontMatch Match() const { return {font_, 2, 200}; }

  TestPlatform platform_;
  const std::string kept_;
  const std::string font_;
};

TEST_F(FontMatchesTest, FoundByTheNextProcessUnderTheSameSetupOnly) {
  // Each `FontMatches` here is a temporary. Only a later, separate instance reading `kept_` stands
  // in for the next process, so whatever `Remember` stores must reach the file. The second
  // `Remember` adds to the first rather than replacing it, since both keys are found below.
  platform::FontMatches(kept_, "setup 1").Remember("bold:宋体", Match());
  platform::FontMatches(kept_, "setup 1").Remember("regular:", {font_, 0, 80});

  platform::FontMatches same(kept_, "setup 1");
  const auto bold = same.Find("bold:宋体");
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(bold->file, font_);
  EXPECT_EQ(bold->index, 2);
  EXPECT_EQ(bold->weight, 200);
  ASSERT_TRUE(same.Find("regular:").has_value());
  EXPECT_EQ(same.Find("regular:")->weight, 80);
  // Keys are matched whole: "regular:" was kept, but "regular:宋体" never was.
  EXPECT_FALSE(same.Find("regular:宋体").has_value());

  // Another setup forgets every choice, and what it remembers replaces them.
  platform::FontMatches other(kept_, "setup 2");
  EXPECT_FALSE(other.Find("bold:宋体").has_value());
  other.Remember("regular:", Match());
  // "setup 1" had kept "regular:" itself, yet once "setup 2" has written, a reader under "setup 1"
  // finds nothing.
  EXPECT_FALSE(platform::FontMatches(kept_, "setup 1").Find("regular:").has_value());
  EXPECT_TRUE(platform::FontMatches(kept_, "setup 2").Find("regular:").has_value());
}

TEST_F(FontMatchesTest, AChangedOrMissingFontFileIsChosenAgain) {
  platform::FontMatches(kept_, "setup").Remember("regular:", Match());
  // The new text is longer, so both the size and the contents of the chosen file differ from when
  // the choice was kept.
  WriteText(font_, "another face, longer");
  EXPECT_FALSE(platform::FontMatches(kept_, "setup").Find("regular:").has_value());

  platform::FontMatches(kept_, "setup").Remember("regular:", Match());
  // Remembering again first proves the entry comes back for an unchanged file; then deleting the
  // file must hide it.
  std::remove(font_.c_str());
  EXPECT_FALSE(platform::FontMatches(kept_, "setup").Find("regular:").has_value());
}

TEST_F(FontMatchesTest, WhatCannotBeKeptIsNotKept) {
  // A name that would break the file's lines, and a folder that does not exist.
  platform::FontMatches(kept_, "setup").Remember("regular:a\tb", Match());
  // `Remember` must drop the entry quietly, without failing, so the later `Find` comes back empty.
  EXPECT_FALSE(platform::FontMatches(kept_, "setup").Find("regular:a\tb").has_value());
  const std::string nowhere = platform_.path("missing/font-matches");
  // The "missing" folder is never created, so nothing can be written and nothing is found.
  platform::FontMatches(nowhere, "setup").Remember("regular:", Match());
  EXPECT_FALSE(platform::FontMatches(nowhere, "setup").Find("regular:").has_value());
  // No file at all: nothing kept, nothing to find.
  EXPECT_FALSE(platform::FontMatches("", "setup").Find("regular:").has_value());
}

TEST_F(FontMatchesTest, TheSetupChangesWithFontconfigsConfiguration) {
  // `FONTCONFIG_FILE` is process-wide, so it is copied now and restored at the end to keep it from
  // leaking into later tests. `saved` holds a copy because a later `setenv` may invalidate the
  // pointer `getenv` returned.
  const char* previous = std::getenv("FONTCONFIG_FILE");
  const std::string saved = previous ? previous : "";
  const std::string config = platform_.path("fonts.conf");
  WriteText(config, "<fontconfig/>");
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  const std::string first = platform::FontSetupStamp();
  // The same configuration file with the same contents must give the same stamp on every call.
  EXPECT_EQ(platform::FontSetupStamp(), first);
  WriteText(config, "<fontconfig><dir>/elsewhere</dir></fontconfig>");
  const std::string edited = platform::FontSetupStamp();
  EXPECT_NE(edited, first);
  // other.conf is never written, so this checks that merely naming a different file changes the
  // stamp.
  setenv("FONTCONFIG_FILE", platform_.path("other.conf").c_str(), 1);
  EXPECT_NE(platform::FontSetupStamp(), edited);
  // This restores the variable exactly as it was, including leaving it unset if it was unset
  // before.
  if (previous)
    setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else
    unsetenv("FONTCONFIG_FILE");
}

} // namespace
} // namespace veq::test
