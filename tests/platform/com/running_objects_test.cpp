// The running object table: documents registered under file monikers are found by their
// display names, and the running application by its class.
#include "tests/platform/com/com_test_platform.h"
#include "tests/support/empty_dispatch.h"

#include <gtest/gtest.h>

namespace veq::com {
namespace {

// The class registered as the running application in the active-object tests; it also shows up in
// RunningNames as a braced item-moniker name.
constexpr CLSID kApplication = {0x000209FF, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Reports a failed creation with EXPECT_EQ rather than ASSERT_EQ, because gtest's ASSERT macros
// can only be used in functions returning void.
ComPtr<IMoniker> FileMoniker(const char16_t* path) {
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(CreateFileMoniker(path, moniker.Put()), S_OK);
  return moniker;
}

// Lists the display names of every entry in the running object table, in enumeration order, taking
// one moniker at a time until Next stops returning S_OK.
std::vector<std::u16string> RunningNames() {
  ComPtr<IRunningObjectTable> table;
  EXPECT_EQ(GetRunningObjectTable(0, table.Put()), S_OK);
  ComPtr<IEnumMoniker> names;
  EXPECT_EQ(table->EnumRunning(names.Put()), S_OK);
  ComPtr<IBindCtx> context;
  EXPECT_EQ(CreateBindCtx(0, context.Put()), S_OK);
  std::vector<std::u16string> result;
  ComPtr<IMoniker> moniker;
  while (names->Next(1, moniker.Put(), nullptr) == S_OK) {
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(context.Get(), nullptr, &name), S_OK);
    // The name is copied into the result before CoTaskMemFree, because the caller owns and must
    // free the returned text.
    result.emplace_back(name);
    CoTaskMemFree(name);
  }
  return result;
}

class RunningObjectsTest : public ::testing::Test {
protected:
  test::ComTestPlatform platform_;
  // Runs in the member initialiser after platform_ is built, because members initialise in
  // declaration order.
  ComPtr<IRunningObjectTable> table_ = [] {
    ComPtr<IRunningObjectTable> table;
    GetRunningObjectTable(0, table.Put());
    return table;
  }();
};

TEST_F(RunningObjectsTest, RegisteredDocumentsAreListedBoundAndRevoked) {
  auto contract = MakeObject<test::EmptyDispatch>();
  auto letter = MakeObject<test::EmptyDispatch>();
  DWORD contract_cookie = 0, letter_cookie = 0;
  // The first registration passes ROTFLAGS_REGISTRATIONKEEPSALIVE and the second passes 0; both
  // are listed in registration order.
  ASSERT_EQ(table_->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, contract->Identity(),
                             FileMoniker(u"/docs/contract.docx").Get(), &contract_cookie),
            S_OK);
  ASSERT_EQ(table_->Register(0, letter->Identity(), FileMoniker(u"/docs/letter.docx").Get(),
                             &letter_cookie),
            S_OK);
  EXPECT_EQ(RunningNames(),
            (std::vector<std::u16string>{u"/docs/contract.docx", u"/docs/letter.docx"}));
  // 2 is the test's reference plus the table's.
  EXPECT_EQ(contract->ReferenceCount(), 2u) << "the table holds the object";

  // Binding a moniker with the same name finds the registered object.
  ComPtr<IBindCtx> context;
  ASSERT_EQ(CreateBindCtx(0, context.Put()), S_OK);
  ComPtr<IDispatch> bound;
  // A fresh moniker, not the one registered, so the table must match by name.
  ASSERT_EQ(FileMoniker(u"/docs/letter.docx")
                ->BindToObject(context.Get(), nullptr, IID_IDispatch, bound.PutVoid()),
            S_OK);
  EXPECT_EQ(bound.Get(), static_cast<IDispatch*>(letter.Get()));
  bound.Reset();
  // Case differs in both the directory and the file name, and the letter is still found.
  EXPECT_EQ(table_->IsRunning(FileMoniker(u"/DOCS/Letter.docx").Get()), S_OK)
      << "paths compare without regard to case";

  ASSERT_EQ(table_->Revoke(letter_cookie), S_OK);
  // A revoked cookie is no longer valid.
  EXPECT_EQ(table_->Revoke(letter_cookie), E_INVALIDARG);
  // Revoke dropped the table's reference, leaving only the test's.
  EXPECT_EQ(letter->ReferenceCount(), 1u);
  // With a null bind context, binding the revoked name reports MK_E_UNAVAILABLE.
  EXPECT_EQ(FileMoniker(u"/docs/letter.docx")
                ->BindToObject(nullptr, nullptr, IID_IDispatch, bound.PutVoid()),
            MK_E_UNAVAILABLE);
  EXPECT_EQ(RunningNames(), (std::vector<std::u16string>{u"/docs/contract.docx"}));
  EXPECT_EQ(table_->Revoke(contract_cookie), S_OK);
  EXPECT_TRUE(RunningNames().empty());
}

TEST_F(RunningObjectsTest, ASecondRegistrationUnderOneNameIsReported) {
  auto first = MakeObject<test::EmptyDispatch>();
  auto second = MakeObject<test::EmptyDispatch>();
  DWORD a = 0, b = 0;
  EXPECT_EQ(table_->Register(0, first->Identity(), FileMoniker(u"/a.docx").Get(), &a), S_OK);
  // The same name twice: the second Register still succeeds, returns a warning code and gets its
  // own cookie.
  EXPECT_EQ(table_->Register(0, second->Identity(), FileMoniker(u"/a.docx").Get(), &b),
            MK_S_MONIKERALREADYREGISTERED);
  EXPECT_NE(a, b);
  ComPtr<IUnknown> found;
  ASSERT_EQ(table_->GetObject(FileMoniker(u"/a.docx").Get(), found.Put()), S_OK);
  EXPECT_EQ(found.Get(), first->Identity()) << "the first registration wins";
  found.Reset();
  // Both cookies are revoked, the duplicate included, so neither object is left in the table.
  table_->Revoke(a);
  table_->Revoke(b);
}

TEST_F(RunningObjectsTest, EnumeratorsSkipResetAndClone) {
  std::vector<ComPtr<test::EmptyDispatch>> objects;
  std::vector<DWORD> cookies;
  // Each name starts with "!"; name + 1 drops it, and the check below shows the item moniker's
  // display name puts it back.
  for (const char16_t* name : {u"!one", u"!two", u"!three"}) {
    objects.push_back(MakeObject<test::EmptyDispatch>());
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(CreateItemMoniker(u"!", name + 1, moniker.Put()), S_OK);
    EXPECT_EQ(DisplayNameOf(moniker.Get()), name);
    cookies.push_back(0);
    // Registered in the order one, two, three, which is the enumeration order the rest of the test
    // relies on.
    table_->Register(0, objects.back()->Identity(), moniker.Get(), &cookies.back());
  }
  ComPtr<IEnumMoniker> names;
  ASSERT_EQ(table_->EnumRunning(names.Put()), S_OK);
  // names now stands at the second entry, and the clone starts from that same position.
  EXPECT_EQ(names->Skip(1), S_OK);
  ComPtr<IEnumMoniker> copy;
  ASSERT_EQ(names->Clone(copy.Put()), S_OK);
  IMoniker* batch[3] = {};
  ULONG fetched = 0;
  // Asking for 3 from position 1 of 3 yields 2 monikers and S_FALSE.
  EXPECT_EQ(copy->Next(3, batch, &fetched), S_FALSE) << "only two were left";
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(DisplayNameOf(batch[0]), u"!two");
  EXPECT_EQ(DisplayNameOf(batch[1]), u"!three");
  // Next hands out references that the caller must release.
  batch[0]->Release();
  batch[1]->Release();
  // names has not moved since the clone (still at 1), so skipping 5 overruns the end and returns
  // S_FALSE.
  EXPECT_EQ(names->Skip(5), S_FALSE);
  EXPECT_EQ(names->Reset(), S_OK);
  ComPtr<IMoniker> first;
  EXPECT_EQ(names->Next(1, first.Put(), nullptr), S_OK);
  // After Reset the enumerator is back at the start, so the first moniker is "!one".
  EXPECT_EQ(DisplayNameOf(first.Get()), u"!one");
  for (DWORD cookie : cookies)
    table_->Revoke(cookie);
}

TEST_F(RunningObjectsTest, ActiveObjectsAreFoundByClass) {
  ComPtr<IUnknown> found;
  // Before registration the class has no active object.
  EXPECT_EQ(GetActiveObject(kApplication, nullptr, found.Put()), MK_E_UNAVAILABLE);

  auto application = MakeObject<test::EmptyDispatch>();
  DWORD cookie = 0;
  ASSERT_EQ(
      RegisterActiveObject(application->Identity(), kApplication, ACTIVEOBJECT_STRONG, &cookie),
      S_OK);
  ASSERT_EQ(GetActiveObject(kApplication, nullptr, found.Put()), S_OK);
  EXPECT_EQ(found.Get(), application->Identity());
  found.Reset();
  // An active object shows up in the table under an item moniker named "!" followed by the braced
  // class id.
  EXPECT_EQ(RunningNames(),
            (std::vector<std::u16string>{u"!{000209FF-0000-0000-C000-000000000046}"}));

  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  EXPECT_EQ(GetActiveObject(kApplication, nullptr, found.Put()), MK_E_UNAVAILABLE);
  // Revoking dropped the table's reference, leaving only the test's.
  EXPECT_EQ(application->ReferenceCount(), 1u);
}

TEST_F(RunningObjectsTest, ObjectsStillRegisteredAreReleasedWithTheRuntime) {
  auto left_behind = MakeObject<test::EmptyDispatch>();
  DWORD cookie = 0;
  // Registered with flags 0 and never revoked.
  ASSERT_EQ(RegisterActiveObject(left_behind->Identity(), kApplication, 0, &cookie), S_OK);
  // The fixture's own table reference is dropped before the runtime is reset.
  table_.Reset();
  platform_.platform().com.reset();
  // Tearing down the runtime released the still-registered object, leaving only the test's
  // reference.
  EXPECT_EQ(left_behind->ReferenceCount(), 1u);
  // A fresh runtime is installed so the platform has one again for the rest of the fixture's
  // lifetime.
  platform_.platform().com = platform::MakeComRuntime();
}

} // namespace
} // namespace veq::com
