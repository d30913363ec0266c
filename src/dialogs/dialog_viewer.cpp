#include "src/dialogs/dialog_viewer.h"

#include "src/dialogs/about_dialog.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/seal_choice_dialog.h"
#include "src/resources/dialog_templates.h"

#include <algorithm>

namespace veq::dialogs {

namespace {

struct ViewableDialog {
  int id;
  void (*open)(HWND owner);
};

constexpr ViewableDialog kViewable[] = {
    {resources::IDD_ABOUT, [](HWND owner) { ShowAbout(owner); }},
    {resources::IDD_PASSWORD, [](HWND owner) { AskPassword(owner, {}); }},
    {resources::IDD_SEAL_CHOICE,
     [](HWND owner) { ChooseSeal(owner, resources::SampleSealNames()); }},
};

} // namespace

std::vector<int> ViewableDialogIds() {
  std::vector<int> ids;
  for (const ViewableDialog& dialog : kViewable)
    ids.push_back(dialog.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool OpenDialogForViewing(int id, HWND owner) {
  for (const ViewableDialog& dialog : kViewable) {
    if (dialog.id == id) {
      dialog.open(owner);
      return true;
    }
  }
  return false;
}

} // namespace veq::dialogs
