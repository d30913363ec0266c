// The sink for the word processor's application events: each event but Startup reaches the
// control's window as its own message, on the window's turn of the message loop.
#include "platform/ui/window_manager.h"
#include "src/word/word_event_sink.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>
#include <vector>

namespace veq::word {
namespace {

TEST(WordEventSinkTest, EachEventButStartupIsPostedAsItsMessage) {
  test::TestPlatform test;
  platform::WindowManager& windows = *test.platform().windows;
  std::vector<UINT> received;
  HWND window =
      windows.CreateWindowEx(0, "Seal", "", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                             [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                               if (message >= control::kWordEventMessageBase)
                                 received.push_back(message);
                               return windows.DefWindowProc(hwnd, message, wParam, lParam);
                             });
  auto sink = com::MakeObject<WordEventSink>(window);

  // DocumentBeforeSave comes with the document and two by-reference flags.
  VARIANT_BOOL save_as_ui = VARIANT_FALSE, cancel = VARIANT_FALSE;
  EXPECT_EQ(com::DispatchCall(sink.Get(), kEventDocumentBeforeSave,
                              {com::Variant(static_cast<IDispatch*>(nullptr)),
                               com::Variant::ByRef(&save_as_ui), com::Variant::ByRef(&cancel)}),
            S_OK);
  EXPECT_TRUE(received.empty()) << "posted, not sent";
  windows.PumpMessages();
  EXPECT_EQ(received, std::vector<UINT>{EventMessage(kEventDocumentBeforeSave)});

  received.clear();
  std::vector<UINT> expected;
  for (DISPID id = kEventStartup; id <= kEventWindowBeforeDoubleClick; ++id) {
    const HRESULT hr = com::DispatchCall(sink.Get(), id);
    if (id == 5) {
      EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND); // the word processor has no event 5
      continue;
    }
    EXPECT_EQ(hr, S_OK) << id;
    if (id != kEventStartup)
      expected.push_back(EventMessage(static_cast<ApplicationEvent>(id)));
  }
  windows.PumpMessages();
  EXPECT_EQ(received, expected);

  DISPID id = 0;
  EXPECT_EQ(com::DispatchIdOf(sink.Get(), u"WindowSelectionChange", &id), S_OK);
  EXPECT_EQ(id, kEventWindowSelectionChange);
  windows.DestroyWindow(window);
}

} // namespace
} // namespace veq::word
