#include "src/control/seal_control.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/ui_types.h"
#include "src/control/control_settings.h"
#include "src/crypto/system_cert_store.h"
#include "src/entity/entity_text.h"
#include "src/operations/control_operations.h"
#include "src/operations/tooltip.h"
#include "src/render/seal_painting.h"
#include "src/word/word_event_sink.h"

#include <cstring>
#include <vector>

namespace veq::control {

namespace {

platform::WindowManager& Windows() {
  return *platform::Current().windows;
}

// The container title is cut to this many bytes (never inside a character).
constexpr int kTitleLimit = 250;

// Stream persistence: a version word, the extent, then the entity text as a counted UTF-16
// string. Kept small and fixed so a stream saved once always loads again.
constexpr DWORD kStreamVersion = 0x0100;
constexpr DWORD kMaxEntityBytes = 64u * 1024u * 1024u;

// The Win-named window calls that src/ uses reach the installed window manager.
bool HaveWindows() {
  return platform::IsInstalled() && platform::Current().windows != nullptr;
}

HRESULT ReadExact(IStream* stream, void* buffer, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(buffer, size, &read);
  if (FAILED(hr))
    return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExact(IStream* stream, const void* buffer, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(buffer, size, &written);
  if (FAILED(hr))
    return hr;
  return written == size ? S_OK : E_FAIL;
}

} // namespace

SealControl::SealControl() {
  // The entity members start with their defaults (SealEntity's initialisers): numbers as
  // listed, texts empty, BindScope "All|", SealTime and PrevSealTime -1.
  const int width_px = ReadFormPixels("FormWidth");
  const int height_px = ReadFormPixels("FormHeight");
  extent_.cx = PixelsToHimetric(width_px, platform::Current().screen_dpi_x);
  extent_.cy = PixelsToHimetric(height_px, platform::Current().screen_dpi_y);
  // The optional resource library of the seal sources; most installations have none.
  if (platform::Current().modules) {
    seal_source_module_ =
        platform::Current().modules->Load(platform::ModuleFilePath("VEQESealSourceforWord"));
  }
}

SealControl::~SealControl() {
  if (window_ && HaveWindows())
    Windows().DestroyWindow(window_);
  window_ = nullptr;
  // The module handle stays with the process, as the resources it serves may still be in use.
}

// --- IDispatch ----------------------------------------------------------------------------

HRESULT SealControl::GetTypeInfoCount(UINT* count) {
  if (!count)
    return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT SealControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info)
    *info = nullptr;
  return E_NOTIMPL;
}

namespace {

// The members by name, for GetIDsOfNames (names are matched without regard to case).
const std::vector<com::detail::MemberView>& MemberNames() {
  static const std::vector<com::detail::MemberView> names = {
      {DISPID_VEQ_ACTIVATE, u"Activate", DISPATCH_METHOD, 0, 0},
      {DISPID_VEQ_DEACTIVATE, u"Deactivate", DISPATCH_METHOD, 0, 0},
      {DISPID_VEQ_REFRESH, u"Refresh", DISPATCH_METHOD, 0, 0},
      {DISPID_VEQ_VERIFYME, u"VerifyMe", DISPATCH_METHOD, 1, 1},
      {DISPID_VEQ_SEALME, u"SealMe", DISPATCH_METHOD, 0, 0},
      {DISPID_VEQ_CATCHME, u"CatchMe", DISPATCH_METHOD, 1, 1},
      {DISPID_VEQ_PRINTME, u"PrintMe", DISPATCH_METHOD, 6, 6},
      {DISPID_VEQ_BATCHME, u"BatchMe", DISPATCH_METHOD, 1, 1},
      {DISPID_VEQ_DOPASSWORD, u"DoPassword", DISPATCH_METHOD, 1, 1},
      {DISPID_VEQ_VERIFYCERT, u"VerifyCert", DISPATCH_METHOD, 1, 1},
      {DISPID_VEQ_CONVERTME, u"ConvertMe", DISPATCH_METHOD, 0, 0},
      {DISPID_VEQ_SEALENTITY, u"VEQSealEntity", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, 1},
  };
  return names;
}

// Reads argument `index` (natural order) of an Invoke.
VARIANT* Argument(DISPPARAMS* params, UINT index) {
  if (!params || index >= params->cArgs)
    return nullptr;
  return &params->rgvarg[params->cArgs - 1 - index];
}

HRESULT ArgumentLong(DISPPARAMS* params, UINT index, LONG* out) {
  VARIANT* arg = Argument(params, index);
  if (!arg)
    return DISP_E_PARAMNOTFOUND;
  com::Variant converted;
  HRESULT hr = VariantChangeType(&converted, arg, 0, VT_I4);
  if (FAILED(hr))
    return DISP_E_TYPEMISMATCH;
  *out = converted.lVal;
  return S_OK;
}

HRESULT ArgumentBstr(DISPPARAMS* params, UINT index, com::Bstr* out) {
  VARIANT* arg = Argument(params, index);
  if (!arg)
    return DISP_E_PARAMNOTFOUND;
  com::Variant converted;
  HRESULT hr = VariantChangeType(&converted, arg, 0, VT_BSTR);
  if (FAILED(hr))
    return DISP_E_TYPEMISMATCH;
  *out = com::Bstr(com::BstrView(converted.bstrVal));
  return S_OK;
}

// Writes an out value through a by-reference argument of the right type.
HRESULT SetOutLong(DISPPARAMS* params, UINT index, LONG value) {
  VARIANT* arg = Argument(params, index);
  if (!arg)
    return DISP_E_PARAMNOTFOUND;
  if (arg->vt == (VT_BYREF | VT_I4)) {
    *arg->plVal = value;
  } else if (arg->vt == (VT_BYREF | VT_VARIANT)) {
    VariantClear(arg->pvarVal);
    arg->pvarVal->vt = VT_I4;
    arg->pvarVal->lVal = value;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT SetOutBstr(DISPPARAMS* params, UINT index, BSTR value) {
  VARIANT* arg = Argument(params, index);
  if (!arg) {
    SysFreeString(value);
    return DISP_E_PARAMNOTFOUND;
  }
  if (arg->vt == (VT_BYREF | VT_BSTR)) {
    SysFreeString(*arg->pbstrVal);
    *arg->pbstrVal = value;
  } else if (arg->vt == (VT_BYREF | VT_VARIANT)) {
    VariantClear(arg->pvarVal);
    arg->pvarVal->vt = VT_BSTR;
    arg->pvarVal->bstrVal = value;
  } else {
    SysFreeString(value);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// An in/out string argument's current value.
com::Bstr InOutBstr(DISPPARAMS* params, UINT index) {
  com::Bstr value;
  ArgumentBstr(params, index, &value);
  return value;
}

LONG InOutLong(DISPPARAMS* params, UINT index) {
  LONG value = 0;
  ArgumentLong(params, index, &value);
  return value;
}

} // namespace

HRESULT SealControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com::detail::LookUpNames(MemberNames(), names, count, ids);
}

HRESULT SealControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO*, UINT*) {
  if (result)
    VariantInit(result);
  const UINT count = params ? params->cArgs : 0;
  auto needs = [&](UINT wanted) { return count == wanted ? S_OK : DISP_E_BADPARAMCOUNT; };
  HRESULT hr = S_OK;
  switch (id) {
  case DISPID_VEQ_ACTIVATE:
    return FAILED(hr = needs(0)) ? hr : Activate();
  case DISPID_VEQ_DEACTIVATE:
    return FAILED(hr = needs(0)) ? hr : Deactivate();
  case DISPID_VEQ_REFRESH:
    return FAILED(hr = needs(0)) ? hr : Refresh();
  case DISPID_VEQ_SEALME:
    return FAILED(hr = needs(0)) ? hr : SealMe();
  case DISPID_VEQ_CONVERTME:
    return FAILED(hr = needs(0)) ? hr : ConvertMe();
  case DISPID_VEQ_VERIFYME:
  case DISPID_VEQ_CATCHME:
  case DISPID_VEQ_VERIFYCERT: {
    if (FAILED(hr = needs(1)))
      return hr;
    // Find the caller's out slot first, so a wrong argument changes nothing.
    VARIANT* out = Argument(params, 0);
    if (!(out->vt == (VT_BYREF | VT_I4) || out->vt == (VT_BYREF | VT_VARIANT)))
      return DISP_E_TYPEMISMATCH;
    LONG value = id == DISPID_VEQ_VERIFYCERT ? InOutLong(params, 0) : 0;
    if (id == DISPID_VEQ_VERIFYME)
      hr = VerifyMe(&value);
    if (id == DISPID_VEQ_CATCHME)
      hr = CatchMe(&value);
    if (id == DISPID_VEQ_VERIFYCERT)
      hr = VerifyCert(&value);
    SetOutLong(params, 0, value);
    return hr;
  }
  case DISPID_VEQ_PRINTME: {
    if (FAILED(hr = needs(6)))
      return hr;
    com::Bstr password;
    LONG read_value = 0;
    if (FAILED(hr = ArgumentBstr(params, 0, &password)))
      return hr;
    if (FAILED(hr = ArgumentLong(params, 1, &read_value)))
      return hr;
    BSTR ctrl_password = InOutBstr(params, 2).Detach();
    BSTR print_password = InOutBstr(params, 3).Detach();
    LONG print_num = InOutLong(params, 4);
    LONG print_cur_num = InOutLong(params, 5);
    hr = PrintMe(password.Get(), read_value, &ctrl_password, &print_password, &print_num,
                 &print_cur_num);
    SetOutBstr(params, 2, ctrl_password);
    SetOutBstr(params, 3, print_password);
    SetOutLong(params, 4, print_num);
    SetOutLong(params, 5, print_cur_num);
    return hr;
  }
  case DISPID_VEQ_BATCHME:
  case DISPID_VEQ_DOPASSWORD: {
    if (FAILED(hr = needs(1)))
      return hr;
    com::Bstr text;
    if (FAILED(hr = ArgumentBstr(params, 0, &text)))
      return hr;
    return id == DISPID_VEQ_BATCHME ? BatchMe(text.Get()) : DoPassword(text.Get());
  }
  case DISPID_VEQ_SEALENTITY: {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (FAILED(hr = needs(1)))
        return hr;
      com::Bstr text;
      if (FAILED(hr = ArgumentBstr(params, 0, &text)))
        return hr;
      return put_VEQSealEntity(text.Get());
    }
    if (FAILED(hr = needs(0)))
      return hr;
    BSTR text = nullptr;
    hr = get_VEQSealEntity(&text);
    if (result) {
      result->vt = VT_BSTR;
      result->bstrVal = text;
    } else {
      SysFreeString(text);
    }
    return hr;
  }
  default:
    return DISP_E_MEMBERNOTFOUND;
  }
}

// --- IVEQESforWord --------------------------------------------------------------------------

HRESULT SealControl::Activate() {
  if (client_site_ && !window_)
    DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client_site_.Get(), 0, nullptr, nullptr);
  return S_OK;
}

HRESULT SealControl::Deactivate() {
  InPlaceDeactivate();
  return S_OK;
}

HRESULT SealControl::Refresh() {
  if (window_ && HaveWindows())
    Windows().InvalidateRect(window_, nullptr, TRUE);
  return S_OK;
}

HRESULT SealControl::VerifyMe(LONG* pVerifyFail) {
  LONG fail = 0;
  operations::VerifyBinding(*this, &fail);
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
  operations::BatchSeal(*this, text::WideToAnsi(com::BstrView(newVal)));
  return S_OK;
}

HRESULT SealControl::DoPassword(BSTR bstrPassword) {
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
  dirty_ = true;
  if (client_site_)
    client_site_->SaveObject();
  if (view_sink_)
    view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  Refresh();
  return S_OK;
}

HRESULT SealControl::get_VEQSealEntity(BSTR* pVal) {
  if (!pVal)
    return E_POINTER;
  *pVal = com::Bstr(entity_text_).Detach();
  return S_OK;
}

HRESULT SealControl::put_VEQSealEntity(BSTR newVal) {
  // Only the text changes here; drawing parses it before the next paint.
  entity_text_ = std::u16string(com::BstrView(newVal));
  return S_OK;
}

// --- Persistence ---------------------------------------------------------------------------

HRESULT SealControl::GetClassID(CLSID* clsid) {
  if (!clsid)
    return E_POINTER;
  *clsid = CLSID_VEQESforWord;
  return S_OK;
}

HRESULT SealControl::InitNew() {
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag)
    return E_POINTER;
  // The properties are each optional: a missing one keeps the value the control started with.
  com::Variant cx;
  cx.vt = VT_I4;
  if (SUCCEEDED(bag->Read(u"_cx", &cx, log)) && SUCCEEDED(cx.ToLong(&extent_.cx))) {
  }
  com::Variant cy;
  cy.vt = VT_I4;
  if (SUCCEEDED(bag->Read(u"_cy", &cy, log)) && SUCCEEDED(cy.ToLong(&extent_.cy))) {
  }
  com::Variant entity;
  entity.vt = VT_BSTR;
  if (SUCCEEDED(bag->Read(u"VEQSealEntity", &entity, log))) {
    std::u16string text;
    if (SUCCEEDED(entity.ToWide(&text)))
      entity_text_ = std::move(text);
  }
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) {
  if (!bag)
    return E_POINTER;
  com::Variant cx(static_cast<int>(extent_.cx));
  com::Variant cy(static_cast<int>(extent_.cy));
  com::Variant entity(entity_text_);
  HRESULT hr = bag->Write(u"_cx", &cx);
  if (SUCCEEDED(hr))
    hr = bag->Write(u"_cy", &cy);
  if (SUCCEEDED(hr))
    hr = bag->Write(u"VEQSealEntity", &entity);
  if (SUCCEEDED(hr) && clear_dirty)
    dirty_ = false;
  return hr;
}

HRESULT SealControl::IsDirty() {
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT SealControl::Load(IStream* stream) {
  if (!stream)
    return E_POINTER;
  DWORD version = 0;
  HRESULT hr = ReadExact(stream, &version, sizeof version);
  if (FAILED(hr))
    return hr;
  if (version != kStreamVersion)
    return E_FAIL;
  SIZEL extent{};
  if (FAILED(hr = ReadExact(stream, &extent.cx, sizeof extent.cx)))
    return hr;
  if (FAILED(hr = ReadExact(stream, &extent.cy, sizeof extent.cy)))
    return hr;
  DWORD bytes = 0;
  if (FAILED(hr = ReadExact(stream, &bytes, sizeof bytes)))
    return hr;
  if (bytes % 2 != 0 || bytes > kMaxEntityBytes)
    return E_FAIL;
  std::u16string text(bytes / 2, u'\0');
  if (bytes > 0 && FAILED(hr = ReadExact(stream, text.data(), bytes)))
    return hr;
  extent_ = extent;
  entity_text_ = std::move(text);
  dirty_ = false;
  return S_OK;
}

HRESULT SealControl::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream)
    return E_POINTER;
  const DWORD version = kStreamVersion;
  const DWORD bytes = static_cast<DWORD>(entity_text_.size() * 2);
  HRESULT hr = WriteExact(stream, &version, sizeof version);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &extent_.cx, sizeof extent_.cx);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &extent_.cy, sizeof extent_.cy);
  if (SUCCEEDED(hr))
    hr = WriteExact(stream, &bytes, sizeof bytes);
  if (SUCCEEDED(hr) && bytes > 0)
    hr = WriteExact(stream, entity_text_.data(), bytes);
  if (SUCCEEDED(hr) && clear_dirty)
    dirty_ = false;
  return hr;
}

HRESULT SealControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size)
    return E_POINTER;
  size->QuadPart = 4 * sizeof(DWORD) + entity_text_.size() * 2;
  return S_OK;
}

// --- IOleObject ----------------------------------------------------------------------------

HRESULT SealControl::SetClientSite(IOleClientSite* site) {
  client_site_ = com::ComPtr<IOleClientSite>(site);
  return S_OK;
}

HRESULT SealControl::GetClientSite(IOleClientSite** site) {
  if (!site)
    return E_POINTER;
  return client_site_.CopyTo(site);
}

HRESULT SealControl::SetHostNames(LPCOLESTR, LPCOLESTR) {
  return S_OK;
}

HRESULT SealControl::Close(DWORD save_option) {
  if (save_option == OLECLOSE_SAVEIFDIRTY && dirty_ && client_site_)
    client_site_->SaveObject();
  InPlaceDeactivate();
  view_sink_ = nullptr;
  client_site_ = nullptr;
  return S_OK;
}

HRESULT SealControl::DoVerb(LONG verb, const void*, IOleClientSite* active_site, LONG, HWND parent,
                            const RECT* position) {
  if (active_site && !client_site_)
    client_site_ = com::ComPtr<IOleClientSite>(active_site);
  switch (verb) {
  case OLEIVERB_PRIMARY:
  case OLEIVERB_SHOW:
  case OLEIVERB_INPLACEACTIVATE:
  case OLEIVERB_UIACTIVATE: {
    if (!window_ && parent) {
      RECT rect = position ? *position : RECT{0, 0, 0, 0};
      if (!position) {
        rect.right = HimetricToPixels(extent_.cx, platform::Current().screen_dpi_x);
        rect.bottom = HimetricToPixels(extent_.cy, platform::Current().screen_dpi_y);
      }
      CreateControlWindow(parent, rect);
    }
    if (verb == OLEIVERB_PRIMARY)
      return operations::ShowPropertyFrame(*this);
    return S_OK;
  }
  case OLEIVERB_PROPERTIES:
    return operations::ShowPropertyFrame(*this);
  case OLEIVERB_HIDE:
    InPlaceDeactivate();
    return S_OK;
  default:
    return E_NOTIMPL;
  }
}

HRESULT SealControl::GetUserClassID(CLSID* clsid) {
  return GetClassID(clsid);
}

HRESULT SealControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT)
    return DV_E_DVASPECT;
  if (!size)
    return E_POINTER;
  extent_ = *size;
  dirty_ = true;
  return S_OK;
}

HRESULT SealControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT)
    return DV_E_DVASPECT;
  if (!size)
    return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT SealControl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status)
    return E_POINTER;
  *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
            OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
  return S_OK;
}

// --- IViewObject2 --------------------------------------------------------------------------

HRESULT SealControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw_dc,
                          const RECTL* bounds, const RECTL*, ContinueDrawing, ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT)
    return DV_E_DVASPECT;
  if (!bounds)
    return E_INVALIDARG;
  OnDraw(draw_dc, RECT{bounds->left, bounds->top, bounds->right, bounds->bottom});
  return S_OK;
}

HRESULT SealControl::SetAdvise(DWORD aspects, DWORD advise_flags, IAdviseSink* sink) {
  view_aspects_ = aspects;
  view_advise_flags_ = advise_flags;
  view_sink_ = com::ComPtr<IAdviseSink>(sink);
  return S_OK;
}

HRESULT SealControl::GetAdvise(DWORD* aspects, DWORD* advise_flags, IAdviseSink** sink) {
  if (aspects)
    *aspects = view_aspects_;
  if (advise_flags)
    *advise_flags = view_advise_flags_;
  if (sink)
    return view_sink_.CopyTo(sink);
  return S_OK;
}

HRESULT SealControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
  return GetExtent(aspect, size);
}

// --- IOleInPlaceObject ----------------------------------------------------------------------

HRESULT SealControl::GetWindow(HWND* window) {
  if (!window)
    return E_POINTER;
  *window = window_;
  return window_ ? S_OK : E_FAIL;
}

HRESULT SealControl::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

HRESULT SealControl::InPlaceDeactivate() {
  DestroyControlWindow();
  return S_OK;
}

HRESULT SealControl::UIDeactivate() {
  return S_OK;
}

HRESULT SealControl::SetObjectRects(const RECT* position, const RECT*) {
  if (!position)
    return E_POINTER;
  if (window_ && HaveWindows()) {
    Windows().MoveWindow(window_, position->left, position->top, position->right - position->left,
                         position->bottom - position->top, TRUE);
  }
  return S_OK;
}

HRESULT SealControl::ReactivateAndUndo() {
  return E_NOTIMPL;
}

HRESULT SealControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points)
    *points = nullptr;
  return E_NOTIMPL;
}

HRESULT SealControl::FindConnectionPoint(REFIID, IConnectionPoint** point) {
  // The event interface has no events: nobody needs to connect.
  if (point)
    *point = nullptr;
  return CONNECT_E_NOCONNECTION;
}

// --- Operations -----------------------------------------------------------------------------

bool SealControl::SyncEntity(bool load) {
  std::string text = text::WideToAnsi(entity_text_);
  const bool had_text = !text.empty();
  bool ok = entity::SyncEntity(entity_, load, text);
  if (!(load && had_text)) {
    // A written text goes in through the property's own put, as any caller's would.
    com::Bstr wide(text::AnsiToWide(text));
    put_VEQSealEntity(wide.Get());
  }
  return ok;
}

bool SealControl::ReadTemplateEntity(const std::string& ansi_text) {
  return entity::ParseTemplateEntityText(entity_, ansi_text);
}

void SealControl::AfterChange() {
  dirty_ = true;
  if (client_site_)
    client_site_->SaveObject();
  if (view_sink_)
    view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  Refresh();
  UpdateContainerTitle();
  if (HostedByWordProcessor())
    RebuildTooltip();
}

void SealControl::UpdateContainerTitle() {
  if (!container_title_.empty() || !HaveWindows())
    return;
  HWND foreground = Windows().GetForegroundWindow();
  if (!foreground)
    return;
  char buffer[kTitleLimit + 1] = {};
  int length = Windows().GetWindowText(foreground, buffer, static_cast<int>(sizeof buffer));
  container_title_.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool SealControl::HostedByWordProcessor() const {
  return container_title_.find("Microsoft Word") != std::string::npos;
}

void SealControl::ReleasePictures() {
  for (PictureSlot& slot : pictures_)
    slot.picture.reset();
  if (!platform::IsInstalled() || !platform::Current().files)
    return;
  platform::FileSystem& files = *platform::Current().files;
  const std::string folder = files.TempDirectory();
  for (const std::string* name :
       {&entity_.SealImageName, &entity_.SignImageName, &entity_.CertName, &entity_.Watermark1Name,
        &entity_.Watermark2Name, &entity_.Watermark3Name, &entity_.SignDataName}) {
    if (name->empty())
      continue;
    // The names come from a document: only a plain file name may reach the file system, so a
    // crafted entity can never delete a file outside the temporary folder.
    if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos ||
        *name == "." || *name == "..")
      continue;
    files.Remove(folder + text::AnsiToUtf8(*name));
  }
}

void SealControl::OnDraw(HDC dc, const RECT& bounds) {
  trace_ = "OnDraw";
  if (flags_.busy)
    return;
  SyncEntity(true);
  UpdateContainerTitle();
  if (HostedByWordProcessor())
    RebuildTooltip();
  trace_ = text::Utf8ToAnsi("取当前设备模式!");
  trace_ = text::Utf8ToAnsi("取当前工作模式!");
  render::PaintSeal(*this, dc, bounds);
}

crypto::ExpectedSigner& SealControl::ExpectedSigner() {
  if (shared_signer_)
    return *shared_signer_;
  if (!own_signer_)
    own_signer_ = std::make_unique<crypto::ExpectedSigner>();
  return *own_signer_;
}

int SealControl::ShowMessage(const std::string& text_ansi, const std::string& caption, UINT type) {
  if (!HaveWindows())
    return 0;
  return Windows().MessageBox(window_, text_ansi, caption, type);
}

// --- The window --------------------------------------------------------------------------------

void SealControl::CreateControlWindow(HWND parent, const RECT& position) {
  if (!HaveWindows())
    return;
  window_ = Windows().CreateWindowEx(WS_EX_TRANSPARENT, "VEQESforWord", "", WS_CHILD | WS_VISIBLE,
                                     position.left, position.top, position.right - position.left,
                                     position.bottom - position.top, parent, nullptr,
                                     static_cast<platform::WindowProc*>(this));
}

void SealControl::DestroyControlWindow() {
  if (window_ && HaveWindows())
    Windows().DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT SealControl::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    window_ = hwnd;
    OnCreate();
    return 0;
  case WM_DESTROY:
    OnDestroy();
    return 0;
  case WM_ERASEBKGND:
    return 1; // the seal paints over what is beneath it
  case WM_PAINT: {
    RECT client{};
    Windows().GetClientRect(hwnd, &client);
    HDC dc = operations::BeginWindowPaint(hwnd);
    OnDraw(dc, client);
    operations::EndWindowPaint(hwnd, dc);
    return 0;
  }
  case WM_SETCURSOR:
    Windows().SetCursor(flags_.menu_open   ? cursor_arrow_
                        : flags_.move_mode ? cursor_move_
                                           : cursor_normal_);
    return TRUE;
  case WM_LBUTTONDOWN:
    OnLeftButtonDown();
    return 0;
  case WM_RBUTTONDOWN:
    operations::ShowContextMenu(*this, lParam);
    return 0;
  case WM_MOVE:
    OnMove();
    return 0;
  case WM_TIMER:
    if (wParam == kRefreshTimerId && entity_.ViewNoClient == 0)
      Windows().InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  default:
    break;
  }
  if (message >= kWordEventMessageBase + 2 && message <= kWordEventMessageBase + 14) {
    const UINT event = message - kWordEventMessageBase;
    switch (event) {
    case 8:  // DocumentBeforeSave
    case 12: // WindowSelectionChange
      Windows().InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case 10: // WindowActivate
    case 11: // WindowDeactivate
    case 13: // WindowBeforeRightClick
    case 14: // WindowBeforeDoubleClick
      if (entity_.ViewNoClient == 0)
        Windows().InvalidateRect(hwnd, nullptr, TRUE);
      break;
    default: // quit, document change, open, before close, before print, new document
      break;
    }
    return 0;
  }
  return Windows().DefWindowProc(hwnd, message, wParam, lParam);
}

void SealControl::OnCreate() {
  platform::WindowManager& windows = Windows();
  HMODULE own_resources = seal_source_module_ ? seal_source_module_ : reinterpret_cast<HMODULE>(1);
  cursor_normal_ = windows.LoadCursor(own_resources, IDC_SEAL_NORMAL);
  cursor_move_ = windows.LoadCursor(reinterpret_cast<HMODULE>(1), IDC_SEAL_MOVE);
  cursor_arrow_ = windows.LoadCursor(nullptr, IDC_ARROW);
  UpdateContainerTitle();
  if (HostedByWordProcessor()) {
    tooltip_window_ = windows.CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "",
                                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                                             window_, nullptr, platform::MessageHandler());
    RebuildTooltip();
  }
  ConnectToWordProcessor();
}

void SealControl::ConnectToWordProcessor() {
  // Attach to a running word processor, if there is one, to hear its events; without one
  // there is no sink and no timer, and nothing to report.
  CLSID word_clsid{};
  if (FAILED(CLSIDFromProgID(u"Word.Application", &word_clsid)))
    return;
  com::ComPtr<IUnknown> running;
  if (FAILED(GetActiveObject(word_clsid, nullptr, running.Put())) || !running)
    return;
  com::ComPtr<IDispatch> application;
  if (FAILED(running->QueryInterface(IID_IDispatch, application.PutVoid())))
    return;
  auto sink = com::MakeObject<word::WordEventSink>(window_);
  if (FAILED(sink->Connect(application.Get())))
    return;
  word_events_ = sink;
  Windows().SetTimer(window_, kRefreshTimerId, kRefreshTimerMs);
}

void SealControl::OnDestroy() {
  platform::WindowManager& windows = Windows();
  windows.KillTimer(window_, kRefreshTimerId);
  if (word_events_) {
    word_events_->Disconnect();
    word_events_ = nullptr;
  }
  for (HCURSOR* cursor : {&cursor_normal_, &cursor_move_, &cursor_arrow_}) {
    if (*cursor)
      windows.DestroyCursor(*cursor);
    *cursor = nullptr;
  }
  tooltip_window_ = nullptr; // owned by the control's window: it goes with it
  ReleasePictures();
}

void SealControl::OnLeftButtonDown() {
  if (flags_.move_mode) {
    // The system drags the window by its caption; WM_MOVE tells where it ended.
    Windows().GetWindowRect(window_, &drag_origin_);
    Windows().PostMessage(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    flags_.move_mode = false;
  } else {
    operations::SealAndUpload(*this);
  }
  Refresh();
}

void SealControl::OnMove() {
  const RECT origin = drag_origin_;
  if (origin.left < 1 || origin.top < 1 || origin.right < 1 || origin.bottom < 1)
    return;
  RECT now{};
  Windows().GetWindowRect(window_, &now);
  const int dx = now.left - origin.left;
  const int dy = now.top - origin.top;
  drag_origin_ = RECT{0, 0, 0, 0};
  if (dx != 0 || dy != 0)
    operations::MoveSealShape(*this, dx, dy);
}

void SealControl::RebuildTooltip() {
  operations::TooltipContent content = operations::BuildTooltip(entity_);
  tooltip_text_ = content.text;
  tooltip_colour_ = content.colour;
  if (!tooltip_window_ || !HaveWindows())
    return;
  TOOLINFO tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(window_);
  Windows().GetClientRect(window_, &tool.rect);
  tool.lpszText = tooltip_text_.data();
  platform::WindowManager& windows = Windows();
  if (windows.SendMessage(tooltip_window_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool)) ==
      0) {
    windows.SendMessage(tooltip_window_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  }
  windows.SendMessage(tooltip_window_, TTM_SETMAXTIPWIDTH, 0, 300);
  windows.SendMessage(tooltip_window_, TTM_SETTIPTEXTCOLOR, tooltip_colour_, 0);
}

} // namespace veq::control
