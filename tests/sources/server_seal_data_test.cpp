// The server source's seal data text: what the management client hands over, read back into
// seals, and the texts that are refused whole.
#include "src/sources/server_seal_data.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::sources {
namespace {

// Each field is followed by the separator, the last one included, as GetSealData writes it.
std::string Text(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields)
    text += field + "\r\n--END--\r\n";
  return text;
}

// Gives nine fields per seal in the order the parser reads them; the fifth and sixth are empty.
std::vector<std::string> Seal(const std::string& name) {
  return {name, "IMG-" + name, "INK-" + name, "W1", "", "", "CERT", "SIGN", "extra"};
}

TEST(ServerSealDataTest, ReadsTimeAndEverySealInOrder) {
  // The marker, time and seal count come first, and the two seals then add 2 × 9 = 18 fields.
  std::vector<std::string> fields = {kServerSealDataMarker, "1700000000", "2"};
  for (const char* name : {"first", "second"})
    for (const std::string& field : Seal(name))
      fields.push_back(field);
  const auto data = ParseServerSealData(Text(fields));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->time, 1700000000);
  ASSERT_EQ(data->seals.size(), 2u);
  EXPECT_EQ(data->seals[1].name, "second");
  EXPECT_EQ(data->seals[1].seal_image, "IMG-second");
  EXPECT_EQ(data->seals[1].signature, "INK-second");
  EXPECT_EQ(data->seals[1].watermark1, "W1");
  EXPECT_EQ(data->seals[1].certificate, "CERT");
  EXPECT_EQ(data->seals[1].sign_data, "SIGN");
  EXPECT_EQ(data->seals[1].extra, "extra");
}

TEST(ServerSealDataTest, TextsThatDoNotAddUpAreRefused) {
  std::vector<std::string> one = {kServerSealDataMarker, "0", "1"};
  for (const std::string& field : Seal("only"))
    one.push_back(field);
  EXPECT_TRUE(ParseServerSealData(Text(one)));

  std::vector<std::string> wrong_marker = one;
  // A marker other than kServerSealDataMarker refuses the whole text.
  wrong_marker[0] = "VEQESealEntityBeging - Kelvadorin -2004";
  std::vector<std::string> count_too_high = one;
  // Each of these refuses the whole text, and so does empty input: a count promising more seals
  // than the fields hold, a negative count, one missing field, and a last separator cut short.
  count_too_high[2] = "2";
  std::vector<std::string> negative = one;
  negative[2] = "-1";
  std::vector<std::string> short_by_one(one.begin(), one.end() - 1);
  for (const std::string& text :
       {std::string(), Text(wrong_marker), Text(count_too_high), Text(negative), Text(short_by_one),
        Text(one).substr(0, Text(one).size() - 2)}) {
    EXPECT_FALSE(ParseServerSealData(text)) << text.substr(0, 60);
  }
}

} // namespace
} // namespace veq::sources
