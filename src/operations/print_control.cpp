#include "src/operations/print_control.h"

#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/crypto/system_keys.h"

namespace veq::operations {

void PrintControl(control::SealControl& control, std::u16string_view access_code, LONG read_value,
                  BSTR* print_ctrl_password, BSTR* print_password, LONG* print_num,
                  LONG* print_cur_num) {
  // Only a caller that knows the access code may see or change the print settings; anybody
  // else gets a quiet no-op, as the enforcing component expects.
  if (text::WideToAnsi(access_code) != crypto::PrintAccessCode())
    return;
  const entity::SealEntity& entity = control.Entity();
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
  entity::SealEntity changed = entity;
  changed.PrintCtrlPassword =
      print_ctrl_password ? text::WideToAnsi(com::BstrView(*print_ctrl_password)) : std::string();
  changed.PrintPassword =
      print_password ? text::WideToAnsi(com::BstrView(*print_password)) : std::string();
  changed.PrintNum = print_num ? *print_num : 0;
  changed.PrintCurNum = print_cur_num ? *print_cur_num : 0;
  control.SetEntity(std::move(changed));
  control.SyncEntity(false);
  control.AfterChange();
}

void HandOverPrintSettings(control::SealControl& control) {
  control.SetFlag(&control::ControlFlags::hand_off, true);
  bool companion_failed = false;
  {
    com::ScopedComInit com_init;
    com::ComPtr<ISealCompanion> companion;
    if (SUCCEEDED(CoCreateInstance(control::CLSID_SealCompanion, nullptr, CLSCTX_INPROC_SERVER,
                                   control::IID_ISealCompanion, companion.PutVoid())) &&
        companion) {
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
      companion_failed = FAILED(hr);
    }
    // The component library is uninitialised here, on every path.
  }
  // The flag ends set, also when no companion could be made (there was nobody to hand the
  // settings to, and that is no error); it ends cleared only when the companion failed a call.
  control.SetFlag(&control::ControlFlags::hand_off, !companion_failed);
}

} // namespace veq::operations
