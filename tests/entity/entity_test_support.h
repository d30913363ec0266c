// What the entity tests share: a Platform with the code pages installed and the local time
// zone fixed (UTC+8), and a seal entity with every field set to its own value.
#pragma once

#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/entity/seal_entity.h"

#include <ctime>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace veq::entity {

class EntityTest : public ::testing::Test {
protected:
  EntityTest() {
    if (const char* tz = std::getenv("TZ"))
      previous_tz_ = tz;
    had_tz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "CST-8", 1);
    tzset();
    platform_.text = platform::MakeDefaultText();
  }
  ~EntityTest() override {
    if (had_tz_)
      setenv("TZ", previous_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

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
  platform::Platform platform_;
  platform::ScopedPlatform installed_{&platform_};
  std::string previous_tz_;
  bool had_tz_ = false;
};

} // namespace veq::entity
