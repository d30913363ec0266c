// The fingerprint reader control as its containers see it: a windowed control with one dual
// interface (the fingerprint data it checks against, and the method that starts a check) and
// one outgoing event interface (a user recognised, a finger not recognised).
//
// The fingerprint data is a text of lines, one per enrolled finger: the user's name, a tab,
// and the finger's own text; empty lines and lines starting with "#" are skipped. A finger
// that matches one of them is recognised as that line's user.
//
// There is no reader device here: the finger comes from whoever plays the user. Activated in
// place, the control takes over its site's window (the dialog's control), shows what it is
// doing as that window's text, takes typed text (WM_SETTEXT) as the finger laid on it and a
// click as the finger pressed down, which reads it.
#pragma once

#include "platform/com/com.h"

namespace veq::components {

// {68AA696A-D072-4989-B1E2-DA24CEC2188D}
inline constexpr CLSID CLSID_FingerprintReader = {
    0x68AA696A, 0xD072, 0x4989, {0xB1, 0xE2, 0xDA, 0x24, 0xCE, 0xC2, 0x18, 0x8D}};
// Our dual interface and event interface.
// {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D11}
inline constexpr IID IID_IFingerprintReader = {
    0x5B0D7E52, 0x6C61, 0x4E0B, {0x9A, 0x43, 0x1F, 0x7C, 0x2B, 0x8E, 0x9D, 0x11}};
// {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D12}
inline constexpr IID DIID_FingerprintReaderEvents = {
    0x5B0D7E52, 0x6C61, 0x4E0B, {0x9A, 0x43, 0x1F, 0x7C, 0x2B, 0x8E, 0x9D, 0x12}};

// The string property that holds the fingerprint data.
inline constexpr DISPID kFingerprintDataDispId = 0x68030000;
// The method that starts a check: the reader waits for a finger.
inline constexpr DISPID kStartCheckDispId = 0x6003000B;
// Events, each with one text by reference: 1 the user recognised; 2 a finger read that the
// data does not hold (the text is empty). After event 1 the check is over; after event 2 the
// reader waits for another finger.
inline constexpr DISPID kUserRecognisedEvent = 1;
inline constexpr DISPID kFingerNotRecognisedEvent = 2;

} // namespace veq::components

struct IFingerprintReader : IDispatch {
  static constexpr const IID& kIid = veq::components::IID_IFingerprintReader;
  using Base = IDispatch;
  virtual HRESULT get_FingerprintData(BSTR* data) = 0;
  virtual HRESULT put_FingerprintData(BSTR data) = 0;
  virtual HRESULT StartCheck() = 0;

protected:
  ~IFingerprintReader() = default;
};
