#include "host/companion/seal_companion.h"

#include "platform/text/text.h"
#include "src/crypto/system_keys.h"

namespace veq::host::companion {

using com::ComPtr;
using com::DispatchTable;
using com::Invocation;
using com::Variant;

namespace {

// Turns a failed vtable call into an error raised to a late-bound caller.
HRESULT RaiseIfFailed(Invocation& call, HRESULT hr) {
  if (SUCCEEDED(hr))
    return hr;
  if (hr == E_ACCESSDENIED)
    return call.Raise(u"Access denied.", hr, u"SealCompanion");
  if (hr == E_UNEXPECTED)
    return call.Raise(u"No seal of an open document is calling.", hr, u"SealCompanion");
  return call.Raise(u"The companion could not do what was asked.", hr, u"SealCompanion");
}

const DispatchTable<SealCompanion>& CompanionMembers() {
  static const DispatchTable<SealCompanion> table{
      {kDispSetContainerTitle, u"SetContainerTitle", DISPATCH_METHOD, 1, 1,
       [](SealCompanion& self, Invocation& call) {
         std::u16string title;
         if (HRESULT hr = call.GetWide(0, &title); FAILED(hr))
           return hr;
         com::Bstr text(title);
         return RaiseIfFailed(call, self.SetContainerTitle(text.Get()));
       }},
      {kDispAfterSealRemoval, u"AfterSealRemoval", DISPATCH_METHOD, 3, 3,
       [](SealCompanion& self, Invocation& call) {
         LONG first = 0, second = 0, result = 0;
         if (HRESULT hr = call.GetLong(0, &first); FAILED(hr))
           return hr;
         if (HRESULT hr = call.GetLong(1, &second); FAILED(hr))
           return hr;
         if (HRESULT hr = self.AfterSealRemoval(first, second, &result); FAILED(hr))
           return RaiseIfFailed(call, hr);
         return call.SetOut(2, Variant(static_cast<int>(result)));
       }},
      {kDispRegisterPrintControl, u"RegisterPrintControl", DISPATCH_METHOD, 5, 5,
       [](SealCompanion& self, Invocation& call) {
         std::u16string code, control_password, print_password;
         LONG num = 0, current = 0;
         for (auto [index, out] : {std::pair{0, &code}, std::pair{1, &control_password},
                                   std::pair{2, &print_password}}) {
           if (HRESULT hr = call.GetWide(index, out); FAILED(hr))
             return hr;
         }
         if (HRESULT hr = call.GetLong(3, &num); FAILED(hr))
           return hr;
         if (HRESULT hr = call.GetLong(4, &current); FAILED(hr))
           return hr;
         com::Bstr a(code), b(control_password), c(print_password);
         return RaiseIfFailed(call,
                              self.RegisterPrintControl(a.Get(), b.Get(), c.Get(), num, current));
       }},
      {kDispRemoveSealControl, u"RemoveSealControl", DISPATCH_METHOD, 0, 0,
       [](SealCompanion& self, Invocation& call) {
         return RaiseIfFailed(call, self.RemoveSealControl());
       }},
      {kDispGetSealPlacement, u"GetSealPlacement", DISPATCH_METHOD, 4, 4,
       [](SealCompanion& self, Invocation& call) {
         FLOAT values[4] = {};
         if (HRESULT hr = self.GetSealPlacement(&values[0], &values[1], &values[2], &values[3]);
             FAILED(hr))
           return RaiseIfFailed(call, hr);
         for (std::size_t i = 0; i < 4; ++i) {
           if (HRESULT hr = call.SetOut(i, Variant(values[i])); FAILED(hr))
             return hr;
         }
         return S_OK;
       }},
  };
  return table;
}

std::u16string Number(LONG value) {
  return text::Utf8ToWide(text::FormatInt(value));
}

constexpr float kPointsPerHimetric = 72.0f / 2540.0f;

} // namespace

std::optional<PrintControlSettings> ReadPrintControl(const docx::DocxFile& file) {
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

HRESULT SealCompanion::GetTypeInfoCount(UINT* count) {
  if (!count)
    return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT SealCompanion::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info)
    *info = nullptr;
  return E_NOTIMPL;
}

HRESULT SealCompanion::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return CompanionMembers().GetIDsOfNames(names, count, ids);
}

HRESULT SealCompanion::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* error, UINT* bad_argument) {
  return CompanionMembers().Invoke(*this, id, flags, params, result, error, bad_argument);
}

automation::Document* SealCompanion::Document() const {
  if (titled_ && titled_->application())
    return titled_.Get();
  const automation::SealContext& context = application_->CurrentSeal();
  return context.document ? context.document.Get() : nullptr;
}

int SealCompanion::CallingSeal() const {
  const automation::SealContext& context = application_->CurrentSeal();
  automation::Document* document = Document();
  if (!document || context.document.Get() != document || context.removed)
    return -1;
  if (context.seal < 0 || static_cast<std::size_t>(context.seal) >= document->model().seals.size())
    return -1;
  return context.seal;
}

HRESULT SealCompanion::SetContainerTitle(BSTR title) {
  titled_ = ComPtr<automation::Document>(application_->FindByWindowTitle(com::BstrView(title)));
  return S_OK;
}

HRESULT SealCompanion::AfterSealRemoval(LONG, LONG, LONG* result) {
  if (!result)
    return E_POINTER;
  const automation::SealContext& context = application_->CurrentSeal();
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
  return Document()->RemoveSeal(seal) ? S_OK : E_FAIL;
}

HRESULT SealCompanion::GetSealPlacement(FLOAT* left, FLOAT* top, FLOAT* width, FLOAT* height) {
  if (!left || !top || !width || !height)
    return E_POINTER;
  const int index = CallingSeal();
  if (index < 0)
    return E_UNEXPECTED;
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
    ComPtr<SealCompanion> companion(new SealCompanion(owner.Get()));
    return companion->QueryInterface(iid, object);
  });
  return CoRegisterClassObject(control::CLSID_SealCompanion, factory.Get(),
                               CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               cookie);
}

} // namespace veq::host::companion
