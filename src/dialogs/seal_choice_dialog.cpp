/*
 * Lets the user pick one of a list of seal names in a modal list dialog: the names fill the list
 * with the first one preselected, and OnOK reads the selected index into chosen, which ChooseSeal
 * returns.
 */
#include "src/dialogs/seal_choice_dialog.h"

#include "platform/ui/dialog.h"
#include "src/dialogs/bitmap_button.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"

namespace veq::dialogs {

namespace {

class SealChoiceDialog : public platform::Dialog {
public:
  explicit SealChoiceDialog(const std::vector<std::string>& names)
      : Dialog(*resources::LoadDialogTemplate(resources::IDD_SEAL_CHOICE)), names_(names) {}

  int chosen = -1;

protected:
  BOOL OnInitDialog() override {
    for (const std::string& name : names_)
      AddItem(resources::IDC_SEAL_LIST, name);
    if (!names_.empty())
      SetCurrentItem(resources::IDC_SEAL_LIST, 0);
    ok_.Attach(Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
    cancel_.Attach(Window(), IDCANCEL, resources::IDB_CANCEL, resources::IDB_CANCEL_HOT);
    return TRUE;
  }

  void OnOK() override {
    chosen = CurrentItem(resources::IDC_SEAL_LIST);
    Dialog::OnOK();
  }

private:
  // Held by reference; ChooseSeal's argument outlives the dialog, which lives only inside that
  // call.
  const std::vector<std::string>& names_;
  BitmapButton ok_;
  BitmapButton cancel_;
};

} // namespace

std::optional<int> ChooseSeal(HWND owner, const std::vector<std::string>& names_gbk) {
  SealChoiceDialog dialog(names_gbk);
  // A negative index, including the initial -1, counts as no choice.
  if (dialog.DoModal(owner) != IDOK || dialog.chosen < 0)
    return std::nullopt;
  return dialog.chosen;
}

} // namespace veq::dialogs
