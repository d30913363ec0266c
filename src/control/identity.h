// The seal control's identity: class, interfaces, type library and names, as registered and
// as containers and macros know them.
#pragma once

#include "platform/wintypes.h"

namespace veq::control {

// {3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}
inline constexpr CLSID CLSID_VEQESforWord = {
    0x3D5EF625, 0x4272, 0x46FF, {0x9C, 0xCF, 0x9C, 0xF5, 0x63, 0xA5, 0xFA, 0x0F}};
// {C12FE2CA-C323-44A1-9B94-761C952DA95F}
inline constexpr IID IID_IVEQESforWord = {
    0xC12FE2CA, 0xC323, 0x44A1, {0x9B, 0x94, 0x76, 0x1C, 0x95, 0x2D, 0xA9, 0x5F}};
// {C369D0A0-281F-4560-BDFB-E5C030156DB7}: the control fires no events.
inline constexpr IID DIID__IVEQESforWordEvents = {
    0xC369D0A0, 0x281F, 0x4560, {0xBD, 0xFB, 0xE5, 0xC0, 0x30, 0x15, 0x6D, 0xB7}};
// {42D43527-B567-46D6-BE10-216B017B7E07}, version 1.1
inline constexpr GUID LIBID_VEQESforWordLib = {
    0x42D43527, 0xB567, 0x46D6, {0xBE, 0x10, 0x21, 0x6B, 0x01, 0x7B, 0x7E, 0x07}};
inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 1;

// Component categories: safe for scripting, safe for initialising.
inline constexpr GUID CATID_SafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr GUID CATID_SafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

inline constexpr const char* kProgId = "VAVIDeredivAdur.VEQESforWord.1";
inline constexpr const char* kVersionIndependentProgId = "VAVIDeredivAdur.VEQESforWord";
inline constexpr const char* kClassString = "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}";

// Dispatch ids of IVEQESforWord.
enum VeqDispId : DISPID {
  DISPID_VEQ_ACTIVATE = 1,
  DISPID_VEQ_DEACTIVATE = 2,
  DISPID_VEQ_REFRESH = 3,
  DISPID_VEQ_VERIFYME = 4,
  DISPID_VEQ_SEALME = 5,
  DISPID_VEQ_CATCHME = 6,
  DISPID_VEQ_PRINTME = 7,
  DISPID_VEQ_BATCHME = 8,
  DISPID_VEQ_DOPASSWORD = 9,
  DISPID_VEQ_VERIFYCERT = 10,
  DISPID_VEQ_CONVERTME = 11,
  DISPID_VEQ_SEALENTITY = 99,
};

// The document companion component that the control hands print settings and placement
// questions to.
// {3FC8C3B7-5F4F-4C46-938E-1C930B2EDD5B}
inline constexpr CLSID CLSID_SealCompanion = {
    0x3FC8C3B7, 0x5F4F, 0x4C46, {0x93, 0x8E, 0x1C, 0x93, 0x0B, 0x2E, 0xDD, 0x5B}};
// {66FA89AB-F224-4D35-A4F3-49C0DED784A9}
inline constexpr IID IID_ISealCompanion = {
    0x66FA89AB, 0xF224, 0x4D35, {0xA4, 0xF3, 0x49, 0xC0, 0xDE, 0xD7, 0x84, 0xA9}};

// The word processor's application events interface.
// {000209FE-0000-0000-C000-000000000046}
inline constexpr IID DIID_ApplicationEvents = {
    0x000209FE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Timer and window messages of the control.
inline constexpr UINT_PTR kRefreshTimerId = 4024;
inline constexpr UINT kRefreshTimerMs = 5000;
// The word processor's events arrive as messages 3024 + event dispatch id.
inline constexpr UINT kWordEventMessageBase = 3024;

// Resource ids the control uses.
inline constexpr int IDC_SEAL_NORMAL = 1554;
inline constexpr int IDC_SEAL_MOVE = 1592;
inline constexpr int IDB_TOOLBOX = 102;

} // namespace veq::control
