/*
 * Tests the seal state decision and its labels, the content and image predicates, the plain file
 * name check, the snapshot copy in both directions and the clearing of text fields. The state is
 * taken from the first matching condition, in this order: Invalid set, no seal time, Resealed set,
 * history present, otherwise Original.
 */
#include "src/entity/seal_state.h"
#include "src/resources/strings.h"
#include "tests/entity/entity_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::entity {
namespace {

using SealStateTest = EntityTest;

TEST_F(SealStateTest, FirstMatchingConditionDecides) {
  struct Case {
    std::int32_t invalid;
    std::int32_t seal_time;
    std::int32_t resealed;
    const char* history;
    SealState state;
    int label_id;
    const char* label; // UTF-8
  };
  // A SealTime of -1 or 0 counts as not sealed, while 1 counts as sealed. The Invalid and
  // NotSealed states have label id 0 and still have label texts.
  const std::vector<Case> cases = {
      {1, 1173103689, 1, "h|", SealState::Invalid, 0, "签章失效"},
      {1, -1, 0, "", SealState::Invalid, 0, "签章失效"},
      {0, -1, 1, "h|", SealState::NotSealed, 0, "没有签章"},
      {0, 0, 0, "", SealState::NotSealed, 0, "没有签章"},
      {0, 1, 1, "h|", SealState::Resealed, resources::IDS_STATE_RESEALED, "重签"},
      {0, 1173103689, 1, "", SealState::Resealed, resources::IDS_STATE_RESEALED, "重签"},
      {0, 1173103689, 0, "h|", SealState::ResealedAfterInvalid,
       resources::IDS_STATE_RESEALED_AFTER_INVALID, "签章失效后重签"},
      {0, 1173103689, 0, "", SealState::Original, resources::IDS_STATE_ORIGINAL, "原始签章"},
      // Only 1 sets a flag: other values read as 0.
      {2, 1173103689, 0, "", SealState::Original, resources::IDS_STATE_ORIGINAL, "原始签章"},
      {-1, 0, 0, "", SealState::NotSealed, 0, "没有签章"},
      {0, 1173103689, 2, "h|", SealState::ResealedAfterInvalid,
       resources::IDS_STATE_RESEALED_AFTER_INVALID, "签章失效后重签"},
      {0, 1173103689, -1, "", SealState::Original, resources::IDS_STATE_ORIGINAL, "原始签章"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + std::string(" at time ") + std::to_string(c.seal_time));
    SealEntity entity;
    entity.Invalid = c.invalid;
    entity.SealTime = c.seal_time;
    entity.Resealed = c.resealed;
    entity.SealHistory = c.history;
    const SealState state = GetSealState(entity);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(SealStateLabelId(state), c.label_id);
    EXPECT_EQ(text::AnsiToUtf8(SealStateLabel(state)), c.label);
  }
}

TEST_F(SealStateTest, ContentAndImagePredicates) {
  struct Case {
    const char* seal_image;
    const char* sign_image;
    const char* digest;
    bool content;
    bool images;
  };
  // Content means any non-empty seal image, sign image or digest; images means either image.
  const std::vector<Case> cases = {
      {"", "", "", false, false}, {"s", "", "", true, true},   {"", "g", "", true, true},
      {"", "", "d", true, false}, {"s", "g", "d", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seal_image) + "/" + c.sign_image + "/" + c.digest);
    SealEntity entity;
    entity.SealImage = c.seal_image;
    entity.SignImage = c.sign_image;
    entity.DocDigest = c.digest;
    entity.CertData = "c"; // a certificate alone is no seal
    EXPECT_EQ(HasSealContent(entity), c.content);
    EXPECT_EQ(HasSealImages(entity), c.images);
  }
}

// A plain name is non-empty, is neither "." nor "..", and contains no slash, backslash or NUL
// byte.
TEST(SealEntityTest, OnlyPlainFileNamesAreUsed) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"1173103689.DAT", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x.CER", false},
      {"a\\b.CER", false},
      {"/tmp/x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

// Fields 1 to 7 and 12 to 30 travel in a snapshot; fields 8 to 11 and 31 to 45 do not.
bool InSnapshot(int index) {
  return (index >= 1 && index <= 7) || (index >= 12 && index <= 30);
}

// Salts 1 and 2 differ in every field, so each field shows whether it came from the snapshot or
// was kept. PrevSealTime is not part of the snapshot and keeps its 5.
TEST_F(SealStateTest, SnapshotCarriesItsFieldsBothWays) {
  const SealEntity source = PopulatedEntity(1);
  SealEntity target = PopulatedEntity(2);
  target.PrevSealTime = 5;
  const SealEntity target_before = target;

  const SealSnapshot snapshot = TakeSnapshot(source);
  ApplySnapshot(snapshot, target);

  for (const EntityField& field : kEntityFields) {
    SCOPED_TRACE(field.name);
    const SealEntity& expected = InSnapshot(field.index) ? source : target_before;
    if (field.IsNumber())
      EXPECT_EQ(target.*field.number, expected.*field.number);
    else
      EXPECT_EQ(target.*field.text, expected.*field.text);
  }
  EXPECT_EQ(target.PrevSealTime, 5);
  // A snapshot of the target after applying equals the one applied, and a default entity gives a
  // default snapshot.
  EXPECT_EQ(TakeSnapshot(target), snapshot);
  EXPECT_EQ(TakeSnapshot(SealEntity{}), SealSnapshot{});
}

TEST_F(SealStateTest, ClearTextFieldsEmptiesOnlyTextsInRange) {
  const SealEntity before = PopulatedEntity(1);
  SealEntity entity = before;
  // Together the two calls cover fields 22 to 45 with both bounds included, and number fields in
  // that range, such as field 30, keep their values.
  ClearTextFields(entity, 22, 30);
  ClearTextFields(entity, 31, 45);
  for (const EntityField& field : kEntityFields) {
    SCOPED_TRACE(field.name);
    if (field.IsNumber())
      EXPECT_EQ(entity.*field.number, before.*field.number);
    else if (field.index >= 22)
      EXPECT_TRUE((entity.*field.text).empty());
    else
      EXPECT_EQ(entity.*field.text, before.*field.text);
  }
}

} // namespace
} // namespace veq::entity
