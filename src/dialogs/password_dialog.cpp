/*
 * Runs the password dialog: OnInitDialog shows the caller's prompt and any preset password, OnOK
 * reads the typed text back into password, and AskPassword wraps one modal run, answering nothing
 * unless it ended with IDOK.
 */
#include "src/dialogs/password_dialog.h"

#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"

namespace veq::dialogs {

PasswordDialog::PasswordDialog()
    : Dialog(*resources::LoadDialogTemplate(resources::IDD_PASSWORD)) {}

BOOL PasswordDialog::OnInitDialog() {
  ok_.Attach(Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
  cancel_.Attach(Window(), IDCANCEL, resources::IDB_CANCEL, resources::IDB_CANCEL_HOT);
  if (!prompt.empty())
    SetDlgItemText(resources::IDC_PROMPT, prompt);
  SetDlgItemText(resources::IDC_PASSWORD, password);
  return TRUE;
}

void PasswordDialog::OnOK() {
  // Read before Dialog::OnOK ends the dialog, while the edit control still exists.
  password = GetDlgItemText(resources::IDC_PASSWORD);
  Dialog::OnOK();
}

std::optional<std::string> AskPassword(HWND owner, const std::string& prompt_gbk) {
  PasswordDialog dialog;
  dialog.prompt = prompt_gbk;
  if (dialog.DoModal(owner) != IDOK)
    return std::nullopt;
  return dialog.password;
}

} // namespace veq::dialogs
