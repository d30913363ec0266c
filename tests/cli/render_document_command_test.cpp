// veqseal render DOC: a seal of a document painted as the document shows it, chosen by number
// when the document holds several, without changing the document.
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_platform.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq {
namespace {

// Width and height from a PNG's header; 0 x 0 when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& png) {
  // 24 bytes cover the 8-byte signature plus the IHDR width at offset 16 and height at offset 20.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return {0, 0};
  // Reads four big-endian bytes; for example 00 00 01 78 gives 376.
  auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

class RenderDocumentCommandTest : public ::testing::Test {
protected:
  test::CommandResult Run(const std::vector<std::string>& args) {
    return test::RunVeqseal(test_.home(), args);
  }
  test::TestPlatform test_;
};

// Makes a two-paragraph document with one inline seal and one floating seal at left 20, top 30. It
// renders each seal by number and then checks that the document's bytes are unchanged.
TEST_F(RenderDocumentCommandTest, PaintsTheChosenSealAndLeavesTheDocument) {
  const std::string doc = test_.path("two.docx");
  ASSERT_EQ(Run({"new", doc, "--text", "One", "--text", "Two"}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc}).exit_code, 0);
  const auto second = Run({"insert", doc, "--floating", "--left", "20", "--top", "30"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string before = test::ReadFileBytes(doc);

  for (const char* seal : {"1", "2"}) {
    const std::string out = test_.path(std::string("seal") + seal + ".png");
    const auto rendered = Run({"render", doc, "-o", out, "--seal", seal});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    // Each rendering reports "wrote seal N" with the number chosen.
    EXPECT_NE(rendered.out.find("wrote seal " + std::string(seal)), std::string::npos);
    // The registered default size: 376 pixels at 96 dpi.
    EXPECT_EQ(PngSize(test::ReadFileBytes(out)), std::make_pair(376u, 376u)) << seal;
  }
  EXPECT_EQ(test::ReadFileBytes(doc), before);

  // Each mistake must exit with code 2 and name what is wrong: several seals with no --seal, a
  // seal number past the 2 held, or no -o.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* error;
  } mistakes[] = {
      {"several seals, none chosen", {"render", doc, "-o", test_.path("x.png")}, "--seal N"},
      {"no such seal", {"render", doc, "-o", test_.path("x.png"), "--seal", "3"}, "holds 2"},
      {"no output", {"render", doc, "--seal", "1"}, "-o OUT.png"},
  };
  for (const Case& c : mistakes) {
    const auto result = Run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.what;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.what << ": " << result.err;
  }
  // None of the failing runs leaves any bytes at x.png.
  EXPECT_TRUE(test::ReadFileBytes(test_.path("x.png")).empty());
}

// A seal picture whose text deciphers to something that is no picture is painted around; the
// command says so instead of keeping quiet.
TEST_F(RenderDocumentCommandTest, SaysWhichPicturesItLeavesOut) {
  const std::string doc = test_.path("broken.docx");
  ASSERT_EQ(Run({"new", doc}).exit_code, 0);
  ASSERT_EQ(Run({"insert", doc}).exit_code, 0);
  const std::string out = test_.path("seal.png");
  // With only one seal, --seal may be left out.
  auto rendered = Run({"render", doc, "-o", out});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
  EXPECT_EQ(rendered.err, "") << "a seal without pictures leaves nothing out";

  crypto::CryptoLibrary crypto;
  entity::SealEntity seal;
  seal.UserName = "Alice";
  seal.SealImageName = "1700000000.DAT";
  // Encrypts text that is no picture with the system key. value_or("") turns a failed encryption
  // into an empty string, which the next assertion reports.
  seal.SealImage = crypto.EncryptToText(crypto::SystemKey(), "not a picture").value_or("");
  ASSERT_FALSE(seal.SealImage.empty()) << "the crypto library did not load";
  const std::string entity_path = test_.path("entity.txt");
  // The seal entity is written as text to a file, and "entity --gbk --put" then places it in the
  // document.
  std::ofstream(entity_path, std::ios::binary) << entity::WriteEntityText(seal);
  const auto put = Run({"entity", doc, "--gbk", "--put", entity_path});
  ASSERT_EQ(put.exit_code, 0) << put.err;

  rendered = Run({"render", doc, "-o", out});
  EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
  EXPECT_NE(rendered.err.find("seal 1's SealImage cannot be read as a picture"), std::string::npos)
      << rendered.err;
  // The bad picture is left out, but the seal is still painted at the default 376 by 376 size.
  EXPECT_EQ(PngSize(test::ReadFileBytes(out)), std::make_pair(376u, 376u));
}

} // namespace
} // namespace veq
