// Automation objects built from a member table, called through the dispatch helpers the
// way the seal control calls the word processor.
#include "tests/platform/com/com_test_platform.h"

#include <gtest/gtest.h>

namespace veq::com {
namespace {

// A small document-like object: a read-write title, a read-only count, a method with an
// optional argument, a method with out values, and one that raises an error.
class Sample : public DispatchObject<Sample> {
public:
  // Exercises DispatchObject through Sample, whose table rows give a dispatch id, a name, a call
  // kind, the smallest and largest argument counts, and a handler lambda. Invoke finds the row by
  // id and call kind, checks the argument count, and runs the handler, which reads arguments,
  // returns values or raises errors through the Invocation. The tests call through the
  // DispatchGet, DispatchPut, DispatchCall and DispatchIdOf helpers and through raw Invoke. They
  // check argument order and conversion, omitted and missing arguments, by-reference out values,
  // raised error texts, case-insensitive names, malformed calls and reference counts.
  static const DispatchTable<Sample>& Members() {
    static const DispatchTable<Sample> table{
        {10, u"Title", DISPATCH_PROPERTYGET, 0, 0,
         [](Sample& self, Invocation& call) { return call.Return(self.title); }},
        {10, u"Title", DISPATCH_PROPERTYPUT, 0, 0,
         [](Sample& self, Invocation& call) {
           // The put's new value is converted to wide text; a failed conversion is returned as the
           // put's result.
           return Variant(*call.PutValue()).ToWide(&self.title);
         }},
        {2, u"Count", DISPATCH_PROPERTYGET, 0, 0,
         [](Sample&, Invocation& call) { return call.Return(3); }},
        {0, u"Item", DISPATCH_METHOD, 1, 1,
         [](Sample&, Invocation& call) {
           // Item has dispatch id 0, and its range 1 to 3 matches what Count reports.
           LONG index = 0;
           if (HRESULT hr = call.GetLong(0, &index); FAILED(hr))
             return hr;
           if (index < 1 || index > 3)
             return DISP_E_BADINDEX;
           return call.Return(index * 10);
         }},
        {20, u"Scale", DISPATCH_METHOD, 1, 2,
         [](Sample&, Invocation& call) {
           DOUBLE value = 0, factor = 2; // the factor is optional
           if (HRESULT hr = call.GetDouble(0, &value); FAILED(hr))
             return hr;
           // An omitted or Missing second argument leaves factor at 2, so Scale(1.5) gives 3.0.
           if (!call.IsMissing(1) && FAILED(call.GetDouble(1, &factor)))
             return DISP_E_TYPEMISMATCH;
           return call.Return(value * factor);
         }},
        {30, u"Measure", DISPATCH_METHOD, 3, 3,
         [](Sample&, Invocation& call) {
           // Each out value is converted to the type the caller's reference points at, as the
           // FLOAT case below shows.
           call.SetOut(0, 7);
           call.SetOut(1, u"seven");
           call.SetOut(2, Variant::Bool(true));
           return S_OK;
         }},
        {40, u"Fail", DISPATCH_METHOD, 0, 0,
         [](Sample&, Invocation& call) {
           // The call returns DISP_E_EXCEPTION, and the caller's error record gets the
           // description, the source and E_ACCESSDENIED as scode.
           return call.Raise(u"The document is protected.", E_ACCESSDENIED, u"Sample");
         }},
    };
    return table;
  }

  std::u16string title = u"untitled";
};

class DispatchTest : public ::testing::Test {
protected:
  test::ComTestPlatform platform_;
  // Both members hold a reference, so the object starts each test with a count of 2.
  ComPtr<Sample> sample_ = MakeObject<Sample>();
  ComPtr<IDispatch> object_ = sample_.As<IDispatch>();
};

TEST_F(DispatchTest, GetsAndPutsProperties) {
  Variant title;
  ASSERT_EQ(DispatchGet(object_.Get(), 10, &title), S_OK);
  EXPECT_EQ(title.AsWide(), u"untitled");
  ASSERT_EQ(DispatchPut(object_.Get(), 10, u"Contract"), S_OK);
  EXPECT_EQ(sample_->title, u"Contract");
  ASSERT_EQ(DispatchGet(object_.Get(), 10, &title), S_OK);
  EXPECT_EQ(title.AsWide(), u"Contract");
  EXPECT_EQ(DispatchPut(object_.Get(), 2, 5), DISP_E_MEMBERNOTFOUND) << "Count is read-only";
}

TEST_F(DispatchTest, CallsMethodsWithArgumentsInOrder) {
  struct Case {
    const char* name;
    DISPID id;
    std::vector<Variant> args;
    HRESULT result;
    double value;
  };
  // "text converts" shows that text arguments are converted to numbers: "2.5" times "2" gives 5.0.
  const std::vector<Case> cases = {
      {"value and factor", 20, {Variant(1.5), Variant(4)}, S_OK, 6.0},
      {"factor omitted", 20, {Variant(1.5)}, S_OK, 3.0},
      {"factor missing", 20, {Variant(1.5), Variant::Missing()}, S_OK, 3.0},
      {"text converts", 20, {Variant(u"2.5"), Variant(u"2")}, S_OK, 5.0},
      {"bad text", 20, {Variant(u"many")}, DISP_E_TYPEMISMATCH, 0},
      {"too few", 20, {}, DISP_E_BADPARAMCOUNT, 0},
      {"too many", 20, {Variant(1), Variant(2), Variant(3)}, DISP_E_BADPARAMCOUNT, 0},
      {"unknown id", 99, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"index in range", 0, {Variant(2)}, S_OK, 20},
      {"index out of range", 0, {Variant(4)}, DISP_E_BADINDEX, 0},
  };
  for (const auto& c : cases) {
    // The helpers take an initializer list; build the call by hand for a table of vectors.
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    Variant result;
    EXPECT_EQ(
        object_->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        c.result)
        << c.name;
    if (c.result == S_OK) {
      double value = 0;
      EXPECT_EQ(result.ToDouble(&value), S_OK) << c.name;
      EXPECT_DOUBLE_EQ(value, c.value) << c.name;
    }
  }
}

TEST_F(DispatchTest, GetAndMethodCallsMeetInTheMiddle) {
  // Word's callers read Item with a get and call Count as a method; both are answered.
  Variant item;
  // Item is a method and Count a property, yet Item answers a get with index 3 (giving 30) and
  // Count answers a method call.
  EXPECT_EQ(DispatchGet(object_.Get(), 0, {3}, &item), S_OK);
  EXPECT_EQ(item.AsLong(), 30);
  Variant count;
  EXPECT_EQ(DispatchCall(object_.Get(), 2, {}, &count), S_OK);
  EXPECT_EQ(count.AsLong(), 3);
}

TEST_F(DispatchTest, WritesOutValuesThroughReferences) {
  LONG number = 0;
  Bstr text(u"old"); // replaced, and the old string freed
  VARIANT_BOOL flag = VARIANT_FALSE;
  // Each out value is written through its reference: 7 as LONG, "seven" replacing the old BSTR,
  // and true as VARIANT_BOOL.
  ASSERT_EQ(
      DispatchCall(object_.Get(), 30,
                   {Variant::ByRef(&number), Variant::ByRef(text.Put()), Variant::ByRef(&flag)}),
      S_OK);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text.Wide(), u"seven");
  EXPECT_EQ(flag, VARIANT_TRUE);

  // A VARIANT by reference takes the value as it comes.
  Variant any;
  FLOAT real = 0;
  LONG ignored = 0;
  ASSERT_EQ(DispatchCall(object_.Get(), 30,
                         {Variant::ByRef(&real), Variant::ByRef(static_cast<VARIANT*>(&any)),
                          Variant::ByRef(&ignored)}),
            S_OK);
  EXPECT_FLOAT_EQ(real, 7.0f);
  EXPECT_EQ(any.vt, VT_BSTR);
  EXPECT_EQ(any.AsWide(), u"seven");
}

TEST_F(DispatchTest, RaisedErrorsComeBackWithTheirTexts) {
  DispatchError error;
  // error.result repeats the HRESULT the call returned, while scode carries the code the handler
  // raised.
  EXPECT_EQ(DispatchCall(object_.Get(), 40, {}, nullptr, &error), DISP_E_EXCEPTION);
  EXPECT_EQ(error.result, DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_ACCESSDENIED);
  EXPECT_EQ(error.description, u"The document is protected.");
  EXPECT_EQ(error.source, u"Sample");
  // Without a place for the texts they are freed all the same (the sanitizer checks).
  EXPECT_EQ(DispatchCall(object_.Get(), 40), DISP_E_EXCEPTION);
}

TEST_F(DispatchTest, NamesAreFoundIgnoringCase) {
  struct Case {
    const char16_t* name;
    HRESULT result;
    DISPID id;
  };
  const Case cases[] = {
      {u"Title", S_OK, 10},
      {u"TITLE", S_OK, 10},
      {u"measure", S_OK, 30},
      {u"Missing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const auto& c : cases) {
    // Starting from 12345 shows that a failed lookup writes DISPID_UNKNOWN rather than leaving the
    // id untouched.
    DISPID id = 12345;
    EXPECT_EQ(DispatchIdOf(object_.Get(), c.name, &id), c.result);
    EXPECT_EQ(id, c.id);
  }
  // Argument names are not offered: the member's id is still given.
  std::u16string member = u"Scale", argument = u"Factor";
  LPOLESTR names[] = {member.data(), argument.data()};
  DISPID ids[2] = {0, 0};
  // The call fails because of the argument name, yet the member's id is still filled in.
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 20);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchTest, RejectsMalformedCalls) {
  Variant value(u"x");
  DISPID named = 5;
  // A method call with one named argument (DISPID 5) is refused with DISP_E_NONAMEDARGS.
  DISPPARAMS named_argument{&value, &named, 1, 1};
  EXPECT_EQ(
      object_->Invoke(20, IID_NULL, 0, DISPATCH_METHOD, &named_argument, nullptr, nullptr, nullptr),
      DISP_E_NONAMEDARGS);
  // A put whose value is not named DISPID_PROPERTYPUT is refused as a missing argument.
  DISPPARAMS put_without_name{&value, nullptr, 1, 0};
  EXPECT_EQ(object_->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put_without_name, nullptr,
                            nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  // Title has only get and put rows, yet a method call with null parameters succeeds, answered by
  // the property get.
  EXPECT_EQ(object_->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            S_OK)
      << "no parameters at all is a call without arguments";
  UINT count = 9;
  // The object offers no type information.
  EXPECT_EQ(object_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DispatchGet(nullptr, 1, &value), E_POINTER);
}

TEST_F(DispatchTest, ObjectsAnswerTheirInterfacesAndCountReferences) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(object_.As(&unknown), S_OK);
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(object_.As(&container), E_NOINTERFACE);
  EXPECT_FALSE(container);
  // The three references are sample_, object_ and unknown.
  EXPECT_EQ(sample_->ReferenceCount(), 3u); // sample_, object_, unknown
  unknown.Reset();
  object_.Reset();
  EXPECT_EQ(sample_->ReferenceCount(), 1u);

  // An object handed in a Variant is held by it.
  {
    // The Variant takes its own reference and releases it when it goes out of scope; back is
    // released with it.
    Variant holder(static_cast<IDispatch*>(sample_.Get()));
    EXPECT_EQ(sample_->ReferenceCount(), 2u);
    ComPtr<IDispatch> back;
    EXPECT_EQ(holder.ToDispatch(&back), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IDispatch*>(sample_.Get()));
  }
  EXPECT_EQ(sample_->ReferenceCount(), 1u);
}

} // namespace
} // namespace veq::com
