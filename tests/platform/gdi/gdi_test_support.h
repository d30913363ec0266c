// What the drawing tests share: a Platform with the drawing facility, and the canvas.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "tests/support/canvas.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::test {

class GdiTest : public ::testing::Test {
protected:
  GdiTest() {
    if (!platform_.platform().gdi)
      platform_.platform().gdi = platform::MakeDefaultGdi();
  }
  platform::Gdi& gdi() { return *platform_.platform().gdi; }

  TestPlatform platform_;
};

} // namespace veq::test
