// VEQESforWord: one seal in a document. The control keeps the seal entity as its members and
// its persisted "VEQSealEntity" text, answers its automation interface, persists itself
// through property bags and streams, draws through its view object and handles the messages
// of its own child window. Its code is in four files: seal_control.cpp (life, OLE object,
// view and in-place object, what operations call), seal_control_automation.cpp,
// seal_control_persistence.cpp and seal_control_window.cpp.
#pragma once

#include "platform/com/com.h"
#include "platform/ui/window_manager.h"
#include "src/control/ives_for_word.h"
#include "src/entity/seal_entity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace veq::word {
class WordEventSink;
}

namespace veq::crypto {
struct ExpectedSigner;
}

namespace veq::control {

// Flags of the control that are not part of the entity and not persisted (all 0 when made).
struct ControlFlags {
  bool resealing = false;               // the user confirmed re-sealing
  bool busy = false;                    // a sealing is in progress: drawing is skipped
  bool converted = false;               // set by ConvertMe: drawn by AND, no seal image
  bool print_settings_changed = false;  // sealing changed the print-control values
  bool document_already_locked = false; // found protected with our own password
  bool hand_off = false;                // the control called the document companion
  bool menu_open = false;               // the context menu is up
  bool move_mode = false;               // the next left click drags the window
};

// The decoded pictures drawing keeps between paints (seal, signature, watermarks 1-3), one
// slot each. Drawing decides what is inside; the control only empties the slots.
inline constexpr std::size_t kPictureSlotCount = 5;

class SealControl : public com::DualObject<SealControl, IVEQESforWord, IPersistPropertyBag,
                                           IPersistStreamInit, IOleObject, IViewObject2,
                                           IOleInPlaceObject, IConnectionPointContainer>,
                    public platform::WindowProc {
public:
  SealControl();

  // --- IVEQESforWord, by vtable and (through Members) by dispatch id ----------------------
  static const com::DispatchTable<IVEQESforWord>& Members();
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT Refresh() override;
  HRESULT VerifyMe(LONG* pVerifyFail) override;
  HRESULT SealMe() override;
  HRESULT CatchMe(LONG* pRetVal) override;
  HRESULT PrintMe(BSTR DoPassword, LONG ReadValue, BSTR* pPrintCtrlPassword, BSTR* pPrintPassword,
                  LONG* pPrintNum, LONG* pPrintCurNum) override;
  HRESULT BatchMe(BSTR newVal) override;
  HRESULT DoPassword(BSTR bstrPassword) override;
  HRESULT VerifyCert(LONG* pVerifyFail) override;
  HRESULT ConvertMe() override;
  HRESULT get_VEQSealEntity(BSTR* pVal) override;
  HRESULT put_VEQSealEntity(BSTR newVal) override;

  // --- IPersist, IPersistPropertyBag, IPersistStreamInit -----------------------------------
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // --- IOleObject ---------------------------------------------------------------------------
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT SetHostNames(LPCOLESTR container_app, LPCOLESTR container_object) override;
  HRESULT Close(DWORD save_option) override;
  HRESULT DoVerb(LONG verb, const void* message, IOleClientSite* active_site, LONG index,
                 HWND parent, const RECT* position) override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;

  // --- IViewObject2 -------------------------------------------------------------------------
  HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* target, HDC target_dc,
               HDC draw_dc, const RECTL* bounds, const RECTL* window_bounds,
               ContinueDrawing keep_going, ULONG_PTR keep_going_argument) override;
  HRESULT SetAdvise(DWORD aspects, DWORD advise_flags, IAdviseSink* sink) override;
  HRESULT GetAdvise(DWORD* aspects, DWORD* advise_flags, IAdviseSink** sink) override;
  HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) override;

  // --- IOleWindow, IOleInPlaceObject ----------------------------------------------------------
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(BOOL enter) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
  HRESULT ReactivateAndUndo() override;

  // --- IConnectionPointContainer (the empty event interface) --------------------------------
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // --- The control's window -------------------------------------------------------------------
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  // --- Operations other parts of the system call ------------------------------------------------
  // Parses the entity text into the members (load, with a text present) or writes the members
  // into a new text. False only when a parse met the wrong begin marker.
  bool SyncEntity(bool load);
  // Parses a template entity text (batch sealing): fields 8-17 and 30 stay the control's own.
  bool ReadTemplateEntity(const std::string& ansi_text);
  // Marks the control changed, asks the container to redraw it and to refresh its cached
  // picture, updates the container title and, when hosted by the word processor, the tooltip.
  void AfterChange();
  // Takes the foreground window's title (at most 250 characters) if none is known yet.
  void UpdateContainerTitle();
  // Empties the picture slots and deletes the temporary files the entity names.
  void ReleasePictures();
  // The paint entry: nothing while busy; else SyncEntity(load), the container title, the
  // tooltip, then the seal's picture into `dc` inside `bounds`.
  void OnDraw(HDC dc, const RECT& bounds);

  // Members the operations work on. They change through the setters below, never through a
  // reference, so the control knows every change.
  const entity::SealEntity& Entity() const { return entity_; }
  // Replaces the entity members; the entity text follows only at the next SyncEntity(false).
  void SetEntity(entity::SealEntity entity) {
    entity_ = std::move(entity);
    ++entity_version_;
    members_from_text_ = false;
  }
  // Moves on whenever the entity members may have changed (set, or read from a text): what
  // drawing made from them stays good while it stands.
  std::uint64_t EntityVersion() const { return entity_version_; }
  const ControlFlags& Flags() const { return flags_; }
  // Sets one flag: control.SetFlag(&ControlFlags::busy, true).
  void SetFlag(bool ControlFlags::*flag, bool value) { flags_.*flag = value; }
  const std::u16string& EntityText() const { return entity_text_; }
  const std::string& ContainerTitle() const { return container_title_; }
  bool HostedByWordProcessor() const;
  HWND Window() const { return window_; }
  SIZEL ExtentHimetric() const { return extent_; }
  const std::shared_ptr<void>& Picture(std::size_t slot) const { return pictures_.at(slot); }
  void KeepPicture(std::size_t slot, std::shared_ptr<void> picture) {
    pictures_.at(slot) = std::move(picture);
  }
  const std::string& PasswordText() const { return password_text_; }
  const std::string& SealingPassword() const { return sealing_password_; }
  void SetSealingPassword(std::string password) { sealing_password_ = std::move(password); }
  const RECT& DragOrigin() const { return drag_origin_; }
  // The last message the control showed for an operation, with its caption (ANSI).
  const std::string& LastMessageText() const { return last_message_text_; }
  const std::string& LastMessageCaption() const { return last_message_caption_; }
  void SetLastMessage(std::string text, std::string caption) {
    last_message_text_ = std::move(text);
    last_message_caption_ = std::move(caption);
  }
  const std::string& WordVersion() const { return word_version_; }
  void SetWordVersion(std::string version) { word_version_ = std::move(version); }
  const std::string& TooltipText() const { return tooltip_text_; }
  COLORREF TooltipColour() const { return tooltip_colour_; }
  HWND TooltipWindow() const { return tooltip_window_; }
  // The last stage reached by a long operation, kept for diagnosis only.
  const std::string& Trace() const { return trace_; }
  void SetTrace(std::string stage) { trace_ = std::move(stage); }
  bool IsModified() const { return dirty_; }

  // The expected signer certificate of signature checks. Every seal of the process shares
  // one: the component server hands its own to each control it makes (SetExpectedSigner);
  // a control made some other way has one of its own from the start.
  const std::shared_ptr<crypto::ExpectedSigner>& ExpectedSigner() const { return expected_signer_; }
  void SetExpectedSigner(std::shared_ptr<crypto::ExpectedSigner> shared) {
    expected_signer_ = std::move(shared);
  }

  // Shows a message box owned by the control's window (texts ANSI); returns the answer.
  int ShowMessage(const std::string& text, const std::string& caption, UINT type);

protected:
  ~SealControl() override;

private:
  // The installed window manager; HaveWindows first where there may be none.
  static bool HaveWindows();
  static platform::WindowManager& Windows();
  // Marks the control changed, asks the container to save and redraw it, and repaints.
  void MarkChanged();
  void CreateControlWindow(HWND parent, const RECT& position);
  void DestroyControlWindow();
  void OnCreate();
  void OnDestroy();
  void OnLeftButtonDown();
  void OnMove();
  void RebuildTooltip();
  void ConnectToWordProcessor();

  // Assigns the entity text; every change of it goes through here.
  void SetEntityText(std::u16string text);

  entity::SealEntity entity_;
  std::uint64_t entity_version_ = 0;
  std::u16string entity_text_;
  // Counts the changes of entity_text_. While the members are what the text of
  // parsed_text_version_ read as (members_from_text_), reading that text again is skipped.
  std::uint64_t entity_text_version_ = 0;
  std::uint64_t parsed_text_version_ = 0;
  bool members_from_text_ = false;
  bool parsed_ok_ = true;
  SIZEL extent_{0, 0};
  std::string container_title_;
  ControlFlags flags_;
  std::array<std::shared_ptr<void>, kPictureSlotCount> pictures_;
  HMODULE seal_source_module_ = nullptr;
  HCURSOR cursor_normal_ = nullptr;
  HCURSOR cursor_move_ = nullptr;
  HCURSOR cursor_arrow_ = nullptr;
  RECT drag_origin_{0, 0, 0, 0};
  std::string password_text_;
  std::string sealing_password_;
  std::string last_message_text_;
  std::string last_message_caption_;
  std::string word_version_;
  std::string trace_;
  HWND window_ = nullptr;
  HWND tooltip_window_ = nullptr;
  std::string tooltip_text_;
  COLORREF tooltip_colour_ = 0;
  bool dirty_ = false;
  com::ComPtr<IOleClientSite> client_site_;
  com::ComPtr<IAdviseSink> view_sink_;
  DWORD view_aspects_ = 0;
  DWORD view_advise_flags_ = 0;
  com::ComPtr<word::WordEventSink> word_events_;
  std::shared_ptr<crypto::ExpectedSigner> expected_signer_;
};

} // namespace veq::control
