// The seal server's two client components as their callers see them: dual interfaces whose
// own methods follow the four IDispatch slots, so each method sits at a fixed position of the
// function table (positions count from 1: three IUnknown, four IDispatch, then these). Every
// argument is a BSTR and every result a BSTR through the last parameter. Unused positions are
// kept only to hold the places; they answer E_NOTIMPL.
#pragma once

#include "platform/com/com.h"

namespace veq::components {

inline constexpr const char16_t* kManageClientProgId = u"VEQESealManageClient.GetInfo";
inline constexpr const char16_t* kServerDllProgId = u"VEQESealServerDll.ServerDll";

// {71B31116-3E2C-4818-8C1F-D9256709ED18}
inline constexpr IID IID_IESealManageClient = {
    0x71B31116, 0x3E2C, 0x4818, {0x8C, 0x1F, 0xD9, 0x25, 0x67, 0x09, 0xED, 0x18}};
// {D6127280-163D-4967-B19D-2857E6651805}
inline constexpr IID IID_IESealServerDll = {
    0xD6127280, 0x163D, 0x4967, {0xB1, 0x9D, 0x28, 0x57, 0xE6, 0x65, 0x18, 0x05}};

// Our classes behind the ProgIDs.
// {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D01}
inline constexpr CLSID CLSID_ESealManageClient = {
    0x5B0D7E52, 0x6C61, 0x4E0B, {0x9A, 0x43, 0x1F, 0x7C, 0x2B, 0x8E, 0x9D, 0x01}};
// {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D02}
inline constexpr CLSID CLSID_ESealServerDll = {
    0x5B0D7E52, 0x6C61, 0x4E0B, {0x9A, 0x43, 0x1F, 0x7C, 0x2B, 0x8E, 0x9D, 0x02}};

// The first field of the seal data text of position 22.
inline constexpr const char* kSealDataMarker = "VEQESealServerData";

} // namespace veq::components

struct IESealManageClient : IDispatch {
  static constexpr const IID& kIid = veq::components::IID_IESealManageClient;
  using Base = IDispatch;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  // 12: the user's identifier when the password is right, else "".
  virtual HRESULT CheckUserRights(BSTR url, BSTR user, BSTR password, BSTR access_code,
                                  BSTR* ident) = 0;
  // 13: the user's fingerprint data, "" when none or the login fails.
  virtual HRESULT GetFingerprintData(BSTR url, BSTR user, BSTR password, BSTR access_code,
                                     BSTR* fingerprint) = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  // 20: sends the file at local_path; "OK" when the server stored it, else "".
  virtual HRESULT UploadFile(BSTR url, BSTR user, BSTR password, BSTR status, BSTR local_path,
                             BSTR flag, BSTR access_code, BSTR* result) = 0;
  // 21: "1" when the server wants sealed documents, "0" when not, "" on failure.
  virtual HRESULT GetUploadFlag(BSTR url, BSTR access_code, BSTR* flag) = 0;
  // 22: the user's seals as the seal data text, "" on failure.
  virtual HRESULT GetSealData(BSTR url, BSTR user, BSTR password, BSTR access_code, BSTR* text) = 0;
  // 23: a detached signature (CMS, Base64) over `statement` (Base64) by the key of the user's
  // seal whose certificate is `certificate` (Base64 DER); "" when the login fails or the
  // server holds no such key.
  virtual HRESULT SignStatement(BSTR url, BSTR user, BSTR password, BSTR access_code,
                                BSTR certificate, BSTR statement, BSTR* signed_data) = 0;

protected:
  ~IESealManageClient() = default;
};

struct IESealServerDll : IDispatch {
  static constexpr const IID& kIid = veq::components::IID_IESealServerDll;
  using Base = IDispatch;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  // 10: asks the person for handwriting; answers ink text, "" when they cancel.
  virtual HRESULT CaptureSignature(BSTR title, BSTR* ink) = 0;
  // 11: asks the person for the seal's text; answers the encrypted text of the seal picture,
  // "" when they cancel or the access code is wrong.
  virtual HRESULT DrawSeal(BSTR access_code, BSTR title, BSTR* answer) = 0;

protected:
  ~IESealServerDll() = default;
};
