// The standard controls (Button, Edit, Static, ComboBox, ListBox, msctls_progress32) as the
// window manager makes them: each keeps its own state (check, items, selection, limit,
// position) and answers the class's messages. What a person does to a control (a click, a
// choice, typing) is a function here too, so a script, a terminal and a test act on a dialog
// the way a mouse and a keyboard would: the control changes, then tells its parent through
// WM_COMMAND with the platform's notification code.
//
// Changes a program makes (BM_SETCHECK, CB_SETCURSEL, WM_SETTEXT) notify nobody.
#pragma once

#include "platform/ui/control_types.h"
#include "platform/ui/driver.h"
#include "platform/ui/window_manager.h"

#include <string>
#include <vector>

namespace veq::platform {

// Our own control classes that dialog templates name. A picture (a banner) shows a picture
// and its window text names it; a preview is drawn by its dialog (WM_DRAWITEM).
inline constexpr const char* WC_PICTURE = "VEQPicture";
inline constexpr const char* WC_PREVIEW = "VEQPreview";

bool IsStandardControlClass(const std::string& class_name);
// A new handler, with its own state, for a control of a standard class; empty for another.
MessageHandler MakeStandardControlHandler(WindowManager& windows, const std::string& class_name);

// The control as the user sees it (DialogControl's fields).
DialogControl DescribeControl(HWND control);

// A person acting on a control. Each throws UnexpectedRequest, naming the control, when a
// person could not do it: the control is hidden or disabled, is of the wrong kind, or the
// item is not there.
void ClickControl(HWND control);
void SetControlCheck(HWND control, int check);
// Replaces what the edit or editable combo box holds, as typing would (cut to its limit).
void TypeIntoControl(HWND control, const std::string& ansi);
void SelectControlItem(HWND control, int index);
void SelectControlItems(HWND control, const std::vector<int>& indexes);

} // namespace veq::platform
