/*
 * Implements the site's callbacks. SaveObject and OnViewChange set flags for the host to read
 * later; every other callback accepts or declines without effect.
 */
#include "host/hosting/seal_site.h"

namespace veq::host::hosting {

HRESULT SealSite::SaveObject() {
  changed_ = true;
  return S_OK;
}

// The out-pointer is cleared before declining, so a caller never reads an unset interface.
HRESULT SealSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker)
    *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT SealSite::GetContainer(IOleContainer** container) {
  if (container)
    *container = nullptr;
  return E_NOTIMPL;
}

HRESULT SealSite::ShowObject() {
  return S_OK;
}

HRESULT SealSite::OnShowWindow(BOOL) {
  return S_OK;
}

HRESULT SealSite::RequestNewObjectLayout() {
  return E_NOTIMPL;
}

void SealSite::OnViewChange(DWORD, LONG) {
  view_changed_ = true;
}

void SealSite::OnRename(IMoniker*) {}

void SealSite::OnSave() {}

void SealSite::OnClose() {}

} // namespace veq::host::hosting
