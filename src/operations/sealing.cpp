#include "src/operations/sealing.h"

#include "src/control/seal_control.h"

namespace veq::operations {

int DoSeal(control::SealControl& control) {
  control.SetTrace("DoSeal");
  return 0; // a stub: nothing is stored yet
}

void SealAndUpload(control::SealControl& control) {
  control.SetSealingPassword(std::string());
  DoSeal(control);
  control.SetSealingPassword(std::string());
}

} // namespace veq::operations
