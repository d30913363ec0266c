/*
 * Tests the text form of a seal entity: a begin marker, then each of the 45 fields in table order,
 * each followed by a separator, then an end marker. The writer is checked byte for byte against
 * text assembled here, and the reader field by field against exactly what it must change. The
 * reader's rules are pinned down as follows. A wrong begin marker rejects the text and changes
 * nothing. Fields that are missing or lack a trailing separator keep their members, extra fields
 * are ignored, and numbers are read like atoi. The template reader and SyncEntity are held to the
 * same rules.
 */
#include "src/entity/entity_text.h"
#include "tests/entity/entity_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace veq::entity {
namespace {

// Written out here rather than taken from the header, so a changed constant shows up.
constexpr const char* kSeparator = "\r\n--END--\r\n";
// Markers are compared exactly: a blank after the begin marker is enough to reject the text (see
// ParseRules).
constexpr const char* kBegin = "VEQESealEntityBeging - Kelvadorin -2004";
constexpr const char* kEnd = "VEQESealEntityEnd - Kelvadorin -2004 \r\n";

// Begin marker, the given field values each followed by the separator, end marker.
std::string EntityTextOf(const std::vector<std::string>& fields) {
  std::string text = std::string(kBegin) + kSeparator;
  for (const std::string& field : fields)
    text += field + kSeparator;
  return text + kEnd;
}

// The 45 field values of the entity as the text form writes them.
std::vector<std::string> FieldValues(const SealEntity& entity) {
  std::vector<std::string> values;
  for (const EntityField& field : kEntityFields)
    values.push_back(field.IsNumber() ? std::to_string(entity.*field.number) : entity.*field.text);
  return values;
}

using EntityTextTest = EntityTest;

// The 12 indexes listed are the only number fields. Every other entry must point to a text member
// instead.
TEST_F(EntityTextTest, FieldTableListsEveryMemberOnceInOrder) {
  const std::set<int> number_fields = {1, 2, 3, 4, 5, 6, 9, 10, 11, 20, 21, 30};
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kEntityFields.size(); ++i) {
    const EntityField& field = kEntityFields[i];
    SCOPED_TRACE(field.name);
    EXPECT_EQ(field.index, static_cast<int>(i) + 1);
    EXPECT_EQ(&FieldAt(field.index), &field);
    EXPECT_NE(field.number == nullptr, field.text == nullptr);
    EXPECT_EQ(field.IsNumber(), number_fields.count(field.index) == 1);
    EXPECT_TRUE(names.insert(field.name).second);
    // Only entries of the same kind are compared, each with every earlier one, so no two entries
    // can share a member.
    for (std::size_t j = 0; j < i; ++j) {
      if (field.IsNumber())
        EXPECT_TRUE(kEntityFields[j].number != field.number);
      else
        EXPECT_TRUE(kEntityFields[j].text != field.text);
    }
  }
  EXPECT_EQ(FieldAt(7).name, "BindScope");
  EXPECT_EQ(FieldAt(30).name, "SealTime");
  EXPECT_EQ(FieldAt(45).name, "SourceExtra");
}

// In the defaults, field 7 (BindScope) holds "All|" and field 30 (SealTime) holds -1, the no-time
// value; most other numbers are 0 or 1.
TEST_F(EntityTextTest, DefaultEntityWritesTheNewControlText) {
  std::vector<std::string> fields = {"1", "0", "1", "1", "0", "1", "All|", "", "0", "0", "0"};
  fields.insert(fields.end(), 8, ""); // 12 to 19
  fields.insert(fields.end(), {"0", "0"});
  fields.insert(fields.end(), 8, ""); // 22 to 29
  fields.push_back("-1");
  fields.insert(fields.end(), 15, ""); // 31 to 45
  ASSERT_EQ(fields.size(), 45u);

  const std::string text = WriteEntityText(SealEntity{});
  EXPECT_EQ(text, EntityTextOf(fields));

  // Each search restarts one byte past the previous match, so every separator is counted once.
  std::size_t separators = 0;
  for (std::size_t at = text.find(kSeparator); at != std::string::npos;
       at = text.find(kSeparator, at + 1))
    ++separators;
  EXPECT_EQ(separators, 46u);

  // The read starts from populated values, so every number field must actually be overwritten to
  // match the default entity.
  SealEntity read_back = PopulatedEntity();
  ClearTextFields(read_back, 1, 45); // empty fields keep members, so start from empty texts
  ASSERT_TRUE(ParseEntityText(read_back, text));
  EXPECT_EQ(read_back, SealEntity{});
}

TEST_F(EntityTextTest, PopulatedEntityRoundTrips) {
  // Salts 1 and 2 make every field of read_back differ from original, so any field the reader
  // skipped would show.
  const SealEntity original = PopulatedEntity(1);
  const std::string text = WriteEntityText(original);
  EXPECT_EQ(text, EntityTextOf(FieldValues(original)));

  SealEntity read_back = PopulatedEntity(2);
  ASSERT_TRUE(ParseEntityText(read_back, text));
  EXPECT_EQ(read_back, original);
  // Reading field 30 also sets PrevSealTime to the SealTime it read.
  EXPECT_EQ(read_back.PrevSealTime, original.SealTime);
}

// The int32 limits survive the decimal write and the atoi-style read, and the flag value 0x3FF
// comes back with no bits lost.
TEST_F(EntityTextTest, NegativeAndExtremeNumbersRoundTrip) {
  SealEntity original;
  original.SealTime = -2147483647 - 1;
  original.PrintNum = 2147483647;
  original.m_lEntityShow = 0x3FF;
  SealEntity read_back;
  ASSERT_TRUE(ParseEntityText(read_back, WriteEntityText(original)));
  EXPECT_EQ(read_back.SealTime, original.SealTime);
  EXPECT_EQ(read_back.PrintNum, original.PrintNum);
  EXPECT_EQ(read_back.m_lEntityShow, 0x3FF);
}

// The text is built when the case runs. `result` is the expected return value of ParseEntityText.
struct ParseCase {
  const char* name;
  std::function<std::string()> text;
  bool result;
  // Applied to the entity as it was before the read: what the read must have changed.
  std::function<void(SealEntity&)> changes;
};

TEST_F(EntityTextTest, ParseRules) {
  // `before` is the starting entity and `other` supplies the field values in the texts, so each
  // field shows whether it was read or kept.
  const SealEntity before = PopulatedEntity(1);
  const SealEntity other = PopulatedEntity(2);
  // Indexes are written as n - 1 so they match the 1-based field numbers.
  auto fields_with = [&](std::function<void(std::vector<std::string>&)> edit) {
    std::vector<std::string> fields = FieldValues(other);
    edit(fields);
    return fields;
  };

  // Field 3, m_lEntityShow, becomes 0 whenever a non-empty text is accepted and does not supply a
  // value for it. This holds even when no field is read. An empty text is accepted and changes
  // nothing at all, and a rejected text changes nothing either.
  const std::vector<ParseCase> cases = {
      {"empty text changes nothing", [] { return std::string(); }, true, [](SealEntity&) {}},
      {"empty display flags read as 0 while an empty name keeps the member",
       [&] {
         return EntityTextOf(fields_with([](auto& f) {
           f[3 - 1] = "";
           f[26 - 1] = "";
         }));
       },
       true,
       [&](SealEntity& e) {
         // `e` starts as `before`: the read replaces everything with `other`, except that field 3
         // becomes 0 and the empty field 26 keeps UserName.
         std::string name = e.UserName;
         e = other;
         e.m_lEntityShow = 0;
         e.UserName = name;
       }},
      {"begin marker and one separator only", [] { return std::string(kBegin) + kSeparator; }, true,
       [](SealEntity& e) { e.m_lEntityShow = 0; }},
      {"wrong begin marker",
       [&] { return "X" + EntityTextOf(FieldValues(other)).substr(std::string(kBegin).size()); },
       false, [](SealEntity&) {}},
      {"begin marker with a trailing blank is wrong",
       [&] { return std::string(kBegin) + " " + kSeparator + "7" + kSeparator; }, false,
       [](SealEntity&) {}},
      {"separator at the very start ends the read",
       [&] { return kSeparator + EntityTextOf(FieldValues(other)); }, true,
       [](SealEntity& e) { e.m_lEntityShow = 0; }},
      {"text without any separator reads no field", [] { return std::string("garbage"); }, true,
       [](SealEntity& e) { e.m_lEntityShow = 0; }},
      {"fewer fields set only those present",
       [] {
         // The text holds only fields 1 to 4, so every other member keeps its value.
         return std::string(kBegin) + kSeparator + "2" + kSeparator + "3" + kSeparator + "4" +
                kSeparator + "5" + kSeparator;
       },
       true,
       [](SealEntity& e) {
         e.m_lSealFunction = 2;
         e.m_lOption = 3;
         e.m_lEntityShow = 4;
         e.ViewNoClient = 5;
       }},
      {"a last field without its separator is not read",
       [] { return std::string(kBegin) + kSeparator + "2" + kSeparator + "3"; }, true,
       [](SealEntity& e) {
         // Field 2 has no trailing separator, so m_lOption keeps its value while field 3, never
         // read, still becomes 0.
         e.m_lSealFunction = 2;
         e.m_lEntityShow = 0;
       }},
      {"fields beyond the 45th and anything after the end marker are ignored",
       [&] {
         // The two extra fields go just before the end marker, in positions 46 and 47.
         std::string text = EntityTextOf(FieldValues(other));
         text.insert(text.size() - std::string(kEnd).size(),
                     std::string("extra46") + kSeparator + "extra47" + kSeparator);
         return text + "junk" + kSeparator + "more junk";
       },
       true, [&](SealEntity& e) { e = other; }},
      {"numbers are read the way atoi reads them",
       [&] {
         // Reading works like atoi. Leading blanks are skipped and a sign is accepted. Digits stop
         // at the first non-digit, so " 12abc" gives 12, and "abc" gives 0.
         return EntityTextOf(fields_with([](auto& f) {
           f[1 - 1] = " 12abc";
           f[2 - 1] = "abc";
           f[20 - 1] = "-5";
           f[21 - 1] = "+7";
           f[30 - 1] = "  1173103689 ";
         }));
       },
       true,
       [&](SealEntity& e) {
         e = other;
         e.m_lSealFunction = 12;
         e.m_lOption = 0;
         e.PrintNum = -5;
         e.PrintCurNum = 7;
         e.SealTime = 1173103689;
         e.PrevSealTime = 1173103689;
       }},
      {"an empty time keeps both times",
       [&] { return EntityTextOf(fields_with([](auto& f) { f[30 - 1] = ""; })); }, true,
       [&](SealEntity& e) {
         // An empty field 30 keeps SealTime and also the PrevSealTime of 99 set in the loop.
         std::int32_t time = e.SealTime;
         std::int32_t previous = e.PrevSealTime;
         e = other;
         e.SealTime = time;
         e.PrevSealTime = previous;
       }},
      {"text fields are taken byte for byte",
       [&] {
         // A partial separator and GBK bars inside a text field are kept, and a lone blank is not
         // trimmed.
         return EntityTextOf(fields_with([&](auto& f) {
           f[12 - 1] = Gbk("一|二|") + "\r\n--END-";
           f[24 - 1] = " ";
         }));
       },
       true,
       [&](SealEntity& e) {
         e = other;
         e.SealHistory = Gbk("一|二|") + "\r\n--END-";
         e.UserOrg = " ";
       }},
  };

  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    SealEntity entity = before;
    // PopulatedEntity(1) sets numbers of the form 2000 + index, so a value of 99 can only remain
    // if the read left PrevSealTime alone.
    entity.PrevSealTime = 99; // shows whether a read touched it
    SealEntity expected = entity;
    c.changes(expected);
    EXPECT_EQ(ParseEntityText(entity, c.text()), c.result);
    EXPECT_EQ(entity, expected);
  }
}

// The template reader takes the template's values except for fields 8 to 17 and SealTime (field
// 30), which keep the target's values; PrevSealTime also stays at 77.
TEST_F(EntityTextTest, TemplateReaderKeepsTheDocumentsOwnFields) {
  SealEntity target = PopulatedEntity(1);
  target.PrevSealTime = 77;
  const SealEntity template_entity = PopulatedEntity(2);

  SealEntity expected = template_entity;
  for (int index = 8; index <= 17; ++index) {
    const EntityField& field = FieldAt(index);
    if (field.IsNumber())
      expected.*field.number = target.*field.number;
    else
      expected.*field.text = target.*field.text;
  }
  expected.SealTime = target.SealTime;
  expected.PrevSealTime = 77;

  ASSERT_TRUE(ParseTemplateEntityText(target, WriteEntityText(template_entity)));
  EXPECT_EQ(target, expected);
}

// A wrong begin marker rejects the text without change, an empty text is accepted without change,
// and an empty field 3 still clears m_lEntityShow.
TEST_F(EntityTextTest, TemplateReaderFollowsTheSameRules) {
  const SealEntity before = PopulatedEntity(1);

  SealEntity rejected = before;
  EXPECT_FALSE(ParseTemplateEntityText(rejected, "X" + std::string(kSeparator)));
  EXPECT_EQ(rejected, before);

  SealEntity empty = before;
  EXPECT_TRUE(ParseTemplateEntityText(empty, ""));
  EXPECT_EQ(empty, before);

  std::vector<std::string> fields = FieldValues(PopulatedEntity(2));
  fields[3 - 1] = "";
  SealEntity no_flags = before;
  EXPECT_TRUE(ParseTemplateEntityText(no_flags, EntityTextOf(fields)));
  EXPECT_EQ(no_flags.m_lEntityShow, 0);
}

// SyncEntity(entity, load, text) reads the text into the entity only when load is set and the text
// is non-empty. Otherwise it writes the entity into the text.
TEST_F(EntityTextTest, SyncLoadsOnlyWithLoadSetAndATextPresent) {
  const SealEntity stored = PopulatedEntity(2);
  const std::string stored_text = WriteEntityText(stored);

  {
    SCOPED_TRACE("load with a text reads it and leaves the text alone");
    SealEntity entity;
    std::string text = stored_text;
    EXPECT_TRUE(SyncEntity(entity, true, text));
    EXPECT_EQ(entity, stored);
    EXPECT_EQ(text, stored_text);
  }
  {
    SCOPED_TRACE("load with an empty property writes the members");
    SealEntity entity;
    std::string text;
    EXPECT_TRUE(SyncEntity(entity, true, text));
    EXPECT_EQ(text, WriteEntityText(SealEntity{}));
    EXPECT_EQ(entity, SealEntity{});
  }
  {
    SCOPED_TRACE("store replaces whatever text was there");
    SealEntity entity = stored;
    std::string text = "old text";
    EXPECT_TRUE(SyncEntity(entity, false, text));
    EXPECT_EQ(text, stored_text);
  }
  {
    // A rejected text leaves both the entity and the text as they were.
    SCOPED_TRACE("a rejected text reports false and stays as it was");
    SealEntity entity = stored;
    std::string text = "X" + std::string(kSeparator);
    EXPECT_FALSE(SyncEntity(entity, true, text));
    EXPECT_EQ(entity, stored);
    EXPECT_EQ(text, "X" + std::string(kSeparator));
  }
}

} // namespace
} // namespace veq::entity
