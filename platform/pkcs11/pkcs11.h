// The PKCS#11 (Cryptoki) version 2 vocabulary the system speaks with a token module: its
// types, the constants in use and the shape of every function called by name. Written from
// the public standard; modules built for Unix-like systems use the platform's default packing
// and calling convention, which is what these declarations get.
#pragma once

#include <cstdint>

namespace veq::platform::pkcs11 {

using CK_BYTE = unsigned char;
using CK_CHAR = unsigned char;
using CK_UTF8CHAR = unsigned char;
using CK_BBOOL = unsigned char;
using CK_ULONG = unsigned long;
using CK_LONG = long;
using CK_FLAGS = CK_ULONG;
using CK_RV = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_SESSION_HANDLE = CK_ULONG;
using CK_OBJECT_HANDLE = CK_ULONG;
using CK_OBJECT_CLASS = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_CERTIFICATE_TYPE = CK_ULONG;
using CK_KEY_TYPE = CK_ULONG;
using CK_MECHANISM_TYPE = CK_ULONG;
using CK_USER_TYPE = CK_ULONG;
using CK_NOTIFICATION = CK_ULONG;
using CK_VOID_PTR = void*;

// A boolean attribute in a template points at one of these one-byte values, with ulValueLen set to
// sizeof(CK_BBOOL).
inline constexpr CK_BBOOL CK_TRUE = 1;
inline constexpr CK_BBOOL CK_FALSE = 0;
// All bits of a CK_ULONG are set. A module puts this in a CK_TOKEN_INFO count it cannot report,
// and in an attribute's ulValueLen when C_GetAttributeValue cannot return that attribute.
inline constexpr CK_ULONG CK_UNAVAILABLE_INFORMATION = ~0UL;
// Handle 0 never names a valid object, so it serves as the "none found" value of a
// CK_OBJECT_HANDLE.
inline constexpr CK_OBJECT_HANDLE CK_INVALID_HANDLE = 0;

// Two bytes, not a number: for example, version 2.40 is major 2, minor 40.
struct CK_VERSION {
  CK_BYTE major;
  CK_BYTE minor;
};

// Text arrays in these structures are padded with blanks to their full size and carry no NUL. Copy
// them by array size and trim trailing spaces; never read them as C strings.
struct CK_INFO {
  CK_VERSION cryptokiVersion;
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_UTF8CHAR libraryDescription[32];
  CK_VERSION libraryVersion;
};

// flags holds CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE and CKF_HW_SLOT, as filled in by
// C_GetSlotInfo.
struct CK_SLOT_INFO {
  CK_UTF8CHAR slotDescription[64];
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
};

// The module writes straight into this layout, so every member's order and size must stay exactly
// as declared. Moving or resizing one shifts every later field the module fills in.
struct CK_TOKEN_INFO {
  CK_UTF8CHAR label[32];
  CK_UTF8CHAR manufacturerID[32];
  CK_UTF8CHAR model[16];
  CK_CHAR serialNumber[16];
  CK_FLAGS flags;
  // Any of these counts may hold CK_UNAVAILABLE_INFORMATION instead of a number.
  CK_ULONG ulMaxSessionCount;
  CK_ULONG ulSessionCount;
  CK_ULONG ulMaxRwSessionCount;
  CK_ULONG ulRwSessionCount;
  CK_ULONG ulMaxPinLen;
  CK_ULONG ulMinPinLen;
  CK_ULONG ulTotalPublicMemory;
  CK_ULONG ulFreePublicMemory;
  CK_ULONG ulTotalPrivateMemory;
  CK_ULONG ulFreePrivateMemory;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
  CK_CHAR utcTime[16];
};

// When pValue is nullptr, C_GetAttributeValue fills only ulValueLen. A caller therefore asks
// twice: first for the length, then with a buffer of that size.
struct CK_ATTRIBUTE {
  CK_ATTRIBUTE_TYPE type;
  CK_VOID_PTR pValue;
  CK_ULONG ulValueLen;
};

// Neither mechanism declared below takes a parameter: pParameter stays nullptr and ulParameterLen
// 0.
struct CK_MECHANISM {
  CK_MECHANISM_TYPE mechanism;
  CK_VOID_PTR pParameter;
  CK_ULONG ulParameterLen;
};

using CK_NOTIFY = CK_RV (*)(CK_SESSION_HANDLE session, CK_NOTIFICATION event,
                            CK_VOID_PTR application);

// Return values.
inline constexpr CK_RV CKR_OK = 0x000;
inline constexpr CK_RV CKR_HOST_MEMORY = 0x002;
inline constexpr CK_RV CKR_SLOT_ID_INVALID = 0x003;
inline constexpr CK_RV CKR_GENERAL_ERROR = 0x005;
inline constexpr CK_RV CKR_FUNCTION_FAILED = 0x006;
inline constexpr CK_RV CKR_ARGUMENTS_BAD = 0x007;
inline constexpr CK_RV CKR_ATTRIBUTE_TYPE_INVALID = 0x012;
inline constexpr CK_RV CKR_ATTRIBUTE_VALUE_INVALID = 0x013;
inline constexpr CK_RV CKR_DEVICE_ERROR = 0x030;
inline constexpr CK_RV CKR_KEY_HANDLE_INVALID = 0x060;
inline constexpr CK_RV CKR_MECHANISM_INVALID = 0x070;
inline constexpr CK_RV CKR_OBJECT_HANDLE_INVALID = 0x082;
inline constexpr CK_RV CKR_OPERATION_ACTIVE = 0x090;
inline constexpr CK_RV CKR_OPERATION_NOT_INITIALIZED = 0x091;
// Wrong PINs are counted by the token; its CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY and
// CKF_USER_PIN_LOCKED flags follow the count until CKR_PIN_LOCKED is returned.
inline constexpr CK_RV CKR_PIN_INCORRECT = 0x0A0;
inline constexpr CK_RV CKR_PIN_INVALID = 0x0A1;
inline constexpr CK_RV CKR_PIN_LEN_RANGE = 0x0A2;
inline constexpr CK_RV CKR_PIN_LOCKED = 0x0A4;
inline constexpr CK_RV CKR_SESSION_HANDLE_INVALID = 0x0B3;
inline constexpr CK_RV CKR_SESSION_READ_ONLY = 0x0B5;
// C_InitToken returns this while any session is open on the slot.
inline constexpr CK_RV CKR_SESSION_EXISTS = 0x0B6;
inline constexpr CK_RV CKR_TEMPLATE_INCOMPLETE = 0x0D0;
inline constexpr CK_RV CKR_TEMPLATE_INCONSISTENT = 0x0D1;
inline constexpr CK_RV CKR_TOKEN_NOT_PRESENT = 0x0E0;
inline constexpr CK_RV CKR_TOKEN_NOT_RECOGNIZED = 0x0E1;
// A login holds for every session the application has with the token, so logging in again on
// another session gives this code.
inline constexpr CK_RV CKR_USER_ALREADY_LOGGED_IN = 0x100;
inline constexpr CK_RV CKR_USER_NOT_LOGGED_IN = 0x101;
inline constexpr CK_RV CKR_USER_PIN_NOT_INITIALIZED = 0x102;
inline constexpr CK_RV CKR_USER_TYPE_INVALID = 0x103;
inline constexpr CK_RV CKR_USER_ANOTHER_ALREADY_LOGGED_IN = 0x104;
// The output buffer was given but is too short. C_Sign then stores the length it needs in
// *signature_length, so the caller can retry with a buffer of that size.
inline constexpr CK_RV CKR_BUFFER_TOO_SMALL = 0x150;
// Every call made before C_Initialize gets this code; a second C_Initialize in the same process
// gets the one below.
inline constexpr CK_RV CKR_CRYPTOKI_NOT_INITIALIZED = 0x190;
inline constexpr CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

// Flags of slots, tokens, sessions and initialisation.
inline constexpr CK_FLAGS CKF_TOKEN_PRESENT = 0x001;
// Values repeat across different flag words: 0x002 means a removable slot, a read-write session
// and OS locking, and 0x004 means a hardware slot, a token that requires login and a serial
// session. Test each constant only against the flags field it belongs to.
inline constexpr CK_FLAGS CKF_REMOVABLE_DEVICE = 0x002;
inline constexpr CK_FLAGS CKF_HW_SLOT = 0x004;
inline constexpr CK_FLAGS CKF_LOGIN_REQUIRED = 0x004;
inline constexpr CK_FLAGS CKF_USER_PIN_INITIALIZED = 0x008;
inline constexpr CK_FLAGS CKF_TOKEN_INITIALIZED = 0x400;
inline constexpr CK_FLAGS CKF_USER_PIN_COUNT_LOW = 0x10000;
inline constexpr CK_FLAGS CKF_USER_PIN_FINAL_TRY = 0x20000;
inline constexpr CK_FLAGS CKF_USER_PIN_LOCKED = 0x40000;
// C_OpenSession needs CKF_SERIAL_SESSION in its flags. CKF_RW_SESSION is added for sessions that
// create, change or destroy token objects.
inline constexpr CK_FLAGS CKF_RW_SESSION = 0x002;
inline constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x004;
// A flag of the initialisation arguments: it lets the module use the operating system's locks when
// it is called from several threads.
inline constexpr CK_FLAGS CKF_OS_LOCKING_OK = 0x002;

// User types.
inline constexpr CK_USER_TYPE CKU_SO = 0;
// CKU_SO logs in to set the user PIN with C_InitPIN; CKU_USER logs in to use private objects and
// keys.
inline constexpr CK_USER_TYPE CKU_USER = 1;

// Object classes, certificate and key types, mechanisms.
inline constexpr CK_OBJECT_CLASS CKO_DATA = 0;
// The class goes in CKA_CLASS. A certificate object also needs CKA_CERTIFICATE_TYPE (CKC_X_509),
// and a key object needs CKA_KEY_TYPE (CKK_RSA).
inline constexpr CK_OBJECT_CLASS CKO_CERTIFICATE = 1;
inline constexpr CK_OBJECT_CLASS CKO_PUBLIC_KEY = 2;
inline constexpr CK_OBJECT_CLASS CKO_PRIVATE_KEY = 3;
inline constexpr CK_CERTIFICATE_TYPE CKC_X_509 = 0;
inline constexpr CK_KEY_TYPE CKK_RSA = 0;
inline constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS_KEY_PAIR_GEN = 0;
// CKM_RSA_PKCS pads with PKCS #1 v1.5 but does not hash: C_Sign signs exactly the bytes it is
// given, so the caller passes an already encoded digest.
inline constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS = 1;

// Attributes.
inline constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x000;
// CK_TRUE keeps the object on the token after the session ends; CK_FALSE makes it a session object
// that is destroyed when the session closes.
inline constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x001;
// CK_TRUE hides the object from any session where the user has not logged in.
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x002;
inline constexpr CK_ATTRIBUTE_TYPE CKA_LABEL = 0x003;
inline constexpr CK_ATTRIBUTE_TYPE CKA_APPLICATION = 0x010;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x011;
inline constexpr CK_ATTRIBUTE_TYPE CKA_OBJECT_ID = 0x012;
inline constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_TYPE = 0x080;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ISSUER = 0x081;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SERIAL_NUMBER = 0x082;
inline constexpr CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SUBJECT = 0x101;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
// A sensitive key's secret parts are never returned by C_GetAttributeValue; their ulValueLen comes
// back as CK_UNAVAILABLE_INFORMATION.
inline constexpr CK_ATTRIBUTE_TYPE CKA_SENSITIVE = 0x103;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ENCRYPT = 0x104;
inline constexpr CK_ATTRIBUTE_TYPE CKA_DECRYPT = 0x105;
inline constexpr CK_ATTRIBUTE_TYPE CKA_WRAP = 0x106;
inline constexpr CK_ATTRIBUTE_TYPE CKA_UNWRAP = 0x107;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SIGN = 0x108;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SIGN_RECOVER = 0x109;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VERIFY = 0x10A;
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODULUS = 0x120;
// Holds a CK_ULONG, for example 2048, so its ulValueLen is sizeof(CK_ULONG), which is 8 bytes on
// LP64 systems.
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODULUS_BITS = 0x121;
// A big-endian byte string with no leading zeros; for example, 65537 is the three bytes 01 00 01.
inline constexpr CK_ATTRIBUTE_TYPE CKA_PUBLIC_EXPONENT = 0x122;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE_EXPONENT = 0x123;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIME_1 = 0x124;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIME_2 = 0x125;
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXPONENT_1 = 0x126;
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXPONENT_2 = 0x127;
inline constexpr CK_ATTRIBUTE_TYPE CKA_COEFFICIENT = 0x128;
// CK_FALSE forbids moving the key off the token in any form, including wrapping it.
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXTRACTABLE = 0x162;
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODIFIABLE = 0x170;

// The functions, as a module exports them by these names.
using C_Initialize_t = CK_RV (*)(CK_VOID_PTR init_args);
using C_Finalize_t = CK_RV (*)(CK_VOID_PTR reserved);
using C_GetInfo_t = CK_RV (*)(CK_INFO* info);
using C_GetSlotList_t = CK_RV (*)(CK_BBOOL token_present, CK_SLOT_ID* slots, CK_ULONG* count);
using C_GetSlotInfo_t = CK_RV (*)(CK_SLOT_ID slot, CK_SLOT_INFO* info);
using C_GetTokenInfo_t = CK_RV (*)(CK_SLOT_ID slot, CK_TOKEN_INFO* info);
using C_InitToken_t = CK_RV (*)(CK_SLOT_ID slot, CK_UTF8CHAR* so_pin, CK_ULONG so_pin_length,
                                CK_UTF8CHAR* label32);
using C_InitPIN_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_UTF8CHAR* pin, CK_ULONG length);
using C_SetPIN_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_UTF8CHAR* old_pin, CK_ULONG old_length,
                             CK_UTF8CHAR* new_pin, CK_ULONG new_length);
using C_OpenSession_t = CK_RV (*)(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application,
                                  CK_NOTIFY notify, CK_SESSION_HANDLE* session);
using C_CloseSession_t = CK_RV (*)(CK_SESSION_HANDLE session);
using C_CloseAllSessions_t = CK_RV (*)(CK_SLOT_ID slot);
using C_Login_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin,
                            CK_ULONG length);
using C_Logout_t = CK_RV (*)(CK_SESSION_HANDLE session);
using C_CreateObject_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes,
                                   CK_ULONG count, CK_OBJECT_HANDLE* object);
using C_DestroyObject_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
using C_GetAttributeValue_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                        CK_ATTRIBUTE* attributes, CK_ULONG count);
using C_SetAttributeValue_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                        CK_ATTRIBUTE* attributes, CK_ULONG count);
using C_FindObjectsInit_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes,
                                      CK_ULONG count);
using C_FindObjects_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects,
                                  CK_ULONG max_count, CK_ULONG* count);
using C_FindObjectsFinal_t = CK_RV (*)(CK_SESSION_HANDLE session);
using C_SignInit_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism,
                               CK_OBJECT_HANDLE key);
using C_Sign_t = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG length,
                           CK_BYTE* signature, CK_ULONG* signature_length);

} // namespace veq::platform::pkcs11
