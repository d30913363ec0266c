/*
 * Serves the companion that seal controls call into. Each method finds its document through
 * Document(), which prefers the document chosen by SetContainerTitle and otherwise uses the
 * document of the application's current seal. CallingSeal narrows that to a seal that is in the
 * document, not removed and inside model().seals. Members maps each dispatch id to a vtable
 * method, and RaiseIfFailed turns a failing HRESULT into an error for late-bound callers.
 * RegisterPrintControl writes four document variables that ReadPrintControl reads back.
 */
#include "host/companion/seal_companion.h"

#include "platform/text/text.h"
#include "src/crypto/system_keys.h"

namespace veq::host::companion {

using com::ComPtr;
using com::Invocation;

namespace {

// Turns a failed vtable call into an error raised to a late-bound caller.
HRESULT RaiseIfFailed(Invocation& call, HRESULT hr) {
  // Access denied and a missing calling seal get their own messages, and any other failure gets a
  // generic one; the HRESULT goes on unchanged with the message.
  if (hr == E_ACCESSDENIED)
    return call.Raise(u"Access denied.", hr, u"SealCompanion");
  if (hr == E_UNEXPECTED)
    return call.Raise(u"No seal of an open document is calling.", hr, u"SealCompanion");
  return call.Raise(u"The companion could not do what was asked.", hr, u"SealCompanion");
}

std::u16string Number(LONG value) {
  // Decimal text in UTF-16, the form a document variable holds; ReadPrintControl parses it back to
  // a number.
  return text::Utf8ToWide(text::FormatInt(value));
}

// An inch is 72 points and 2540 HIMETRIC units, so 2540 HIMETRIC is 72 points.
constexpr float kPointsPerHimetric = 72.0f / 2540.0f;

} // namespace

std::optional<PrintControlSettings> ReadPrintControl(const docx::DocxFile& file) {
  // Only the print-control password variable decides whether settings exist; the others may be
  // missing, and a missing print password then reads as empty.
  auto control_password = file.DocumentVariable(kPrintCtrlPasswordVariable);
  if (!control_password)
    return std::nullopt;
  PrintControlSettings settings;
  settings.print_ctrl_password = *control_password;
  settings.print_password = file.DocumentVariable(kPrintPasswordVariable).value_or(u"");
  settings.print_num =
      text::ParseInt(text::WideToUtf8(file.DocumentVariable(kPrintNumVariable).value_or(u"")));
  settings.print_cur_num =
      text::ParseInt(text::WideToUtf8(file.DocumentVariable(kPrintCurNumVariable).value_or(u"")));
  return settings;
}

SealCompanion::SealCompanion(automation::Application* application) : application_(application) {}

const com::DispatchTable<ISealCompanion>& SealCompanion::Members() {
  using I = ISealCompanion;
  static const com::DispatchTable<I> table{
      com::DualMethod<&I::SetContainerTitle>(kDispSetContainerTitle, u"SetContainerTitle",
                                             RaiseIfFailed),
      com::DualMethod<&I::AfterSealRemoval>(kDispAfterSealRemoval, u"AfterSealRemoval",
                                            RaiseIfFailed),
      com::DualMethod<&I::RegisterPrintControl>(kDispRegisterPrintControl, u"RegisterPrintControl",
                                                RaiseIfFailed),
      com::DualMethod<&I::RemoveSealControl>(kDispRemoveSealControl, u"RemoveSealControl",
                                             RaiseIfFailed),
      com::DualMethod<&I::GetSealPlacement>(kDispGetSealPlacement, u"GetSealPlacement",
                                            RaiseIfFailed),
  };
  return table;
}

automation::Document* SealCompanion::Document() const {
  // The titled document counts only while it still has an application; otherwise the current
  // seal's document is used, or nullptr when the host set none.
  if (titled_ && titled_->application())
    return titled_.Get();
  const automation::SealContext& context = application_->CurrentSeal();
  return context.document ? context.document.Get() : nullptr;
}

int SealCompanion::CallingSeal() const {
  const automation::SealContext& context = application_->CurrentSeal();
  automation::Document* document = Document();
  // The seal must stand in the chosen document, so a title that points at another document makes
  // every seal call fail with E_UNEXPECTED.
  if (!document || context.document.Get() != document || context.removed)
    return -1;
  // This range check lets RemoveSealControl and GetSealPlacement index model().seals directly.
  if (context.seal < 0 || static_cast<std::size_t>(context.seal) >= document->model().seals.size())
    return -1;
  return context.seal;
}

HRESULT SealCompanion::SetContainerTitle(BSTR title) {
  // Each call replaces the earlier choice, so a title that matches nothing also drops a document
  // chosen before.
  titled_ = ComPtr<automation::Document>(application_->FindByWindowTitle(com::BstrView(title)));
  return S_OK;
}

HRESULT SealCompanion::AfterSealRemoval(LONG, LONG, LONG* result) {
  if (!result)
    return E_POINTER;
  const automation::SealContext& context = application_->CurrentSeal();
  // The two numbers are ignored; an answer is given only when the current seal's document is the
  // chosen one.
  if (!context.document || context.document.Get() != Document())
    return E_UNEXPECTED;
  *result = context.removed ? 0 : 1;
  return S_OK;
}

HRESULT SealCompanion::RegisterPrintControl(BSTR access_code, BSTR print_ctrl_password,
                                            BSTR print_password, LONG print_num,
                                            LONG print_cur_num) {
  // The code is compared in the system's code page, byte for byte, as the control keeps it.
  if (text::WideToAnsi(com::BstrView(access_code)) != crypto::PrintAccessCode())
    return E_ACCESSDENIED;
  // The access code is checked before the document, so a wrong code gives E_ACCESSDENIED even when
  // there is no document.
  automation::Document* document = Document();
  if (!document)
    return E_UNEXPECTED;
  docx::DocxFile& file = document->file();
  file.SetDocumentVariable(kPrintCtrlPasswordVariable,
                           std::u16string(com::BstrView(print_ctrl_password)));
  file.SetDocumentVariable(kPrintPasswordVariable, std::u16string(com::BstrView(print_password)));
  file.SetDocumentVariable(kPrintNumVariable, Number(print_num));
  file.SetDocumentVariable(kPrintCurNumVariable, Number(print_cur_num));
  return S_OK;
}

HRESULT SealCompanion::RemoveSealControl() {
  const int seal = CallingSeal();
  if (seal < 0)
    return E_UNEXPECTED;
  // Document() is non-null here because CallingSeal returned a seal.
  return Document()->RemoveSeal(seal) ? S_OK : E_FAIL;
}

HRESULT SealCompanion::GetSealPlacement(FLOAT* left, FLOAT* top, FLOAT* width, FLOAT* height) {
  if (!left || !top || !width || !height)
    return E_POINTER;
  const int index = CallingSeal();
  if (index < 0)
    return E_UNEXPECTED;
  // A seal with width 0 and cx 5080 gets a width of 5080 × 72 / 2540 = 144 points.
  const document::SealControl& seal = Document()->model().seals[index];
  *left = seal.floating ? seal.left : 0.0f;
  *top = seal.floating ? seal.top : 0.0f;
  // A seal whose shape gives no size has its persisted extent.
  *width = seal.width > 0 ? seal.width : static_cast<float>(seal.cx) * kPointsPerHimetric;
  *height = seal.height > 0 ? seal.height : static_cast<float>(seal.cy) * kPointsPerHimetric;
  return S_OK;
}

HRESULT RegisterSealCompanion(automation::Application* application, DWORD* cookie) {
  ComPtr<automation::Application> owner(application);
  auto factory = com::MakeObject<com::FunctionClassFactory>([owner](REFIID iid, void** object) {
    // Each creation request makes a new companion on the application that owner holds; owner is
    // kept in the factory's function.
    ComPtr<SealCompanion> companion(new SealCompanion(owner.Get()));
    return companion->QueryInterface(iid, object);
  });
  // REGCLS_MULTIPLEUSE lets this one registration serve every creation until it is revoked.
  return CoRegisterClassObject(control::CLSID_SealCompanion, factory.Get(),
                               CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               cookie);
}

} // namespace veq::host::companion
