// Print control: PrintMe reads and writes the print fields only for a caller with the access
// code, and the handover gives them to the document companion and leaves the hand-off flag as
// the companion's answers say.
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/entity/entity_text.h"
#include "src/operations/print_control.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;

// The document companion as the handover sees it: records what it is given and fails the calls
// a test asks it to.
class FakeCompanion final : public com::DualObject<FakeCompanion, ISealCompanion> {
public:
  // The dispatch table is empty, so the companion offers no named members. The test reaches it
  // only through its interface methods.
  static const com::DispatchTable<ISealCompanion>& Members() {
    static const com::DispatchTable<ISealCompanion> none{};
    return none;
  }

  // The handover under test is not expected to call these, so they report E_NOTIMPL.
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT AfterSealRemoval(LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT RemoveSealControl() override { return E_NOTIMPL; }
  HRESULT GetSealPlacement(FLOAT*, FLOAT*, FLOAT*, FLOAT*) override { return E_NOTIMPL; }

  // Records the title before returning the scripted result, so a refused title still shows that it
  // was sent.
  HRESULT SetContainerTitle(BSTR title) override {
    titles.emplace_back(com::BstrView(title));
    return title_result;
  }
  // Each BSTR is copied into a std::u16string, so the recorded values do not depend on the caller
  // keeping its strings alive.
  HRESULT RegisterPrintControl(BSTR access_code, BSTR print_ctrl_password, BSTR print_password,
                               LONG print_num, LONG print_cur_num) override {
    registered.push_back({std::u16string(com::BstrView(access_code)),
                          std::u16string(com::BstrView(print_ctrl_password)),
                          std::u16string(com::BstrView(print_password)), print_num, print_cur_num});
    return register_result;
  }

  struct Registration {
    std::u16string code, ctrl_password, print_password;
    LONG num, cur_num;
  };
  HRESULT title_result = S_OK;
  HRESULT register_result = S_OK;
  std::vector<std::u16string> titles;
  std::vector<Registration> registered;
};

class PrintControlTest : public ::testing::Test {
protected:
  // Adds a COM runtime and a window manager only when the test platform does not already provide
  // them.
  PrintControlTest() {
    platform::Platform& p = test_.platform();
    if (!p.com)
      p.com = platform::MakeComRuntime();
    if (!p.windows)
      p.windows = platform::MakeDefaultWindowManager();
  }

  ComPtr<control::SealControl> MakeControl() { return com::MakeObject<control::SealControl>(); }

  // Serves `companion` as the document companion until the test ends.
  void ServeCompanion(const ComPtr<FakeCompanion>& companion) {
    auto factory = com::MakeObject<com::FunctionClassFactory>(
        [companion](REFIID iid, void** out) { return companion->QueryInterface(iid, out); });
    ASSERT_EQ(CoRegisterClassObject(control::CLSID_SealCompanion, factory.Get(),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }

  // Revoking the registration stops a companion from one test leaking into the next.
  ~PrintControlTest() override {
    if (cookie_)
      CoRevokeClassObject(cookie_);
  }

  test::TestPlatform test_;
  com::ScopedComInit com_;
  DWORD cookie_ = 0;
};

// Reading goes through IDispatch with the access code and mode 1. A fresh control returns empty
// strings and zeros, overwriting the 9s. The caller owns and frees the returned BSTRs.
TEST_F(PrintControlTest, PrintMeReadsAndWritesOnlyWithTheAccessCode) {
  auto control = MakeControl();
  ComPtr<IDispatch> dispatch = control.As<IDispatch>();
  const std::u16string code = text::AnsiToWide(crypto::PrintAccessCode());

  BSTR ctrl = nullptr, print = nullptr;
  LONG num = 9, cur = 9;
  ASSERT_EQ(com::DispatchCall(dispatch.Get(), control::DISPID_VEQ_PRINTME,
                              {Variant(code), Variant(1), Variant::ByRef(&ctrl),
                               Variant::ByRef(&print), Variant::ByRef(&num), Variant::ByRef(&cur)}),
            S_OK);
  EXPECT_EQ(com::BstrView(ctrl), u"");
  EXPECT_EQ(com::BstrView(print), u"");
  EXPECT_EQ(num, 0);
  EXPECT_EQ(cur, 0);
  SysFreeString(ctrl);
  SysFreeString(print);

  // Writing uses mode 0 through the direct method. Copy gives caller-owned strings, which are
  // freed after the call.
  Bstr new_ctrl(u"控制"), new_print(u"print");
  BSTR ctrl_in = new_ctrl.Copy(), print_in = new_print.Copy();
  LONG num_in = 5, cur_in = 2;
  ASSERT_EQ(control->PrintMe(Bstr(code).Get(), 0, &ctrl_in, &print_in, &num_in, &cur_in), S_OK);
  SysFreeString(ctrl_in);
  SysFreeString(print_in);
  EXPECT_EQ(control->Entity().PrintCtrlPassword, text::Utf8ToAnsi("控制"));
  EXPECT_EQ(control->Entity().PrintNum, 5);
  EXPECT_EQ(control->Entity().PrintCurNum, 2);
  // A write marks the control modified.
  EXPECT_TRUE(control->IsModified());
  // The entity text carries them as fields 18 to 21.
  entity::SealEntity reread;
  ASSERT_TRUE(entity::ParseEntityText(reread, text::WideToAnsi(control->EntityText())));
  EXPECT_EQ(reread.PrintPassword, "print");
  EXPECT_EQ(reread.PrintNum, 5);

  // Any other first argument changes nothing and returns nothing.
  BSTR untouched = nullptr;
  LONG untouched_num = 42;
  ASSERT_EQ(control->PrintMe(Bstr(u"wrong").Get(), 1, &untouched, nullptr, &untouched_num, nullptr),
            S_OK);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(untouched_num, 42);
  ASSERT_EQ(control->PrintMe(Bstr(u"wrong").Get(), 0, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(control->Entity().PrintNum, 5);
}

// With no companion registered, the handover still sets the hand-off flag, and CatchMe then
// reports 1.
TEST_F(PrintControlTest, HandoverWithoutACompanionStillEndsWithTheFlagSet) {
  auto control = MakeControl();
  operations::HandOverPrintSettings(*control);
  EXPECT_TRUE(control->Flags().hand_off);
  LONG caught = 0;
  control->CatchMe(&caught);
  EXPECT_EQ(caught, 1);
}

// The companion receives one title and one registration. The registration carries the same access
// code as PrintAccessCode, plus the entity's four print values converted to wide text.
TEST_F(PrintControlTest, HandoverGivesTheCompanionTheTitleThenTheSettings) {
  auto companion = com::MakeObject<FakeCompanion>();
  ServeCompanion(companion);
  auto control = MakeControl();
  entity::SealEntity entity;
  entity.PrintCtrlPassword = text::Utf8ToAnsi("控制");
  entity.PrintPassword = "print";
  entity.PrintNum = 5;
  entity.PrintCurNum = 2;
  control->SetEntity(entity);

  operations::HandOverPrintSettings(*control);
  EXPECT_TRUE(control->Flags().hand_off);
  ASSERT_EQ(companion->titles.size(), 1u);
  ASSERT_EQ(companion->registered.size(), 1u);
  const FakeCompanion::Registration& got = companion->registered[0];
  EXPECT_EQ(got.code, text::AnsiToWide(crypto::PrintAccessCode()));
  EXPECT_EQ(got.ctrl_password, u"控制");
  EXPECT_EQ(got.print_password, u"print");
  EXPECT_EQ(got.num, 5);
  EXPECT_EQ(got.cur_num, 2);
}

// A refused title means the settings are never registered, so there are 0 registrations. A refused
// registration is attempted once. Either way the hand-off flag ends cleared.
TEST_F(PrintControlTest, AFailingCompanionClearsTheFlag) {
  struct Case {
    const char* what;
    HRESULT title_result;
    HRESULT register_result;
    std::size_t registrations;
  };
  const Case cases[] = {
      {"the title is refused", E_FAIL, S_OK, 0},
      {"the registration is refused", S_OK, E_ACCESSDENIED, 1},
  };
  for (const Case& c : cases) {
    auto companion = com::MakeObject<FakeCompanion>();
    companion->title_result = c.title_result;
    companion->register_result = c.register_result;
    ServeCompanion(companion);
    auto control = MakeControl();
    operations::HandOverPrintSettings(*control);
    EXPECT_FALSE(control->Flags().hand_off) << c.what;
    EXPECT_EQ(companion->registered.size(), c.registrations) << c.what;
    // Revoking and zeroing the cookie each round lets the next round register a fresh companion.
    // It also stops the destructor revoking the same cookie twice.
    CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }
}

} // namespace
} // namespace veq
