/*
 * Hosts the fingerprint reader component inside the dialog and ends the dialog from its events.
 * OnInitDialog hides OK and Cancel and starts the reader. StartReader creates the component,
 * activates it in place over the reader control and connects a ReaderEvents sink through its
 * connection point; it then hands over the fingerprint data and starts the check. The sink passes
 * a recognised user to OnUserRecognised, which ends the dialog. ReleaseReader detaches the sink,
 * disconnects and closes the component, and runs both on destroy and in the destructor.
 */
#include "src/dialogs/fingerprint_dialog.h"

#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/controls.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"

namespace veq::dialogs {

namespace {

// The dialog's sink for the reader's events: event 1 goes to the dialog, event 2 (a finger
// the reader did not know) is left alone, the reader waits for another.
class ReaderEvents : public com::DispatchObject<ReaderEvents> {
public:
  // Dispatch table of the two events the sink accepts, keyed by dispatch id.
  static const com::DispatchTable<ReaderEvents>& Members();

  explicit ReaderEvents(FingerprintDialog* dialog) : dialog_(dialog) {}
  // Called by ReleaseReader, so an event arriving during or after teardown no longer reaches the
  // dialog.
  void Detach() { dialog_ = nullptr; }

protected:
  void* QueryExtraInterface(REFIID iid) override {
    // Any interface id other than the reader's event interface gets null here.
    return iid == components::DIID_FingerprintReaderEvents ? static_cast<IDispatch*>(this)
                                                           : nullptr;
  }

private:
  HRESULT UserRecognised(com::Invocation& call) {
    std::string user;
    // Argument 0 must convert to ANSI text; otherwise the call is refused with a type mismatch and
    // the dialog is not told.
    if (FAILED(call.GetAnsi(0, &user)))
      return DISP_E_TYPEMISMATCH;
    if (dialog_)
      dialog_->OnUserRecognised(user);
    return S_OK;
  }

  FingerprintDialog* dialog_;
};

const com::DispatchTable<ReaderEvents>& ReaderEvents::Members() {
  // Built on the first call and shared by every sink.
  static const com::DispatchTable<ReaderEvents> table{
      {components::kUserRecognisedEvent, u"UserRecognised", DISPATCH_METHOD, 1, 1,
       [](ReaderEvents& self, com::Invocation& call) { return self.UserRecognised(call); }},
      {components::kFingerNotRecognisedEvent, u"FingerNotRecognised", DISPATCH_METHOD, 1, 1,
       [](ReaderEvents&, com::Invocation&) { return S_OK; }},
  };
  return table;
}

} // namespace

FingerprintDialog::FingerprintDialog()
    : Dialog(*resources::LoadDialogTemplate(resources::IDD_FINGERPRINT)) {}

FingerprintDialog::~FingerprintDialog() {
  ReleaseReader();
}

BOOL FingerprintDialog::OnInitDialog() {
  ok_.Attach(Window(), IDOK, resources::IDB_OK, resources::IDB_OK_HOT);
  cancel_.Attach(Window(), IDCANCEL, resources::IDB_CANCEL, resources::IDB_CANCEL_HOT);
  // The buttons are taken over but hidden, so only the reader or the close box ends the dialog.
  ShowItem(IDOK, false);
  ShowItem(IDCANCEL, false);
  verified = false;
  // Empty data or any failure while starting ends the dialog as cancelled at once; verified stays
  // false.
  if (fingerprint_data.empty() || !StartReader())
    EndDialog(IDCANCEL);
  return TRUE;
}

// Creates the reader in control 1610, listens to it, hands it the data and starts its check.
bool FingerprintDialog::StartReader() {
  HWND site = GetDlgItem(resources::IDC_FINGERPRINT_READER);
  if (!site)
    return false;
  // Fails when the component cannot be created or hands back no pointer.
  if (FAILED(CoCreateInstance(components::CLSID_FingerprintReader, nullptr, CLSCTX_INPROC_SERVER,
                              components::IID_IFingerprintReader, reader_.PutVoid())) ||
      !reader_)
    return false;
  com::ComPtr<IOleObject> object = reader_.As<IOleObject>();
  RECT place{};
  // The reader gets the site control's client rectangle, in the site's own coordinates.
  Windows().GetClientRect(site, &place);
  if (!object ||
      FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, site, &place)))
    return false;
  com::ComPtr<IConnectionPointContainer> container = reader_.As<IConnectionPointContainer>();
  com::ComPtr<IConnectionPoint> point;
  if (!container ||
      FAILED(container->FindConnectionPoint(components::DIID_FingerprintReaderEvents, point.Put())))
    return false;
  // The sink keeps a raw pointer back to this dialog, which ReleaseReader clears before anything
  // else.
  events_ = com::ComPtr<IDispatch>(com::MakeObject<ReaderEvents>(this).Get());
  // cookie_ stays 0 when Advise fails, so ReleaseReader then skips Unadvise.
  if (FAILED(point->Advise(events_.Get(), &cookie_)))
    return false;
  IDispatch* reader = reader_.Get();
  // The data goes over as a wide string converted from ANSI, and the check starts only if setting
  // it succeeded.
  return SUCCEEDED(com::DispatchPut(reader, components::kFingerprintDataDispId,
                                    com::Variant(text::AnsiToWide(fingerprint_data)))) &&
         SUCCEEDED(com::DispatchCall(reader, components::kStartCheckDispId));
}

void FingerprintDialog::ReleaseReader() {
  // Detaching first means an event fired during teardown finds no dialog.
  if (events_)
    static_cast<ReaderEvents*>(events_.Get())->Detach();
  if (reader_) {
    // A zero cookie means the sink was never connected.
    if (cookie_) {
      com::ComPtr<IConnectionPointContainer> container = reader_.As<IConnectionPointContainer>();
      com::ComPtr<IConnectionPoint> point;
      if (container && SUCCEEDED(container->FindConnectionPoint(
                           components::DIID_FingerprintReaderEvents, point.Put())))
        point->Unadvise(cookie_);
    }
    if (com::ComPtr<IOleObject> object = reader_.As<IOleObject>())
      object->Close(OLECLOSE_NOSAVE);
  }
  // Everything is reset, so the second call (OnDestroy, then the destructor) does nothing.
  cookie_ = 0;
  events_.Reset();
  reader_.Reset();
}

void FingerprintDialog::OnDestroy() {
  // The reader gives control 1610 back before it goes with the dialog.
  ReleaseReader();
}

void FingerprintDialog::OnUserRecognised(const std::string& user) {
  // A recognition after the dialog has already ended is ignored.
  if (Ended())
    return;
  // Exact comparison: any other recognised user ends the dialog as cancelled instead of waiting
  // for another finger.
  verified = user == expected_user;
  EndDialog(verified ? IDOK : IDCANCEL);
}

void FingerprintDialog::ApplyAction(const platform::DialogAction& action) {
  HWND control = FindActionTarget(action.control_id);
  if (control && action.kind == platform::DialogAction::Kind::kPress &&
      action.control_id == IDCANCEL && !Windows().IsWindowVisible(control)) {
    // The caption's close box (or Esc) gives IDCANCEL though the button is hidden.
    Windows().SendMessage(Window(), WM_CLOSE, 0, 0);
    return;
  }
  // The reader is not a standard control class, so typed text goes to it directly as WM_SETTEXT in
  // ANSI, converted from the action's UTF-8.
  if (control && action.kind == platform::DialogAction::Kind::kSetText &&
      !platform::IsStandardControlClass(Windows().GetClassName(control))) {
    if (!Windows().IsWindowVisible(control) || !Windows().IsWindowEnabled(control))
      throw platform::UnexpectedRequest("cannot type into control " +
                                        std::to_string(action.control_id) +
                                        " of dialog 220: it is hidden or disabled");
    const std::string typed = text::Utf8ToAnsi(action.text);
    Windows().SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    return;
  }
  // Every other action takes the standard path.
  Dialog::ApplyAction(action);
}

bool VerifyFingerprint(HWND owner, const std::string& user, const std::string& fingerprint_data) {
  // The reader is an outside component: the runtime is initialised around its whole use.
  com::ScopedComInit init;
  FingerprintDialog dialog;
  dialog.expected_user = user;
  dialog.fingerprint_data = fingerprint_data;
  // OK alone is not enough: verified must also be true, and only OnUserRecognised sets it, for a
  // matching user.
  const INT_PTR result = dialog.DoModal(owner);
  return result == IDOK && dialog.verified;
}

} // namespace veq::dialogs
