// Dual interfaces served by one method table: a late-bound call reaches the same vtable method,
// with its arguments read by type, its out values written back and its failures passed on.
#include "tests/platform/com/com_test_platform.h"

#include <gtest/gtest.h>

namespace veq::com {
namespace {

// {5B6E0C41-3E0D-4F7B-9A51-6D2C1B0E7F11}
constexpr IID IID_ICounter = {
    0x5B6E0C41, 0x3E0D, 0x4F7B, {0x9A, 0x51, 0x6D, 0x2C, 0x1B, 0x0E, 0x7F, 0x11}};

// Checks DualObject, which serves the ICounter vtable interface and IDispatch from one table of
// entries bound to ICounter's member functions. A late-bound Invoke converts each VARIANT argument
// to the parameter type of the bound method and calls it. It then writes by-reference values back
// into the caller's variables. A failing HRESULT is passed to the entry's failure handler when one
// is given. Counter records what its methods received, so tests can compare what went in with what
// came back, and the last test reaches the same object through the vtable.
struct ICounter : IDispatch {
  static constexpr const IID& kIid = IID_ICounter;
  using Base = IDispatch;
  virtual HRESULT Add(LONG amount, FLOAT weight) = 0;
  virtual HRESULT Swap(BSTR* text, LONG* number) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;

protected:
  // The protected destructor stops deletion through an interface pointer; lifetime is left to
  // reference counting.
  ~ICounter() = default;
};

HRESULT RaiseCounterError(Invocation& call, HRESULT failure) {
  // Turns the failing HRESULT into a raised error with it as scode, so callers get
  // DISP_E_EXCEPTION plus the texts.
  return call.Raise(u"The counter failed.", failure, u"Counter");
}

class Counter final : public DualObject<Counter, ICounter> {
public:
  static const DispatchTable<ICounter>& Members() {
    static const DispatchTable<ICounter> table{
        DualMethod<&ICounter::Add>(1, u"Add"),
        DualMethod<&ICounter::Swap>(2, u"Swap"),
        DualMethod<&ICounter::Fail>(3, u"Fail", RaiseCounterError),
        DualPropertyGet<&ICounter::get_Name>(4, u"Name"),
        DualPropertyPut<&ICounter::put_Name>(4, u"Name"),
    };
    return table;
  }

  HRESULT Add(LONG amount, FLOAT weight) override {
    total += static_cast<float>(amount) * weight;
    return S_OK;
  }
  HRESULT Swap(BSTR* text, LONG* number) override {
    seen_text = std::u16string(BstrView(*text));
    seen_number = *number;
    // The incoming string is freed before being replaced; the caller owns and frees the new one.
    SysFreeString(*text);
    *text = Bstr(u"out").Detach();
    *number = 42;
    return S_OK;
  }
  HRESULT Fail() override { return E_ACCESSDENIED; }
  HRESULT get_Name(BSTR* out) override {
    *out = Bstr(name).Detach();
    return S_OK;
  }
  HRESULT put_Name(BSTR in) override {
    name = std::u16string(BstrView(in));
    return S_OK;
  }

  float total = 0;
  std::u16string seen_text;
  // -1 marks that Swap has not run; the by-value mismatch test relies on it.
  LONG seen_number = -1;
  std::u16string name = u"first";
};

class DualMethodTest : public ::testing::Test {
protected:
  DualMethodTest() : counter_(MakeObject<Counter>()), dispatch_(counter_.As<IDispatch>()) {}

  test::ComTestPlatform platform_;
  ComPtr<Counter> counter_;
  ComPtr<IDispatch> dispatch_;
};

TEST_F(DualMethodTest, InArgumentsAreReadByTheMethodsTypes) {
  // "3" is read as LONG 3 and 0.5f as the FLOAT weight, so total becomes 3 times 0.5, which is
  // 1.5.
  ASSERT_EQ(DispatchCall(dispatch_.Get(), 1, {Variant(u"3"), Variant(0.5f)}), S_OK);
  EXPECT_FLOAT_EQ(counter_->total, 1.5f);
  // "three" cannot become a LONG, and too few arguments are refused before the call, so total
  // stays at 1.5.
  EXPECT_EQ(DispatchCall(dispatch_.Get(), 1, {Variant(u"three"), Variant(1.0f)}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(DispatchCall(dispatch_.Get(), 1, {Variant(1)}), DISP_E_BADPARAMCOUNT);
  EXPECT_FLOAT_EQ(counter_->total, 1.5f);
}

TEST_F(DualMethodTest, InOutArgumentsGoInAndComeBack) {
  // The test owns this string until Swap frees it and returns "out", which the test frees below.
  BSTR text = Bstr(u"in").Detach();
  LONG number = 7;
  ASSERT_EQ(DispatchCall(dispatch_.Get(), 2, {Variant::ByRef(&text), Variant::ByRef(&number)}),
            S_OK);
  EXPECT_EQ(counter_->seen_text, u"in");
  EXPECT_EQ(counter_->seen_number, 7);
  EXPECT_EQ(BstrView(text), u"out");
  EXPECT_EQ(number, 42);
  SysFreeString(text);

  // An in/out VARIANT takes the value too.
  Variant slot(5);
  BSTR other = nullptr;
  ASSERT_EQ(DispatchCall(dispatch_.Get(), 2, {Variant::ByRef(&other), Variant::ByRef(&slot)}),
            S_OK);
  EXPECT_EQ(counter_->seen_number, 5);
  EXPECT_EQ(slot.vt, VT_I4);
  EXPECT_EQ(slot.lVal, 42);
  SysFreeString(other);
}

TEST_F(DualMethodTest, AnOutArgumentByValueChangesNothing) {
  LONG number = 7;
  // Text passed by value where Swap takes a BSTR reference is refused before the method runs, so
  // neither side changes.
  EXPECT_EQ(DispatchCall(dispatch_.Get(), 2, {Variant(u"in"), Variant::ByRef(&number)}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(counter_->seen_number, -1); // the method never ran
  EXPECT_EQ(number, 7);
}

TEST_F(DualMethodTest, FailuresGoThroughTheFailureHandler) {
  DispatchError error;
  EXPECT_EQ(DispatchCall(dispatch_.Get(), 3, {}, nullptr, &error), DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_ACCESSDENIED);
  EXPECT_EQ(error.description, u"The counter failed.");
  EXPECT_EQ(error.source, u"Counter");
}

TEST_F(DualMethodTest, PropertiesGetAndPutThroughTheirMethods) {
  Variant value;
  ASSERT_EQ(DispatchGet(dispatch_.Get(), 4, &value), S_OK);
  EXPECT_EQ(value.AsWide(), u"first");
  ASSERT_EQ(DispatchPut(dispatch_.Get(), 4, Variant(u"second")), S_OK);
  EXPECT_EQ(counter_->name, u"second");

  DISPID id = 0;
  EXPECT_EQ(DispatchIdOf(dispatch_.Get(), u"name", &id), S_OK);
  EXPECT_EQ(id, 4);
  // The vtable reaches the same object.
  ComPtr<ICounter> counter = dispatch_.As<ICounter>();
  ASSERT_TRUE(counter);
  // The vtable call adds 2 times 1.0 to the untouched total of 0, giving 2.0 on the same object.
  EXPECT_EQ(counter->Add(2, 1.0f), S_OK);
  EXPECT_FLOAT_EQ(counter_->total, 2.0f);
}

} // namespace
} // namespace veq::com
