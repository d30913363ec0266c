/*
 * Carries the seal control's life, its OLE object, view and in-place object, and the entity
 * operations other parts call. The size from the settings becomes the HIMETRIC extent, which
 * DoVerb turns back into pixels for the child window. Painting runs Draw, OnDraw,
 * SyncEntity(true), then the seal painter. Text counters decide when the entity text is parsed
 * again, and entity_version_ moves whenever the members may have changed. Edits reach the
 * container through AfterChange and MarkChanged.
 */
#include "src/control/seal_control.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/crypto/system_cert_store.h"
#include "src/entity/entity_text.h"
#include "src/operations/property_frame.h"
#include "src/render/seal_painting.h"
#include "src/resources/texts.h"
#include "src/word/word_event_sink.h"

namespace veq::control {

namespace {

// The container title is cut to this many bytes (never inside a character).
constexpr int kTitleLimit = 250;

} // namespace

SealControl::SealControl() : expected_signer_(std::make_shared<crypto::ExpectedSigner>()) {
  // The entity members start with their defaults (SealEntity's initialisers): numbers as
  // listed, texts empty, BindScope "All|", SealTime and PrevSealTime -1.
  const int width_px = ReadFormPixels("FormWidth");
  const int height_px = ReadFormPixels("FormHeight");
  // Each axis uses its own screen dpi, so the default 225 pixels at 96 dpi make 5953 HIMETRIC.
  extent_.cx = PixelsToHimetric(width_px, platform::Current().screen_dpi_x);
  extent_.cy = PixelsToHimetric(height_px, platform::Current().screen_dpi_y);
  // The optional resource library of the seal sources; most installations have none.
  if (platform::Current().modules) {
    seal_source_module_ =
        platform::Current().modules->Load(platform::ModuleFilePath("VEQESealSourceforWord"));
  }
}

SealControl::~SealControl() {
  // Without an installed window manager the handle is only forgotten, not destroyed.
  if (window_ && HaveWindows())
    Windows().DestroyWindow(window_);
  window_ = nullptr;
  // The module handle stays with the process, as the resources it serves may still be in use.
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
  // Only OLECLOSE_SAVEIFDIRTY saves, and only when the control changed and a site is known; then
  // the window goes and both references to the container are dropped.
  if (save_option == OLECLOSE_SAVEIFDIRTY && dirty_ && client_site_)
    client_site_->SaveObject();
  InPlaceDeactivate();
  view_sink_ = nullptr;
  client_site_ = nullptr;
  return S_OK;
}

HRESULT SealControl::DoVerb(LONG verb, const void*, IOleClientSite* active_site, LONG, HWND parent,
                            const RECT* position) {
  // A site set earlier is kept; the active site is adopted only when none is known.
  if (active_site && !client_site_)
    client_site_ = com::ComPtr<IOleClientSite>(active_site);
  switch (verb) {
  case OLEIVERB_PRIMARY:
  case OLEIVERB_SHOW:
  case OLEIVERB_INPLACEACTIVATE:
  case OLEIVERB_UIACTIVATE: {
    // The window is made once, and without a parent no window is made, yet the verb still
    // succeeds.
    if (!window_ && parent) {
      RECT rect = position ? *position : RECT{0, 0, 0, 0};
      // With no position the window sits at the origin, sized from the extent, so the default 5953
      // HIMETRIC at 96 dpi gives back 225 pixels.
      if (!position) {
        rect.right = HimetricToPixels(extent_.cx, platform::Current().screen_dpi_x);
        rect.bottom = HimetricToPixels(extent_.cy, platform::Current().screen_dpi_y);
      }
      CreateControlWindow(parent, rect);
    }
    // The primary verb also opens the property frame, after the window exists.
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
  // The extent is kept as given and marks the control changed; the window itself moves only
  // through SetObjectRects.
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
  // The out value is written even when there is no window, together with E_FAIL.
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
  // Without a window the new rectangle is accepted and forgotten.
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
  // Every paint reads the text: when the members already are what it reads as, reading it
  // again would change nothing.
  if (load && members_from_text_ && parsed_text_version_ == entity_text_version_)
    return parsed_ok_;
  // The parser works on ANSI text, so the stored UTF-16 text is converted first.
  std::string text = text::WideToAnsi(entity_text_);
  const bool had_text = !text.empty();
  bool ok = entity::SyncEntity(entity_, load, text);
  // Only a load of a non-empty text fills the cache, and parsed_ok_ keeps the outcome so that a
  // skipped reread returns the same answer.
  if (load && had_text) {
    ++entity_version_;
    members_from_text_ = true;
    parsed_text_version_ = entity_text_version_;
    parsed_ok_ = ok;
  }
  // This branch also runs for a load of an empty text, so a control without text gets its current
  // members written out.
  if (!(load && had_text)) {
    // A written text goes in through the property's own put, as any caller's would.
    com::Bstr wide(text::AnsiToWide(text));
    put_VEQSealEntity(wide.Get());
  }
  return ok;
}

bool SealControl::ReadTemplateEntity(const std::string& ansi_text) {
  ++entity_version_;
  // Clearing members_from_text_ makes the next SyncEntity(true) parse the entity text again rather
  // than return the cached outcome.
  members_from_text_ = false;
  return entity::ParseTemplateEntityText(entity_, ansi_text);
}

void SealControl::SetEntityText(std::u16string text) {
  entity_text_ = std::move(text);
  // Moving the counter makes the next SyncEntity(true) parse the new text.
  ++entity_text_version_;
}

void SealControl::MarkChanged() {
  dirty_ = true;
  if (client_site_)
    client_site_->SaveObject();
  // The view sink hears of the content change before Refresh repaints.
  if (view_sink_)
    view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  Refresh();
}

void SealControl::AfterChange() {
  MarkChanged();
  UpdateContainerTitle();
  if (HostedByWordProcessor())
    RebuildTooltip();
}

void SealControl::UpdateContainerTitle() {
  // Once a title is known it never changes; an empty read leaves it empty, so a later call tries
  // again.
  if (!container_title_.empty() || !HaveWindows())
    return;
  HWND foreground = Windows().GetForegroundWindow();
  if (!foreground)
    return;
  char buffer[kTitleLimit + 1] = {};
  // The buffer is zeroed and one byte longer than the limit, which leaves room for the terminator.
  int length = Windows().GetWindowText(foreground, buffer, static_cast<int>(sizeof buffer));
  container_title_.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool SealControl::HostedByWordProcessor() const {
  // A substring test on the cached title, so this is false until a title is known.
  return container_title_.find("Microsoft Word") != std::string::npos;
}

void SealControl::ReleasePictures() {
  for (std::shared_ptr<void>& picture : pictures_)
    picture.reset();
  // The slots are emptied even when no platform or file system is installed; only the deletions
  // need them.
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
    if (!entity::IsPlainFileName(*name))
      continue;
    // Each of the seven names is removed from the temporary folder after conversion from ANSI to
    // UTF-8.
    files.Remove(folder + text::AnsiToUtf8(*name));
  }
}

void SealControl::OnDraw(HDC dc, const RECT& bounds) {
  trace_ = "OnDraw";
  if (flags_.busy)
    return;
  // The parse outcome is not checked here, so painting goes on with whatever members stand.
  SyncEntity(true);
  UpdateContainerTitle();
  if (HostedByWordProcessor())
    RebuildTooltip();
  trace_ = resources::Text(resources::texts::kTraceDeviceMode);
  trace_ = resources::Text(resources::texts::kTraceWorkMode);
  render::PaintSeal(*this, dc, bounds);
}

int SealControl::ShowMessage(const std::string& text_ansi, const std::string& caption, UINT type) {
  if (!HaveWindows())
    return 0;
  return Windows().MessageBox(window_, text_ansi, caption, type);
}

} // namespace veq::control
