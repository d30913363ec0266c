// Batch sealing (BatchMe): a control sealed from a template entity text, open only to a caller
// that set the batch password first (DoPassword). No dialog, no question, no upload, no lock:
// the template's settings, signer, images and print values, the control's own document
// digest and the local clock.
#pragma once

#include <functional>
#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// The access check of batch sealing on the control's password text.
bool BatchAccessGranted(const std::string& password);

// DoBatch: seals the control from `template_text` (ANSI). 1 when a seal was stored; 0 when the
// template was rejected or the document could not be read, and then the seal is as it was.
// Sets the print-settings-changed flag when the template's print values differ from the
// control's, as sealing does.
int DoBatch(control::SealControl& control, const std::string& template_text);

// BatchMe: the access check, then DoBatch and, when the print values changed, their handover
// (`hand_over_print`, the document companion by default). A refused access does nothing.
// Returns DoBatch's result (0 when refused).
int BatchSeal(control::SealControl& control, const std::string& template_text,
              const std::function<void(control::SealControl&)>& hand_over_print = {});

} // namespace veq::operations
