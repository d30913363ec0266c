// The seal statement's canonical form: the exact bytes another program recomputes, the one
// spelling the reader accepts, and which parts a comparison names.
#include "platform/cryptoapi/signed_statement.h"
#include "src/word/seal_statement.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using word::DigestRecord;
using word::SealStatement;

// Gives the raw digest that both the statement and the expected strings are built from.
std::string Hash(const std::string& text) {
  return platform::Sha256Of(text);
}

// These values exercise escaping: non-ASCII bytes and a blank in the organization, a percent sign
// and a hyphen in the reason, and a bar in the bind scope, which the writer leaves unescaped.
entity::SealEntity Seal() {
  entity::SealEntity seal;
  seal.UserName = "Alice";
  seal.UserOrg = "\xc5\xb5 Org"; // GBK bytes and a blank
  seal.SealReason = "100%-sure";
  seal.BindScope = "All|";
  seal.SealTime = 1700000000;
  seal.SealImage = "IMAGE";
  seal.CertData = "CERT";
  return seal;
}

// Part names contain blanks, which the writer escapes as %20; the parts keep this order in the
// output.
DigestRecord Record() {
  DigestRecord record;
  record.text_hash = Hash("text");
  record.parts = {{"section 1", Hash("one")},
                  {"section 2", Hash("two")},
                  {"form field Buyer", Hash("buyer")},
                  {"seal data", Hash("seal")}};
  return record;
}

TEST(SealStatementTest, CanonicalBytes) {
  const std::string text = word::WriteSealStatement(word::MakeSealStatement(Seal(), Record()));
  // Fixed order: version, text digest, data fields as hex hashes of their content, signer fields,
  // scope, time, parts, end. An unset field is written as a bare hyphen, while the hyphen inside
  // the reason becomes %2D.
  const std::string expected = "VEQ-SEAL-STATEMENT 1\n"
                               "digest-text " +
                               platform::HexOf(Hash("text")) +
                               "\n"
                               "data SealImage " +
                               platform::HexOf(Hash("IMAGE")) +
                               "\n"
                               "data SignImage -\n"
                               "data CertData " +
                               platform::HexOf(Hash("CERT")) +
                               "\n"
                               "data Watermark1 -\n"
                               "data Watermark2 -\n"
                               "data Watermark3 -\n"
                               "data SignData -\n"
                               "signer SealServer -\n"
                               "signer UserIdent -\n"
                               "signer UserOrg %C5%B5%20Org\n"
                               "signer UserDept -\n"
                               "signer UserName Alice\n"
                               "signer UserTitle -\n"
                               "signer SealReason 100%25%2Dsure\n"
                               "signer SealPlace -\n"
                               "bind-scope All|\n"
                               "seal-time 1700000000\n"
                               "part " +
                               platform::HexOf(Hash("one")) +
                               " section%201\n"
                               "part " +
                               platform::HexOf(Hash("two")) +
                               " section%202\n"
                               "part " +
                               platform::HexOf(Hash("buyer")) +
                               " form%20field%20Buyer\n"
                               "part " +
                               platform::HexOf(Hash("seal")) +
                               " seal%20data\n"
                               "end\n";
  EXPECT_EQ(text, expected);
  // Reading the text back and writing it again must reproduce the very same bytes.
  const std::optional<SealStatement> read = word::ReadSealStatement(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(word::WriteSealStatement(*read), text);
  // Signer fields keep their written order, so index 2 is UserOrg, and reading turns its escapes
  // back into the raw bytes.
  EXPECT_EQ(read->signer[2].second, "\xc5\xb5 Org");
}

// Only the spelling the writer makes is read: anything else is no statement, so two
// different byte strings never stand for one statement.
TEST(SealStatementTest, OtherSpellingsAreRefused) {
  const std::string good = word::WriteSealStatement(word::MakeSealStatement(Seal(), Record()));
  // Replaces the first match of from; the expectation reports an anchor missing from the good
  // text, so a case cannot pass by testing unchanged text.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Each case changes one detail of a valid statement; "no end" drops the four bytes of the last
  // line, and "no final line feed" drops only the last byte.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another version", replaced("STATEMENT 1", "STATEMENT 2")},
      {"lower-case escape", replaced("%C5%B5", "%c5%b5")},
      {"escaped plain byte", replaced("UserName Alice", "UserName %41lice")},
      {"raw blank", replaced("%C5%B5%20Org", "%C5%B5 Org")},
      {"upper-case hash",
       replaced(platform::HexOf(Hash("IMAGE")), "E" + platform::HexOf(Hash("IMAGE")).substr(1))},
      {"short hash", replaced(platform::HexOf(Hash("CERT")), "abcd")},
      {"fields out of order",
       replaced("signer UserIdent -\nsigner UserOrg", "signer UserOrg -\nsigner UserIdent")},
      {"time with a sign", replaced("seal-time 1700000000", "seal-time +1700000000")},
      {"no end", good.substr(0, good.size() - 4)},
      {"no final line feed", good.substr(0, good.size() - 1)},
      {"trailing line", good + "part x y\n"},
      {"carriage returns", replaced("end\n", "end\r\n")},
      {"empty", ""},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(word::ReadSealStatement(c.text)) << c.what;
}

TEST(SealStatementTest, ChangedPartsNameWhatDiffers) {
  const SealStatement signed_statement = word::MakeSealStatement(Seal(), Record());
  auto with = [&](auto change) {
    SealStatement now = signed_statement;
    change(now);
    return word::ChangedParts(signed_statement, now);
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(word::ChangedParts(signed_statement, signed_statement), Names{});
  // parts[1] is section 2, so only that name is reported.
  EXPECT_EQ(with([](SealStatement& s) { s.parts[1].hash = Hash("edited"); }), Names{"section 2"});
  // A removed part and an added part are both named, the removed one first.
  EXPECT_EQ(with([](SealStatement& s) {
              s.parts.erase(s.parts.begin() + 2);
              s.parts.push_back({"form field Seller", Hash("seller")});
            }),
            (Names{"form field Buyer", "form field Seller"}));
  // signer[4] is UserName; a signer change and a time change are both reported under the seal data
  // part's name.
  EXPECT_EQ(with([](SealStatement& s) { s.signer[4].second = "Mallory"; }), Names{"seal data"});
  EXPECT_EQ(with([](SealStatement& s) { s.seal_time += 1; }), Names{"seal data"});
  // Only the digest text's hash differs (a part outside every named one): nothing to name.
  EXPECT_EQ(with([](SealStatement& s) { s.digest_text_hash = Hash("other"); }), Names{});
}

// In these cases the header with index 1 is named without an index, footer 3 keeps its number, and
// the form field is named by the name given, with zeros for the numbers.
TEST(SealStatementTest, PartNames) {
  EXPECT_EQ(word::PartName(word::PartKind::kSection, 2), "section 2");
  EXPECT_EQ(word::PartName(word::PartKind::kHeader, 1, 1), "header of section 1");
  EXPECT_EQ(word::PartName(word::PartKind::kFooter, 1, 3), "footer 3 of section 1");
  EXPECT_EQ(word::PartName(word::PartKind::kFormField, 0, 0, "Buyer"), "form field Buyer");
}

} // namespace
} // namespace veq
