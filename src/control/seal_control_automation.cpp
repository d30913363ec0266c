/*
 * Implements the control's automation surface. A static dispatch table maps each dispatch ID and
 * name to a method or property accessor, so late-bound and early-bound callers reach the same
 * code. Most methods forward the control itself to an operation function, or change a flag, and
 * then return S_OK whatever the operation did. Callers learn outcomes only through out parameters
 * or what the operation shows. The entity property is kept as text and handed back as a new BSTR.
 */
#include "platform/text/text.h"
#include "src/control/seal_control.h"
#include "src/operations/batch_sealing.h"
#include "src/operations/certificate_check.h"
#include "src/operations/print_control.h"
#include "src/operations/sealing.h"
#include "src/operations/verification.h"

namespace veq::control {

const com::DispatchTable<IVEQESforWord>& SealControl::Members() {
  using I = IVEQESforWord;
  // A function-local static, built on first call, so every later lookup shares one table; the get
  // and put entries share DISPID_VEQ_SEALENTITY, as a property's two accessors do.
  static const com::DispatchTable<I> table{
      com::DualMethod<&I::Activate>(DISPID_VEQ_ACTIVATE, u"Activate"),
      com::DualMethod<&I::Deactivate>(DISPID_VEQ_DEACTIVATE, u"Deactivate"),
      com::DualMethod<&I::Refresh>(DISPID_VEQ_REFRESH, u"Refresh"),
      com::DualMethod<&I::VerifyMe>(DISPID_VEQ_VERIFYME, u"VerifyMe"),
      com::DualMethod<&I::SealMe>(DISPID_VEQ_SEALME, u"SealMe"),
      com::DualMethod<&I::CatchMe>(DISPID_VEQ_CATCHME, u"CatchMe"),
      com::DualMethod<&I::PrintMe>(DISPID_VEQ_PRINTME, u"PrintMe"),
      com::DualMethod<&I::BatchMe>(DISPID_VEQ_BATCHME, u"BatchMe"),
      com::DualMethod<&I::DoPassword>(DISPID_VEQ_DOPASSWORD, u"DoPassword"),
      com::DualMethod<&I::VerifyCert>(DISPID_VEQ_VERIFYCERT, u"VerifyCert"),
      com::DualMethod<&I::ConvertMe>(DISPID_VEQ_CONVERTME, u"ConvertMe"),
      com::DualPropertyGet<&I::get_VEQSealEntity>(DISPID_VEQ_SEALENTITY, u"VEQSealEntity"),
      com::DualPropertyPut<&I::put_VEQSealEntity>(DISPID_VEQ_SEALENTITY, u"VEQSealEntity"),
  };
  return table;
}

HRESULT SealControl::Activate() {
  // Activates in place only when a site is set and no window exists yet, so a repeated call does
  // not make a second window; without a site the call does nothing and still succeeds.
  if (client_site_ && !window_)
    DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client_site_.Get(), 0, nullptr, nullptr);
  return S_OK;
}

HRESULT SealControl::Deactivate() {
  InPlaceDeactivate();
  return S_OK;
}

HRESULT SealControl::Refresh() {
  // Both checks are needed because the platform window manager may be absent; TRUE asks for
  // background erasing, which the window procedure answers without drawing.
  if (window_ && HaveWindows())
    Windows().InvalidateRect(window_, nullptr, TRUE);
  return S_OK;
}

HRESULT SealControl::VerifyMe(LONG* pVerifyFail) {
  // Starts at 0, so an operation that never writes it reports 0; the value is copied out only when
  // the caller passed somewhere to put it.
  LONG fail = 0;
  operations::CheckBinding(*this, &fail);
  if (pVerifyFail)
    *pVerifyFail = fail;
  return S_OK;
}

HRESULT SealControl::SealMe() {
  operations::DoSeal(*this);
  return S_OK;
}

HRESULT SealControl::CatchMe(LONG* pRetVal) {
  if (pRetVal)
    *pRetVal = flags_.hand_off ? 1 : 0;
  return S_OK;
}

HRESULT SealControl::PrintMe(BSTR DoPassword, LONG ReadValue, BSTR* pPrintCtrlPassword,
                             BSTR* pPrintPassword, LONG* pPrintNum, LONG* pPrintCurNum) {
  operations::PrintControl(*this, com::BstrView(DoPassword), ReadValue, pPrintCtrlPassword,
                           pPrintPassword, pPrintNum, pPrintCurNum);
  return S_OK;
}

HRESULT SealControl::BatchMe(BSTR newVal) {
  // The BSTR is narrowed to ANSI before the batch operation sees it.
  operations::BatchSeal(*this, text::WideToAnsi(com::BstrView(newVal)));
  return S_OK;
}

HRESULT SealControl::DoPassword(BSTR bstrPassword) {
  // Replaces any earlier password as ANSI text; nothing is checked here, the text is only stored.
  password_text_ = text::WideToAnsi(com::BstrView(bstrPassword));
  return S_OK;
}

HRESULT SealControl::VerifyCert(LONG*) {
  // The answer is told to the user; the out value is left as the caller passed it.
  operations::CheckCertificate(*this, 0, std::string());
  return S_OK;
}

HRESULT SealControl::ConvertMe() {
  flags_.busy = false;
  flags_.converted = true;
  MarkChanged();
  return S_OK;
}

HRESULT SealControl::get_VEQSealEntity(BSTR* pVal) {
  // A null out pointer is refused with E_POINTER, unlike the LONG out parameters above; the
  // returned BSTR is a fresh copy of entity_text_.
  if (!pVal)
    return E_POINTER;
  *pVal = com::Bstr(entity_text_).Detach();
  return S_OK;
}

HRESULT SealControl::put_VEQSealEntity(BSTR newVal) {
  // Only the text changes here; drawing parses it before the next paint.
  SetEntityText(std::u16string(com::BstrView(newVal)));
  return S_OK;
}

} // namespace veq::control
