// What the entity tests share: the test Platform (code pages, local time zone UTC+8) and a seal
// entity with every field set to its own value.
#pragma once

#include "platform/text/text.h"
#include "src/entity/seal_entity.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace veq::entity {

class EntityTest : public ::testing::Test {
protected:
  static std::string Gbk(std::string_view utf8) { return text::Utf8ToAnsi(utf8); }

  // Every field differs from its default and from every other field; texts carry Chinese.
  // `salt` makes a second, different entity.
  static SealEntity PopulatedEntity(int salt = 0) {
    SealEntity entity;
    for (const EntityField& field : kEntityFields) {
      if (field.IsNumber())
        entity.*field.number = 1000 * (salt + 1) + field.index;
      else
        entity.*field.text = Gbk("值") + std::string(field.name) + std::to_string(salt);
    }
    entity.PrevSealTime = entity.SealTime;
    return entity;
  }

private:
  test::TestPlatform platform_;
};

} // namespace veq::entity
