/*
 * Implements the VARIANT helpers and the Variant wrapper built on them: initializing, clearing,
 * copying, reading through by-reference values and converting between types. A conversion first
 * flattens a by-reference value into a shallow view with Dereference. It then copies the view,
 * queries an object for another interface, reads a dispatch object's default value, or passes
 * through ConvertPlain, which reads the value as a Number or as text and range-checks it into the
 * target type. VariantCopy, VariantCopyInd and VariantChangeType build their result in a local
 * VARIANT and store it into the destination only once it is complete. Variant's typed accessors
 * all go through VariantChangeType.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"
#include "platform/text/text.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Only VT_BYREF may appear beside the base type, so VT_I4|VT_BYREF passes while VT_I4|VT_ARRAY
// does not. Plain VT_VARIANT is refused because a VARIANT cannot hold another by value;
// VT_VARIANT|VT_BYREF is accepted.
bool IsKnownType(VARTYPE type) {
  switch (type & VT_TYPEMASK) {
  case VT_EMPTY:
  case VT_NULL:
  case VT_I2:
  case VT_I4:
  case VT_R4:
  case VT_R8:
  case VT_DATE:
  case VT_BSTR:
  case VT_DISPATCH:
  case VT_ERROR:
  case VT_BOOL:
  case VT_VARIANT:
  case VT_UNKNOWN:
  case VT_UI1:
  case VT_UI2:
  case VT_UI4:
  case VT_INT:
  case VT_UINT:
    return (type & ~(VT_TYPEMASK | VT_BYREF)) == 0 &&
           ((type & VT_BYREF) || (type & VT_TYPEMASK) != VT_VARIANT);
  default:
    return false;
  }
}

// A by-reference value seen as the value it points at (a shallow view; owns nothing).
HRESULT Dereference(const VARIANT& source, VARIANT* view) {
  // A plain value comes back as a bitwise copy: the view shares its string or object with source
  // and must not be cleared.
  if (!(source.vt & VT_BYREF)) {
    *view = source;
    return S_OK;
  }
  if (!source.byref)
    return E_POINTER;
  // Reads through the pointer at the base type. The view borrows any string or object it reads and
  // takes no reference to it.
  VARIANT result{};
  result.vt = static_cast<VARTYPE>(source.vt & VT_TYPEMASK);
  switch (result.vt) {
  case VT_I2:
    result.iVal = *source.piVal;
    break;
  case VT_UI2:
    result.uiVal = *reinterpret_cast<USHORT*>(source.byref);
    break;
  case VT_I4:
  case VT_INT:
    result.lVal = *source.plVal;
    break;
  case VT_UI4:
  case VT_UINT:
    result.ulVal = *source.pulVal;
    break;
  case VT_UI1:
    result.bVal = *source.pbVal;
    break;
  case VT_R4:
    result.fltVal = *source.pfltVal;
    break;
  case VT_R8:
  case VT_DATE:
    result.dblVal = *source.pdblVal;
    break;
  case VT_BOOL:
    result.boolVal = *source.pboolVal;
    break;
  case VT_ERROR:
    result.scode = *source.pscode;
    break;
  case VT_BSTR:
    result.bstrVal = *source.pbstrVal;
    break;
  case VT_DISPATCH:
    result.pdispVal = *source.ppdispVal;
    break;
  case VT_UNKNOWN:
    result.punkVal = *source.ppunkVal;
    break;
  case VT_VARIANT:
    // Follows the VARIANT the reference points at; that one may itself be by-reference, and the
    // recursion stops at a plain value.
    return Dereference(*source.pvarVal, view);
  default:
    return DISP_E_BADVARTYPE;
  }
  *view = result;
  return S_OK;
}

// The numeric reading of a value: integers stay exact, reals stay reals.
struct Number {
  bool is_real = false;
  long long integer = 0;
  double real = 0;
  double AsReal() const { return is_real ? real : static_cast<double>(integer); }
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z')
      x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z')
      y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y)
      return false;
  }
  return true;
}

// Decimal text: blanks, sign, digits, optional fraction and exponent, blanks. Nothing else.
HRESULT ParseNumber(std::u16string_view text, Number* number) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin]))
    ++begin;
  while (end > begin && IsBlank(text[end - 1]))
    --end;
  std::string ascii;
  for (std::size_t i = begin; i < end; ++i) {
    char16_t c = text[i];
    if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' ||
          c == u'E'))
      return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty())
    return DISP_E_TYPEMISMATCH;
  const char* start = ascii.c_str();
  char* stop = nullptr;
  // strtoll only sets errno on failure, so a leftover value must be cleared before the ERANGE
  // test.
  errno = 0;
  long long integer = std::strtoll(start, &stop, 10);
  if (*stop == '\0' && errno == 0 && stop != start) {
    number->is_real = false;
    number->integer = integer;
    return S_OK;
  }
  double real = std::strtod(start, &stop);
  if (*stop != '\0' || stop == start)
    return DISP_E_TYPEMISMATCH;
  if (!std::isfinite(real))
    return DISP_E_OVERFLOW;
  number->is_real = true;
  number->real = real;
  return S_OK;
}

// Expects a fresh Number, because the integer cases leave is_real untouched. Any nonzero boolean
// reads as -1. Text " TRUE " is trimmed and matched without case, giving -1. VT_NULL, objects and
// error codes are mismatches.
HRESULT ReadNumber(const VARIANT& value, Number* number) {
  switch (value.vt) {
  case VT_EMPTY:
    number->integer = 0;
    return S_OK;
  case VT_I2:
    number->integer = value.iVal;
    return S_OK;
  case VT_UI2:
    number->integer = value.uiVal;
    return S_OK;
  case VT_I4:
  case VT_INT:
    number->integer = value.lVal;
    return S_OK;
  case VT_UI4:
  case VT_UINT:
    number->integer = value.ulVal;
    return S_OK;
  case VT_UI1:
    number->integer = value.bVal;
    return S_OK;
  case VT_BOOL:
    number->integer = value.boolVal ? -1 : 0;
    return S_OK;
  case VT_R4:
    number->is_real = true;
    number->real = value.fltVal;
    return S_OK;
  case VT_R8:
  case VT_DATE:
    number->is_real = true;
    number->real = value.dblVal;
    return S_OK;
  case VT_BSTR: {
    std::u16string_view text = veq::com::BstrView(value.bstrVal);
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
      ++begin;
    while (end > begin && IsBlank(text[end - 1]))
      --end;
    text = text.substr(begin, end - begin);
    if (EqualsIgnoringCase(text, u"true")) {
      number->integer = -1;
      return S_OK;
    }
    if (EqualsIgnoringCase(text, u"false")) {
      number->integer = 0;
      return S_OK;
    }
    return ParseNumber(text, number);
  }
  default:
    return DISP_E_TYPEMISMATCH;
  }
}

// Reals become integers by rounding half to even, as automation conversions do.
HRESULT ToInteger(const Number& number, long long low, long long high, long long* out) {
  long long value = number.integer;
  if (number.is_real) {
    if (!std::isfinite(number.real))
      return DISP_E_OVERFLOW;
    double rounded = std::nearbyint(number.real);
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
      return DISP_E_OVERFLOW;
    value = static_cast<long long>(rounded);
  }
  if (value < low || value > high)
    return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Reals use %G with 7 or 15 significant digits: 0.1f gives "0.1" and 1e20 gives "1E+20". A date
// prints as its day number, so 45000.5 gives "45000.5". Integers go through ReadNumber, and the
// 64-byte buffer holds any of these forms.
HRESULT ToText(const VARIANT& value, std::u16string* text) {
  char buffer[64];
  switch (value.vt) {
  case VT_EMPTY:
    text->clear();
    return S_OK;
  case VT_BSTR:
    *text = std::u16string(veq::com::BstrView(value.bstrVal));
    return S_OK;
  case VT_BOOL:
    *text = value.boolVal ? u"True" : u"False";
    return S_OK;
  case VT_R4:
    std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(value.fltVal));
    *text = Widen(buffer);
    return S_OK;
  case VT_R8:
  case VT_DATE:
    std::snprintf(buffer, sizeof buffer, "%.15G", value.dblVal);
    *text = Widen(buffer);
    return S_OK;
  default: {
    Number number;
    HRESULT hr = ReadNumber(value, &number);
    if (FAILED(hr))
      return hr;
    std::snprintf(buffer, sizeof buffer, "%lld", number.integer);
    *text = Widen(buffer);
    return S_OK;
  }
  }
}

// Converts a plain (not by-reference, not an object) value into `out`, which owns the result.
HRESULT ConvertPlain(const VARIANT& value, VARTYPE type, VARIANT* out) {
  VariantInit(out);
  if (value.vt == VT_NULL) {
    if (type != VT_NULL)
      return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (type == VT_EMPTY)
    return S_OK;
  if (type == VT_NULL)
    return DISP_E_TYPEMISMATCH;
  if (value.vt == VT_ERROR) {
    if (type != VT_ERROR)
      return DISP_E_TYPEMISMATCH;
    out->vt = VT_ERROR;
    out->scode = value.scode;
    return S_OK;
  }
  if (type == VT_BSTR) {
    std::u16string text;
    HRESULT hr = ToText(value, &text);
    if (FAILED(hr))
      return hr;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out->bstrVal)
      return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  Number number;
  HRESULT hr = ReadNumber(value, &number);
  if (FAILED(hr))
    return hr;
  long long integer = 0;
  switch (type) {
  case VT_I2:
    hr = ToInteger(number, std::numeric_limits<SHORT>::min(), std::numeric_limits<SHORT>::max(),
                   &integer);
    // The field is written before hr is checked, but on failure vt stays VT_EMPTY, so the value is
    // never read.
    out->iVal = static_cast<SHORT>(integer);
    break;
  case VT_UI2:
    hr = ToInteger(number, 0, std::numeric_limits<USHORT>::max(), &integer);
    out->uiVal = static_cast<USHORT>(integer);
    break;
  case VT_I4:
  case VT_INT:
    hr = ToInteger(number, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(),
                   &integer);
    out->lVal = static_cast<LONG>(integer);
    break;
  case VT_UI4:
  case VT_UINT:
    hr = ToInteger(number, 0, std::numeric_limits<ULONG>::max(), &integer);
    out->ulVal = static_cast<ULONG>(integer);
    break;
  case VT_UI1:
    hr = ToInteger(number, 0, 255, &integer);
    out->bVal = static_cast<BYTE>(integer);
    break;
  case VT_R4: {
    double real = number.AsReal();
    // A value beyond float range, such as 1e39, is reported as overflow instead of becoming
    // infinity.
    if (std::fabs(real) > FLT_MAX)
      return DISP_E_OVERFLOW;
    out->fltVal = static_cast<FLOAT>(real);
    break;
  }
  case VT_R8:
  case VT_DATE:
    out->dblVal = number.AsReal();
    break;
  case VT_BOOL:
    // Any nonzero value, 0.5 included, becomes VARIANT_TRUE.
    out->boolVal = number.AsReal() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    break;
  default:
    return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr))
    return hr;
  out->vt = type;
  return S_OK;
}

} // namespace

void VariantInit(VARIANT* value) {
  if (!value)
    return;
  // Every byte is zeroed, so no stale pointer stays in the union.
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

// Frees only what a plain variant owns, a string or an object reference. The switch compares the
// whole vt, so by-reference values free nothing. An unknown type is left as it is.
HRESULT VariantClear(VARIANT* value) {
  if (!value)
    return E_INVALIDARG;
  if (!IsKnownType(value->vt))
    return DISP_E_BADVARTYPE;
  switch (value->vt) {
  case VT_BSTR:
    SysFreeString(value->bstrVal);
    break;
  case VT_DISPATCH:
    if (value->pdispVal)
      value->pdispVal->Release();
    break;
  case VT_UNKNOWN:
    if (value->punkVal)
      value->punkVal->Release();
    break;
  default:
    break;
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source)
    return E_INVALIDARG;
  if (dest == source)
    return S_OK;
  if (!IsKnownType(source->vt))
    return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  // The string is duplicated by bytes, so embedded zeros and odd byte lengths survive. For
  // objects, pdispVal and punkVal share storage, so one AddRef covers both kinds. By-reference
  // copies share the pointer.
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                         SysStringByteLen(source->bstrVal));
    if (!copy.bstrVal)
      return E_OUTOFMEMORY;
  } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
    source->punkVal->AddRef();
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // Releases the duplicate made above when dest cannot be cleared; dest is left as it was.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// The result is always plain: VT_I4|VT_BYREF pointing at 7 gives VT_I4 7, and a string reached by
// reference is duplicated. dest is cleared only after the copy has succeeded.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source)
    return E_INVALIDARG;
  VARIANT view;
  HRESULT hr = Dereference(*source, &view);
  if (FAILED(hr))
    return hr;
  VARIANT copy;
  VariantInit(&copy);
  hr = VariantCopy(&copy, &view);
  if (FAILED(hr))
    return hr;
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE type) {
  if (!dest || !source)
    return E_INVALIDARG;
  if (!IsKnownType(type) || (type & VT_BYREF))
    return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Dereference(*source, &view);
  if (FAILED(hr))
    return hr;

  VARIANT result;
  VariantInit(&result);
  // A conversion to the same type is a copy. Object to object queries the target interface. A
  // dispatch object converted to a scalar reads its DISPID_VALUE member unless VARIANT_NOVALUEPROP
  // is set, then converts that value with the same flags. VT_UNKNOWN to a scalar, and a scalar to
  // an object, are mismatches.
  if (view.vt == type) {
    hr = VariantCopy(&result, &view);
  } else if (view.vt == VT_DISPATCH || view.vt == VT_UNKNOWN) {
    if (type == VT_UNKNOWN || type == VT_DISPATCH) {
      if (!view.punkVal) {
        result.vt = type; // a null object stays null
      } else {
        hr = view.punkVal->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                          reinterpret_cast<void**>(&result.punkVal));
        if (SUCCEEDED(hr))
          result.vt = type;
        else
          hr = DISP_E_TYPEMISMATCH;
      }
    } else if (view.vt == VT_DISPATCH && view.pdispVal && !(flags & VARIANT_NOVALUEPROP)) {
      // An object stands for its default member's value.
      veq::com::Variant value;
      hr = veq::com::DispatchGet(view.pdispVal, DISPID_VALUE, &value);
      if (SUCCEEDED(hr)) {
        // An object returned as the default value is refused, so the recursion cannot keep going
        // through objects.
        if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN)
          hr = DISP_E_TYPEMISMATCH;
        else
          hr = VariantChangeType(&result, &value, flags, type);
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    hr = ConvertPlain(view, type, &result);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // dest may be the source: the result is complete before dest is touched.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

namespace veq::com {

// Initializing first gives VariantCopy a valid empty value to clear; if the copy fails, the
// variant stays empty.
Variant::Variant(const Variant& other) {
  VariantInit(this);
  VariantCopy(this, &other);
}

// Takes the bits and leaves other empty, so the string or reference is released once, not twice.
Variant::Variant(Variant&& other) noexcept {
  *static_cast<VARIANT*>(this) = other;
  VariantInit(&other);
}

Variant::Variant(const VARIANT& other) {
  VariantInit(this);
  VariantCopy(this, &other);
}

// VariantCopy builds the copy before clearing this, so a failed copy keeps the old value.
Variant& Variant::operator=(const Variant& other) {
  if (this != &other)
    VariantCopy(this, &other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    VariantClear(this);
    *static_cast<VARIANT*>(this) = other;
    VariantInit(&other);
  }
  return *this;
}

Variant::Variant(int value) : Variant() {
  vt = VT_I4;
  lVal = value;
}

Variant::Variant(float value) : Variant() {
  vt = VT_R4;
  fltVal = value;
}

Variant::Variant(double value) : Variant() {
  vt = VT_R8;
  dblVal = value;
}

Variant::Variant(std::u16string_view text) : Variant() {
  vt = VT_BSTR;
  bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A null pointer becomes an empty view, so the result is an empty string.
Variant::Variant(const char16_t* text)
    : Variant(text ? std::u16string_view(text) : std::u16string_view()) {}

Variant::Variant(const std::u16string& text) : Variant(std::u16string_view(text)) {}

Variant::Variant(const Bstr& text) : Variant() {
  vt = VT_BSTR;
  bstrVal = text.Copy();
}

// Takes its own reference; the caller keeps its own.
Variant::Variant(IDispatch* object) : Variant() {
  vt = VT_DISPATCH;
  pdispVal = object;
  if (object)
    object->AddRef();
}

Variant::Variant(IUnknown* object) : Variant() {
  vt = VT_UNKNOWN;
  punkVal = object;
  if (object)
    object->AddRef();
}

Variant::Variant(const ComPtr<IDispatch>& object) : Variant(object.Get()) {}

Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Short(SHORT value) {
  Variant v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

Variant Variant::ULong(ULONG value) {
  Variant v;
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

Variant Variant::Error(SCODE code) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}

// An error variant holding DISP_E_PARAMNOTFOUND, the automation marker for an omitted optional
// argument.
Variant Variant::Missing() {
  return Error(DISP_E_PARAMNOTFOUND);
}

Variant Variant::Null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}

Variant Variant::FromAnsi(std::string_view ansi) {
  return Variant(veq::text::AnsiToWide(ansi));
}

namespace {
// The variant only points at target and owns nothing. Clearing it frees nothing, and target must
// outlive it.
template <class T> Variant MakeByRef(VARTYPE type, T* target) {
  Variant v;
  v.vt = static_cast<VARTYPE>(type | VT_BYREF);
  v.byref = target;
  return v;
}
} // namespace

Variant Variant::ByRef(LONG* target) {
  return MakeByRef(VT_I4, target);
}
Variant Variant::ByRef(FLOAT* target) {
  return MakeByRef(VT_R4, target);
}
Variant Variant::ByRef(DOUBLE* target) {
  return MakeByRef(VT_R8, target);
}
Variant Variant::ByRef(VARIANT_BOOL* target) {
  return MakeByRef(VT_BOOL, target);
}
Variant Variant::ByRef(BSTR* target) {
  return MakeByRef(VT_BSTR, target);
}
Variant Variant::ByRef(IDispatch** target) {
  return MakeByRef(VT_DISPATCH, target);
}
Variant Variant::ByRef(VARIANT* target) {
  return MakeByRef(VT_VARIANT, target);
}

// Takes over source's contents without copying and leaves source empty, so nothing is freed twice.
// A null source gives an empty variant.
Variant Variant::Attach(VARIANT* source) {
  Variant v;
  if (source) {
    *static_cast<VARIANT*>(&v) = *source;
    VariantInit(source);
  }
  return v;
}

// dest is overwritten without being cleared, so anything it owned is not released.
void Variant::Detach(VARIANT* dest) {
  if (!dest)
    return;
  *dest = *static_cast<VARIANT*>(this);
  VariantInit(this);
}

namespace {
// Passes flags 0, so dispatch objects are read through their default value. read pulls the field
// out of the converted temporary before it is cleared, and *out is unchanged on failure.
template <class T, class Read>
HRESULT ConvertTo(const Variant& value, VARTYPE type, T* out, Read read) {
  if (!out)
    return E_POINTER;
  Variant converted;
  HRESULT hr = VariantChangeType(&converted, &value, 0, type);
  if (FAILED(hr))
    return hr;
  *out = read(converted);
  return S_OK;
}
} // namespace

HRESULT Variant::ToLong(LONG* out) const {
  return ConvertTo(*this, VT_I4, out, [](const Variant& v) { return v.lVal; });
}
HRESULT Variant::ToFloat(FLOAT* out) const {
  return ConvertTo(*this, VT_R4, out, [](const Variant& v) { return v.fltVal; });
}
HRESULT Variant::ToDouble(DOUBLE* out) const {
  return ConvertTo(*this, VT_R8, out, [](const Variant& v) { return v.dblVal; });
}
HRESULT Variant::ToBool(bool* out) const {
  return ConvertTo(*this, VT_BOOL, out, [](const Variant& v) { return v.boolVal != 0; });
}
HRESULT Variant::ToWide(std::u16string* out) const {
  // A text is read where it stands: a long one (a document section) is not copied twice.
  if (vt == VT_BSTR && out) {
    out->assign(BstrView(bstrVal));
    return S_OK;
  }
  // Anything other than a plain string is converted to text first, for example VT_R8 0.5 gives
  // "0.5".
  return ConvertTo(*this, VT_BSTR, out,
                   [](const Variant& v) { return std::u16string(BstrView(v.bstrVal)); });
}
// A plain string is narrowed directly; other values become text through ToWide first.
HRESULT Variant::ToAnsi(std::string* out) const {
  if (vt == VT_BSTR && out) {
    *out = veq::text::WideToAnsi(BstrView(bstrVal));
    return S_OK;
  }
  std::u16string wide;
  HRESULT hr = ToWide(&wide);
  if (FAILED(hr))
    return hr;
  if (!out)
    return E_POINTER;
  *out = veq::text::WideToAnsi(wide);
  return S_OK;
}

// Follows by-reference values, accepts either object kind and queries it for IDispatch. out is
// reset first, so any failure leaves it empty.
HRESULT Variant::ToDispatch(ComPtr<IDispatch>* out) const {
  if (!out)
    return E_POINTER;
  out->Reset();
  VARIANT view;
  HRESULT hr = Dereference(*this, &view);
  if (FAILED(hr))
    return hr;
  if ((view.vt != VT_DISPATCH && view.vt != VT_UNKNOWN) || !view.punkVal)
    return DISP_E_TYPEMISMATCH;
  hr = view.punkVal->QueryInterface(IID_IDispatch, out->PutVoid());
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Any failure gives fallback: "abc" returns fallback, and "12.5" returns 12 after rounding half to
// even.
LONG Variant::AsLong(LONG fallback) const {
  LONG value = 0;
  return SUCCEEDED(ToLong(&value)) ? value : fallback;
}

// A failed conversion leaves value untouched, so errors come back as "".
std::u16string Variant::AsWide() const {
  std::u16string value;
  ToWide(&value);
  return value;
}

std::string Variant::AsAnsi() const {
  std::string value;
  ToAnsi(&value);
  return value;
}

} // namespace veq::com
