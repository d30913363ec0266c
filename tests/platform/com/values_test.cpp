// GUID texts, automation strings and automation values: the rules every caller of the
// runtime leans on.
#include "tests/platform/com/com_test_platform.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace veq::com {
namespace {

// A fixed id that both the formatting and the parsing tests compare against.
constexpr GUID kSealClass = {
    0x3D5EF625, 0x4272, 0x46FF, {0x9C, 0xCF, 0x9C, 0xF5, 0x63, 0xA5, 0xFA, 0x0F}};

TEST(Guid, FormatsBracedUpperCase) {
  EXPECT_EQ(GuidToString(kSealClass), "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}");
  EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  OLECHAR text[39];
  // 39 is 38 characters of braced text plus the NUL, and the returned count includes the NUL.
  EXPECT_EQ(StringFromGUID2(kSealClass, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}");
  EXPECT_EQ(StringFromGUID2(kSealClass, text, 38), 0) << "no room for the NUL";
}

TEST(Guid, ParsesOnlyTheBracedForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Upper and lower case parse to the same id; a missing brace, a short last group, a non-hex
  // digit, a wrong separator and empty text all fail.
  const Case cases[] = {
      {"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}", true},
      {"{3d5ef625-4272-46ff-9ccf-9cf563a5fa0f}", true},
      {"3D5EF625-4272-46FF-9CCF-9CF563A5FA0F", false},
      {"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0}", false},
      {"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0G}", false},
      {"{3D5EF625+4272-46FF-9CCF-9CF563A5FA0F}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto guid = GuidFromString(c.text);
    EXPECT_EQ(guid.has_value(), c.valid) << c.text;
    if (guid) {
      EXPECT_EQ(*guid, kSealClass) << c.text;
    }
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}", &clsid), S_OK);
  EXPECT_EQ(clsid, kSealClass);
  // Text that is not a braced GUID is rejected with CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromString(u"Word.Application", &clsid), CO_E_CLASSSTRING);
}

TEST(Bstr, KeepsByteLengthAndEmbeddedNuls) {
  const OLECHAR with_nul[] = {u'a', 0, u'b'};
  // Length 3 with a NUL in the middle: the given length, not the first NUL, decides the size.
  BSTR text = SysAllocStringLen(with_nul, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  // Byte length is 2 bytes per UTF-16 unit: 3 × 2 = 6.
  EXPECT_EQ(SysStringByteLen(text), 6u);
  EXPECT_EQ(text[3], 0) << "always NUL-terminated";
  SysFreeString(text);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // 3 bytes make one whole 2-byte character, and the odd byte still counts in the byte length.
  EXPECT_EQ(SysStringLen(bytes), 1u) << "an odd byte is not a whole character";
  // The 3 bytes are followed by a terminating zero.
  EXPECT_EQ(std::memcmp(bytes, "abc\0", 4), 0);
  SysFreeString(bytes);

  // A null input gives a null string, whose length is 0 and which may be freed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, WrapperCopiesMovesAndConverts) {
  test::ComTestPlatform platform;
  Bstr seal = Bstr::FromUtf8("电子签章");
  EXPECT_EQ(seal.Length(), 4u);
  // Ansi() gives 8 bytes for the four characters, and FromAnsi turns them back into an equal
  // string.
  EXPECT_EQ(seal.Ansi(), "\xB5\xE7\xD7\xD3\xC7\xA9\xD5\xC2");
  EXPECT_EQ(Bstr::FromAnsi(seal.Ansi()), seal);

  Bstr copy = seal;
  // A copy allocates its own string with equal contents.
  EXPECT_NE(copy.Get(), seal.Get());
  EXPECT_EQ(copy, seal);
  Bstr moved = std::move(copy);
  // A move leaves the source null.
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(moved.Utf8(), "电子签章");

  Bstr out;
  *out.Put() = SysAllocString(u"filled");
  // Put() exposes the slot as a raw out parameter, and the wrapper then holds what was stored
  // there.
  EXPECT_EQ(out.Wide(), u"filled");
  EXPECT_TRUE(Bstr().Empty());
  // A default wrapper is empty and views as empty text.
  EXPECT_EQ(Bstr().View(), u"");
}

// One conversion: from a value to a type, and what comes out.
struct Conversion {
  const char* name;
  Variant from;
  VARTYPE to;
  // The expected return of VariantChangeType; expected is compared only when this is S_OK.
  HRESULT result;
  Variant expected;
};

// Compares values by vt; for types not listed only vt is checked.
void ExpectSameValue(const VARIANT& got, const VARIANT& want, const char* name) {
  // ASSERT returns from this helper only, so a wrong type skips the value check while the loop
  // goes on.
  ASSERT_EQ(got.vt, want.vt) << name;
  switch (want.vt) {
  case VT_I2:
    EXPECT_EQ(got.iVal, want.iVal) << name;
    break;
  case VT_I4:
  case VT_INT:
    EXPECT_EQ(got.lVal, want.lVal) << name;
    break;
  case VT_UI4:
    EXPECT_EQ(got.ulVal, want.ulVal) << name;
    break;
  case VT_R4:
    EXPECT_FLOAT_EQ(got.fltVal, want.fltVal) << name;
    break;
  case VT_R8:
    EXPECT_DOUBLE_EQ(got.dblVal, want.dblVal) << name;
    break;
  case VT_BOOL:
    EXPECT_EQ(got.boolVal, want.boolVal) << name;
    break;
  case VT_BSTR:
    // Strings compare by content, not by pointer.
    EXPECT_EQ(BstrView(got.bstrVal), BstrView(want.bstrVal)) << name;
    break;
  default:
    break;
  }
}

TEST(Variant, ChangeTypeFollowsTheAutomationRules) {
  test::ComTestPlatform platform;
  LONG referenced = 42;
  // Half-way reals go to the even neighbour (2.5 to 2, 3.5 to 4, -1.5 to -2); true becomes -1;
  // Empty gives 0 or empty text, while Null and Missing fail.
  const Conversion cases[] = {
      {"int to real", Variant(7), VT_R8, S_OK, Variant(7.0)},
      {"real rounds half to even (down)", Variant(2.5), VT_I4, S_OK, Variant(2)},
      {"real rounds half to even (up)", Variant(3.5), VT_I4, S_OK, Variant(4)},
      {"negative real rounds", Variant(-1.5f), VT_I4, S_OK, Variant(-2)},
      {"I4 to I2 overflow", Variant(40000), VT_I2, DISP_E_OVERFLOW, Variant()},
      {"negative to UI4 overflow", Variant(-1), VT_UI4, DISP_E_OVERFLOW, Variant()},
      {"real beyond I4", Variant(3e10), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"I4 to I2 in range", Variant(-300), VT_I2, S_OK, Variant::Short(-300)},
      {"true to number", Variant::Bool(true), VT_I4, S_OK, Variant(-1)},
      {"number to bool", Variant(5), VT_BOOL, S_OK, Variant::Bool(true)},
      {"zero to bool", Variant(0.0), VT_BOOL, S_OK, Variant::Bool(false)},
      {"int to text", Variant(-12), VT_BSTR, S_OK, Variant(u"-12")},
      {"real to text", Variant(7.5), VT_BSTR, S_OK, Variant(u"7.5")},
      {"float to text", Variant(0.1f), VT_BSTR, S_OK, Variant(u"0.1")},
      {"bool to text", Variant::Bool(true), VT_BSTR, S_OK, Variant(u"True")},
      {"text to int", Variant(u" 123 "), VT_I4, S_OK, Variant(123)},
      {"signed text to int", Variant(u"-8"), VT_I4, S_OK, Variant(-8)},
      {"decimal text to int rounds", Variant(u"12.5"), VT_I4, S_OK, Variant(12)},
      {"text to real", Variant(u"1.25"), VT_R8, S_OK, Variant(1.25)},
      {"text to float", Variant(u"7.5"), VT_R4, S_OK, Variant(7.5f)},
      {"word to bool", Variant(u"False"), VT_BOOL, S_OK, Variant::Bool(false)},
      {"number text to bool", Variant(u"2"), VT_BOOL, S_OK, Variant::Bool(true)},
      {"not a number", Variant(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"empty text to int", Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"huge text to int", Variant(u"99999999999"), VT_I4, DISP_E_OVERFLOW, Variant()},
      {"empty to int", Variant(), VT_I4, S_OK, Variant(0)},
      {"empty to text", Variant(), VT_BSTR, S_OK, Variant(u"")},
      {"null to int", Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"missing to int", Variant::Missing(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"by-reference read through", Variant::ByRef(&referenced), VT_BSTR, S_OK, Variant(u"42")},
      {"int to object", Variant(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, Variant()},
  };
  for (const auto& c : cases) {
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.result) << c.name;
    if (c.result == S_OK) {
      ExpectSameValue(out, c.expected, c.name);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": a failed conversion leaves nothing";
    }
  }
}

TEST(Variant, ChangeTypeInPlaceAndIntoAFilledDestination) {
  Variant value(u"17");
  // Source and destination may be the same variant: the text is replaced by the number.
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 17);

  Variant dest(u"old text"); // released, not leaked (the sanitizer watches)
  ASSERT_EQ(VariantChangeType(&dest, &value, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(dest.bstrVal), u"17");
}

TEST(Variant, CopyOwnsItsOwnStringAndReference) {
  Variant text(u"seal");
  Variant copy = text;
  // The copy holds its own string at a different address.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(BstrView(copy.bstrVal), u"seal");

  VARIANT raw;
  VariantInit(&raw);
  // VariantCopy fills a raw initialised VARIANT, and VariantClear returns it to VT_EMPTY.
  EXPECT_EQ(VariantCopy(&raw, &text), S_OK);
  EXPECT_EQ(VariantClear(&raw), S_OK);
  EXPECT_EQ(raw.vt, VT_EMPTY);

  VARIANT unknown_type;
  VariantInit(&unknown_type);
  // A vt that is no known type makes both clear and copy fail with DISP_E_BADVARTYPE.
  unknown_type.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&unknown_type), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(&raw, &unknown_type), DISP_E_BADVARTYPE);
}

TEST(Variant, ShorthandsReadThroughConversion) {
  test::ComTestPlatform platform;
  EXPECT_EQ(Variant(u"25").AsLong(), 25);
  // The argument is the fallback returned when the conversion fails.
  EXPECT_EQ(Variant(u"x").AsLong(-1), -1);
  EXPECT_EQ(Variant(3).AsWide(), u"3");
  // FromAnsi and AsAnsi round-trip the same bytes.
  EXPECT_EQ(Variant::FromAnsi("\xD3\xA1").AsAnsi(), "\xD3\xA1");
  EXPECT_TRUE(Variant::Missing().IsMissing());
  bool flag = false;
  // ToBool converts text as well: "True" gives true.
  EXPECT_EQ(Variant(u"True").ToBool(&flag), S_OK);
  EXPECT_TRUE(flag);
  ComPtr<IDispatch> object;
  // A number cannot become an object.
  EXPECT_EQ(Variant(1).ToDispatch(&object), DISP_E_TYPEMISMATCH);
}

} // namespace
} // namespace veq::com
