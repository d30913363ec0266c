#include "platform/platform.h"
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"
#include "src/operations/control_operations.h"

namespace veq::operations {

void PrintControl(control::SealControl& control, std::u16string_view access_code, LONG read_value,
                  BSTR* print_ctrl_password, BSTR* print_password, LONG* print_num,
                  LONG* print_cur_num) {
  // Only a caller that knows the access code may see or change the print settings; anybody
  // else gets a quiet no-op, as the enforcing component expects.
  if (text::WideToAnsi(access_code) != crypto::PrintAccessCode())
    return;
  entity::SealEntity& entity = control.Entity();
  if (read_value != 0) {
    if (print_ctrl_password) {
      SysFreeString(*print_ctrl_password);
      *print_ctrl_password = com::Bstr::FromAnsi(entity.PrintCtrlPassword).Detach();
    }
    if (print_password) {
      SysFreeString(*print_password);
      *print_password = com::Bstr::FromAnsi(entity.PrintPassword).Detach();
    }
    if (print_num)
      *print_num = entity.PrintNum;
    if (print_cur_num)
      *print_cur_num = entity.PrintCurNum;
    return;
  }
  entity.PrintCtrlPassword =
      print_ctrl_password ? text::WideToAnsi(com::BstrView(*print_ctrl_password)) : std::string();
  entity.PrintPassword =
      print_password ? text::WideToAnsi(com::BstrView(*print_password)) : std::string();
  entity.PrintNum = print_num ? *print_num : 0;
  entity.PrintCurNum = print_cur_num ? *print_cur_num : 0;
  control.SyncEntity(false);
  control.AfterChange();
}

void HandOverPrintSettings(control::SealControl& control) {
  control.Flags().hand_off = true;
  com::ScopedComInit com_init;
  com::ComPtr<ISealCompanion> companion;
  if (FAILED(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                              control::IID_ISealCompanion, companion.PutVoid())) ||
      !companion) {
    control.Flags().hand_off = true;
    return;
  }
  const entity::SealEntity& entity = control.Entity();
  com::Bstr title = com::Bstr::FromAnsi(control.ContainerTitle());
  HRESULT hr = companion->SetContainerTitle(title.Get());
  if (SUCCEEDED(hr)) {
    com::Bstr code = com::Bstr::FromAnsi(crypto::PrintAccessCode());
    com::Bstr ctrl = com::Bstr::FromAnsi(entity.PrintCtrlPassword);
    com::Bstr print = com::Bstr::FromAnsi(entity.PrintPassword);
    hr = companion->RegisterPrintControl(code.Get(), ctrl.Get(), print.Get(), entity.PrintNum,
                                         entity.PrintCurNum);
  }
  // A failing component is caught here: the flag then says nothing was handed off.
  control.Flags().hand_off = SUCCEEDED(hr);
}

} // namespace veq::operations
