// What the user-interface tests share: a test Platform with the window manager and a
// scripted user, and a window handler that records every message it gets.
#pragma once

#include "platform/ui/scripted_driver.h"
#include "platform/ui/window_manager.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veq::platform {

struct Delivered {
  std::string window; // the name the test gave the window
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class UiTest : public ::testing::Test {
protected:
  WindowManager& wm() { return *test_.platform().windows; }
  ScriptedDriver& driver() { return test_.driver(); }
  FixedClock& clock() { return test_.clock(); }

  // A handler that records under `name` and leaves the rest to DefWindowProc.
  MessageHandler Recorder(std::string name) {
    return [this, name](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      log_.push_back(Delivered{name, message, wParam, lParam});
      return wm().DefWindowProc(hwnd, message, wParam, lParam);
    };
  }

  HWND Create(const std::string& name, DWORD style, RECT rect, HWND parent = nullptr) {
    return wm().CreateWindowEx(0, "TestWindow", name, style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                               Recorder(name));
  }

  // The logged messages of one kind, as "window" names.
  std::vector<std::string> Receivers(UINT message) const {
    std::vector<std::string> names;
    for (const Delivered& delivered : log_)
      if (delivered.message == message)
        names.push_back(delivered.window);
    return names;
  }

  std::vector<Delivered> Messages(UINT message) const {
    std::vector<Delivered> found;
    for (const Delivered& delivered : log_)
      if (delivered.message == message)
        found.push_back(delivered);
    return found;
  }

  test::TestPlatform test_;
  std::vector<Delivered> log_;
};

} // namespace veq::platform
