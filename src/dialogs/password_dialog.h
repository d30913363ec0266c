// The password dialog (template 209): one password asked under the caller's prompt.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/wintypes.h"
#include "src/dialogs/bitmap_button.h"

#include <optional>
#include <string>

namespace veq::dialogs {

class PasswordDialog : public platform::Dialog {
public:
  PasswordDialog();

  // Set before DoModal (ANSI); empty keeps the template's "请您输入密码:".
  std::string prompt;
  // Starts empty; what was typed, read back after OK (ANSI).
  std::string password;

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

private:
  BitmapButton ok_;
  BitmapButton cancel_;
};

// The typed password on OK (possibly empty: callers that need one refuse an empty answer);
// nothing on cancel. An empty prompt gives the default one.
std::optional<std::string> AskPassword(HWND owner, const std::string& prompt_gbk);

} // namespace veq::dialogs
