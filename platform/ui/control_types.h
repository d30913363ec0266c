// The vocabulary of dialogs and their controls: the standard control classes' styles,
// messages and notifications, owner drawing, and the property sheet notifications. The values
// are the platform's own.
#pragma once

#include "platform/ui/ui_types.h"
#include "platform/wintypes.h"

#include <cstdint>

using INT_PTR = std::intptr_t;

// More window messages.
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_PRINTCLIENT = 0x0318;

// Dialog styles.
constexpr DWORD DS_MODALFRAME = 0x80u;
constexpr DWORD DS_CENTER = 0x800u;

// The class of dialog windows.
constexpr const char* WC_DIALOG = "#32770";

// Standard control classes.
constexpr const char* WC_BUTTON = "Button";
constexpr const char* WC_EDIT = "Edit";
constexpr const char* WC_STATIC = "Static";
constexpr const char* WC_COMBOBOX = "ComboBox";
constexpr const char* WC_LISTBOX = "ListBox";
constexpr const char* PROGRESS_CLASS = "msctls_progress32";

// Button styles (the low four bits are the kind) and messages.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

// Edit styles, messages and notifications.
constexpr DWORD ES_AUTOHSCROLL = 0x80u;
constexpr DWORD ES_PASSWORD = 0x20u;
constexpr DWORD ES_READONLY = 0x800u;
constexpr DWORD ES_NUMBER = 0x2000u;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr WORD EN_CHANGE = 0x0300;

// Static styles and notifications.
constexpr DWORD SS_LEFT = 0x0u;
constexpr DWORD SS_CENTER = 0x1u;
constexpr DWORD SS_BITMAP = 0xEu;
constexpr DWORD SS_OWNERDRAW = 0xDu;
constexpr DWORD SS_NOTIFY = 0x100u;
constexpr DWORD SS_TYPEMASK = 0x1Fu;
constexpr WORD STN_CLICKED = 0;

// Combo box styles, messages and notifications.
constexpr DWORD CBS_DROPDOWN = 0x2u;
constexpr DWORD CBS_DROPDOWNLIST = 0x3u;
constexpr DWORD CBS_TYPEMASK = 0x3u;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;

// List box styles, messages and notifications.
constexpr DWORD LBS_NOTIFY = 0x1u;
constexpr DWORD LBS_MULTIPLESEL = 0x8u;
constexpr DWORD LBS_EXTENDEDSEL = 0x800u;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;

// Progress bars (PBM_SETRANGE and PBM_SETPOS are with the window messages).
// PBM_GETRANGE answers the low limit for wParam TRUE, the high one for FALSE.
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;

// Owner drawing.
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1;
constexpr UINT ODS_SELECTED = 0x1;
constexpr UINT ODS_DISABLED = 0x4;
constexpr UINT ODS_FOCUS = 0x10;
constexpr UINT ODS_HOTLIGHT = 0x40;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  std::uintptr_t itemData;
};

// WM_NOTIFY's header, and the property sheet notifications that travel in it.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr UINT PSN_APPLY = PSN_FIRST - 2;
constexpr UINT PSN_RESET = PSN_FIRST - 3;
