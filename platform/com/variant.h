// Automation values: VARIANT with its type tag and union, the conversion rules between the
// types callers use, and the Variant wrapper that owns one.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

#include <string>
#include <string_view>

struct IDispatch;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_TYPEMASK = 0x0FFF,
  VT_BYREF = 0x4000,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    USHORT uiVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    ULONG* pulVal;
    INT* pintVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

void VariantInit(VARIANT* value);
// Frees what the value owns (a BSTR, an object reference) and leaves it VT_EMPTY. By-reference
// values own nothing. DISP_E_BADVARTYPE for a type tag we do not know.
HRESULT VariantClear(VARIANT* value);
// Deep copy: BSTRs are duplicated, objects AddRef'd. dest is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Copies and dereferences a by-reference source.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);
// Converts to `type`:
//   numbers (I2 I4 UI1 UI2 UI4 INT UINT R4 R8) and BOOL among each other: reals round half to
//   even; a value that does not fit gives DISP_E_OVERFLOW; BOOL true is -1, any non-zero
//   number is true;
//   numbers and BOOL to BSTR: "%d" for integers, up to 15 (R8) or 7 (R4) significant digits
//   for reals, "True"/"False" for BOOL;
//   BSTR to numbers: decimal text with optional sign, blanks and fraction; "True"/"False" to
//   BOOL; anything else gives DISP_E_TYPEMISMATCH;
//   EMPTY to numbers 0, to BSTR "", to BOOL false; NULL to anything but NULL is a mismatch;
//   DISPATCH to a value type reads the object's default member (DISPID_VALUE) first.
// A by-reference source is read through. dest may equal source.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE type);

namespace veq::com {

// Owns one VARIANT. Layout-compatible with VARIANT, so &variant can be passed where a
// VARIANT* is wanted.
class Variant : public VARIANT {
public:
  Variant() { VariantInit(this); }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  explicit Variant(const VARIANT& other);
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { VariantClear(this); }

  // Implicit from the types callers pass as arguments: int -> VT_I4, float -> VT_R4,
  // double -> VT_R8, text -> VT_BSTR, objects -> VT_DISPATCH / VT_UNKNOWN (AddRef'd).
  Variant(int value);                       // NOLINT(google-explicit-constructor)
  Variant(float value);                     // NOLINT
  Variant(double value);                    // NOLINT
  Variant(std::u16string_view text);        // NOLINT
  Variant(const char16_t* text);            // NOLINT
  Variant(const std::u16string& text);      // NOLINT
  Variant(const Bstr& text);                // NOLINT
  Variant(IDispatch* object);               // NOLINT
  Variant(IUnknown* object);                // NOLINT
  Variant(const ComPtr<IDispatch>& object); // NOLINT

  // Booleans are explicit so that a stray pointer never turns into one.
  static Variant Bool(bool value);
  static Variant Short(SHORT value);
  static Variant ULong(ULONG value);
  static Variant Error(SCODE code);
  // An omitted optional argument (VT_ERROR holding DISP_E_PARAMNOTFOUND).
  static Variant Missing();
  static Variant Null();
  static Variant FromAnsi(std::string_view ansi);
  // By-reference values for out and in/out arguments; the target must outlive the call.
  static Variant ByRef(LONG* target);
  static Variant ByRef(FLOAT* target);
  static Variant ByRef(DOUBLE* target);
  static Variant ByRef(VARIANT_BOOL* target);
  static Variant ByRef(BSTR* target);
  static Variant ByRef(IDispatch** target);
  static Variant ByRef(VARIANT* target);

  // Takes over the content of a VARIANT the caller owns (the source becomes VT_EMPTY).
  static Variant Attach(VARIANT* source);
  // Moves the content into a caller's VARIANT (which must not hold anything).
  void Detach(VARIANT* dest);
  void Clear() { VariantClear(this); }

  VARTYPE Type() const { return vt; }
  bool IsEmpty() const { return vt == VT_EMPTY; }
  bool IsMissing() const { return vt == VT_ERROR && scode == DISP_E_PARAMNOTFOUND; }

  // Reads through conversion (VariantChangeType); fail when it does not convert.
  HRESULT ToLong(LONG* out) const;
  HRESULT ToFloat(FLOAT* out) const;
  HRESULT ToDouble(DOUBLE* out) const;
  HRESULT ToBool(bool* out) const;
  HRESULT ToWide(std::u16string* out) const;
  HRESULT ToAnsi(std::string* out) const;
  // VT_DISPATCH (or VT_UNKNOWN that answers IDispatch) to an object; by-ref read through.
  HRESULT ToDispatch(ComPtr<IDispatch>* out) const;

  // Shorthands that give a default when the value does not convert.
  LONG AsLong(LONG fallback = 0) const;
  std::u16string AsWide() const;
  std::string AsAnsi() const;
};

} // namespace veq::com
