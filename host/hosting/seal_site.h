// The container's side of one hosted seal: its client site and its view's advise sink. A
// control says "save me" through SaveObject and "my picture changed" through OnViewChange;
// the site only records both, and the host acts on them when it pumps and when it saves.
#pragma once

#include "platform/com/com.h"

namespace veq::host::hosting {

class SealSite : public com::ComObject<IOleClientSite, IAdviseSink> {
public:
  // --- IOleClientSite ---
  HRESULT SaveObject() override;
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT GetContainer(IOleContainer** container) override;
  HRESULT ShowObject() override;
  HRESULT OnShowWindow(BOOL show) override;
  HRESULT RequestNewObjectLayout() override;

  // --- IAdviseSink ---
  void OnViewChange(DWORD aspect, LONG index) override;
  void OnRename(IMoniker* moniker) override;
  void OnSave() override;
  void OnClose() override;

  bool changed() const { return changed_; }
  void MarkChanged() { changed_ = true; }
  void ClearChanged() { changed_ = false; }
  // Takes the "view changed" mark: true once per change.
  bool TakeViewChanged() {
    const bool was = view_changed_;
    view_changed_ = false;
    return was;
  }

private:
  bool changed_ = false;
  bool view_changed_ = false;
};

} // namespace veq::host::hosting
