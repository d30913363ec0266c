/*
 * Shows the about box modally. The template is loaded when the object is built and the banner
 * control is attached and filled in OnInitDialog. A click on the banner, or a left button press on
 * the dialog's own surface, ends the dialog with IDOK.
 */
#include "src/dialogs/about_dialog.h"

#include "platform/text/text.h"
#include "platform/ui/dialog.h"
#include "src/dialogs/picture_control.h"
#include "src/resources/dialog_templates.h"

namespace veq::dialogs {

namespace {

class AboutDialog : public platform::Dialog {
public:
  AboutDialog() : Dialog(*resources::LoadDialogTemplate(resources::IDD_ABOUT)) {}

protected:
  BOOL OnInitDialog() override {
    banner_.Attach(Window(), resources::IDC_BANNER);
    banner_.LoadBanner(text::Utf8ToAnsi(kAboutBannerFile), kAboutBannerResource);
    return TRUE;
  }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // A click on the banner arrives as a command notification from the control, not as a mouse
    // message to the dialog, so it is caught here.
    if (LOWORD(wParam) == resources::IDC_BANNER && HIWORD(wParam) == STN_CLICKED) {
      EndDialog(IDOK);
      return TRUE;
    }
    return Dialog::OnCommand(wParam, lParam);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Presses on the dialog surface outside any control land here.
    if (message == WM_LBUTTONDOWN) {
      EndDialog(IDOK);
      return 0;
    }
    return Dialog::WindowProc(message, wParam, lParam);
  }

private:
  PictureControl banner_;
};

} // namespace

void ShowAbout(HWND owner) {
  AboutDialog dialog;
  dialog.DoModal(owner);
}

} // namespace veq::dialogs
