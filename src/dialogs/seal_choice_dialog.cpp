#include "src/dialogs/seal_choice_dialog.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "src/resources/key_texts.h"

namespace veq::dialogs {

namespace {

constexpr int kTemplateId = 211;
constexpr int kSealList = 1501;

platform::DialogControl Control(int id, const char* class_name, std::string text) {
  platform::DialogControl control;
  control.id = id;
  control.class_name = class_name;
  control.text = std::move(text);
  return control;
}

} // namespace

std::optional<int> ChooseSeal(HWND /*owner*/, const std::vector<std::string>& names_gbk) {
  namespace kt = resources::keytext;
  platform::DialogRequest request;
  request.template_id = kTemplateId;
  request.caption = kt::kChooseSealCaption;
  request.controls.push_back(Control(-1, "Static", kt::kChooseSealPrompt));
  platform::DialogControl list = Control(kSealList, "ComboBox", {});
  for (const std::string& name : names_gbk)
    list.items.push_back(text::AnsiToUtf8(name));
  list.selected = names_gbk.empty() ? -1 : 0;
  request.controls.push_back(list);
  request.controls.push_back(Control(IDOK, "Button", kt::kOk));
  request.controls.push_back(Control(IDCANCEL, "Button", kt::kCancel));

  platform::Driver& driver = *platform::Current().driver;
  for (;;) {
    for (const platform::DialogAction& action : driver.AnswerDialog(request)) {
      using Kind = platform::DialogAction::Kind;
      if (action.kind == Kind::kSelect && action.control_id == kSealList && action.value >= 0 &&
          action.value < static_cast<int>(names_gbk.size()))
        request.controls[1].selected = action.value;
      if (action.kind == Kind::kPress && action.control_id == IDOK) {
        if (request.controls[1].selected < 0)
          return std::nullopt;
        return request.controls[1].selected;
      }
      if (action.kind == Kind::kPress && action.control_id == IDCANCEL)
        return std::nullopt;
    }
  }
}

} // namespace veq::dialogs
