// The platform's basic vocabulary: the integer types, result codes, handles and small records
// that the seal control speaks in. Everything in src/ is written against these names so the
// same code can later sit on the real platform headers instead.
#pragma once

#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using BOOL = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using WCHAR = char16_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
using COLORREF = DWORD;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using ATOM = WORD;

#ifndef TRUE
// Guarded so a definition made earlier by another header is kept instead of redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A true VARIANT_BOOL is -1 (all 16 bits set), not TRUE's 1, so compare VARIANT_BOOL values with
// VARIANT_TRUE/VARIANT_FALSE, never with TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Result codes.
constexpr HRESULT MakeHResult(std::uint32_t value) {
  // Converts a code written as an unsigned literal into the signed HRESULT; codes with the high
  // bit set come out negative, which is what FAILED tests for.
  return static_cast<HRESULT>(value);
}
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT MK_E_UNAVAILABLE = MakeHResult(0x800401E3u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
constexpr HRESULT OLE_E_NOCONNECTION = MakeHResult(0x80040004u);
constexpr HRESULT OLEOBJ_E_NOVERBS = MakeHResult(0x80040180u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802Bu);
// These two carry the same values as CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT, so the
// result alone cannot tell the pairs apart and they cannot be separate cases of one switch.
constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);

// Any non-negative code succeeds, so S_FALSE (1) passes as well as S_OK; a caller that needs to
// tell them apart must compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}
// Zero and negative values pass through unchanged, so ERROR_SUCCESS gives S_OK and an HRESULT
// stays itself. A positive error keeps its low 16 bits under the 0x8007 prefix:
// ERROR_ACCESS_DENIED (5) gives 0x80070005, equal to E_ACCESSDENIED, and ERROR_INVALID_PARAMETER
// (87, 0x57) gives E_INVALIDARG.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  return error <= 0
             ? static_cast<HRESULT>(error)
             : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

// Win32 error codes (registry and files).
constexpr LONG ERROR_SUCCESS = 0;
// These codes are positive; convert them with HRESULT_FROM_WIN32 before treating them as HRESULTs,
// where positive values count as success.
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

// GUIDs.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;
// Compares the raw bytes of the whole struct, so two GUIDs are equal only when all four fields
// match; the IsEqual helpers below forward here.
inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
  return !(a == b);
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return a == b;
}
// IID_NULL is a reference to this same all-zero object, not a second copy.
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;

// Geometry and colour.
struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
using SIZEL = SIZE;
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using RECTL = RECT;
// Red goes in the lowest byte and blue in the third, so RGB(0x12, 0x34, 0x56) is 0x00563412; the
// GetXValue functions below read the bytes back in the same positions.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
  return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
  return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
  return static_cast<BYTE>((c >> 16) & 0xFF);
}
// LOWORD takes bits 0-15 and HIWORD bits 16-31; bits above 31 of a 64-bit value are dropped.
// Example: 0x00050003 gives LOWORD 3 and HIWORD 5.
constexpr WORD LOWORD(std::uintptr_t v) {
  return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// Packs through a DWORD, so the result is never negative. A negative coordinate passed as a WORD
// (-1 becomes 0xFFFF) must be read back through a SHORT cast to get its sign back.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// Opaque handles. Each kind is a distinct pointer type so they cannot be mixed up.
#define VEQ_DECLARE_HANDLE(name)                                                                   \
  struct name##__ {                                                                                \
    int unused;                                                                                    \
  };                                                                                               \
  using name = name##__*
// Each handle points to its own struct type, so passing an HMENU where an HWND is expected does
// not compile; nullptr stands for no handle.
VEQ_DECLARE_HANDLE(HWND);
VEQ_DECLARE_HANDLE(HKEY);
VEQ_DECLARE_HANDLE(HMODULE);
VEQ_DECLARE_HANDLE(HCURSOR);
VEQ_DECLARE_HANDLE(HMENU);
VEQ_DECLARE_HANDLE(HDC);
VEQ_DECLARE_HANDLE(HGDIOBJ);
// Drawing objects share one handle type, as SelectObject and DeleteObject take any of them.
using HBITMAP = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HANDLE = void*;
using HINSTANCE = HMODULE;

constexpr int MAX_PATH = 260;
