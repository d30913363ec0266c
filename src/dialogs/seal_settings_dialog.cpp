/*
 * Runs the modal seal settings dialog, in which the user picks a verification mode, a seal source,
 * a server and a user, is verified, and has the chosen source deliver the seal data.
 * RunSealSettingsDialog gives the dialog a copy of the caller's settings with the seal data
 * cleared, and copies it back only on OK or on sign-later. The dialog moves values between its
 * controls and that copy through WriteControls and ReadControls, and reads per-user lists from the
 * registry at start. It reaches the key, the local store, the server, the fingerprint check and
 * encryption through SealSettingsServices callbacks, any of which may be empty. A successful OK
 * may save the server, user and reason lists back to the registry.
 */
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_manager.h"
#include "src/control/control_settings.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/bitmap_button.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/picture_control.h"
#include "src/dialogs/seal_settings.h"
#include "src/dialogs/seal_settings_services.h"
#include "src/resources/bitmaps.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/seal_dialog_texts.h"
#include "src/resources/strings.h"

#include <initializer_list>
#include <optional>

namespace veq::dialogs {

namespace {

namespace st = resources::sealtext;
namespace ids = resources;
using text::Utf8ToAnsi;

// These values are also combo indices, so the entries of the source and verification lists must be
// in this order.
constexpr LONG kSourceServer = 0, kSourceKey = 1, kSourceLocal = 2;
constexpr LONG kVerifyPassword = 0, kVerifyFingerprint = 1, kVerifySignature = 2;
constexpr std::size_t kMaxServerText = 256;
constexpr std::size_t kMaxListText = 2000;

// The per-user settings the dialog reads at start and writes after a successful OK.
struct StoredSettings {
  std::string last_user;
  std::string server_list;
  std::string reason_list;
  bool auto_save = true;

  static StoredSettings Read() {
    const std::string key = control::ProductKeyPath();
    StoredSettings stored;
    stored.last_user =
        platform::ReadStringValue(HKEY_CURRENT_USER, key, "LastUser").value_or(std::string());
    stored.server_list =
        platform::ReadStringValue(HKEY_CURRENT_USER, key, "ServerList").value_or(std::string());
    stored.reason_list =
        platform::ReadStringValue(HKEY_CURRENT_USER, key, "ReasonList").value_or(std::string());
    // When AutoSaveInfo is missing, saving stays on; any nonzero value turns it on.
    if (std::optional<DWORD> auto_save =
            platform::ReadDwordValue(HKEY_CURRENT_USER, key, "AutoSaveInfo"))
      stored.auto_save = *auto_save != 0;
    return stored;
  }
};

// Appends `item` and "|" to `list` unless it is empty, already there, or the list would reach
// the limit. True when the list grew.
bool AppendToList(std::string& list, const std::string& item) {
  // The presence test is a substring search, so "ab" counts as present in "abc|". The limit
  // example: a 1990-character list with a 10-character item reaches 2000 and is refused.
  if (item.empty() || list.find(item) != std::string::npos ||
      list.size() + item.size() >= kMaxListText)
    return false;
  list += item + "|";
  return true;
}

class SealSettingsDialog : public platform::Dialog {
public:
  SealSettingsDialog(const SealSettingsContext& context, SealSettings& settings,
                     const SealSettingsServices& services)
      : Dialog(*ids::LoadDialogTemplate(ids::IDD_SEAL_SETTINGS)), context_(context),
        settings_(settings), services_(services) {}

protected:
  BOOL OnInitDialog() override {
    banner_.Attach(Window(), ids::IDC_BANNER);
    banner_.LoadBanner(Utf8ToAnsi(st::kSettingsBannerFile), st::kSettingsBannerResource);
    ok_.Attach(Window(), IDOK, ids::IDB_OK, ids::IDB_OK_HOT);
    cancel_.Attach(Window(), IDCANCEL, ids::IDB_CANCEL, ids::IDB_CANCEL_HOT);
    advanced_.Attach(Window(), ids::IDC_ADVANCED, ids::IDB_ADVANCED, ids::IDB_ADVANCED_HOT);
    later_.Attach(Window(), ids::IDC_SIGN_LATER, ids::IDB_LATER, ids::IDB_LATER_HOT);

    for (const char* mode : st::kVerifyModes)
      AddItem(ids::IDC_VERIFY_MODE, Utf8ToAnsi(mode));
    for (const char* source : st::kSources)
      AddItem(ids::IDC_SEAL_SOURCE, Utf8ToAnsi(source));
    ShowItem(ids::IDC_SIGN_LATER, context_.offer_sign_later);
    SendDlgItemMessage(ids::IDC_SEAL_SERVER, CB_LIMITTEXT, kMaxServerText);

    // The default server goes in first, and every stored server is inserted above it, so the
    // default ends up last.
    InsertItem(ids::IDC_SEAL_SERVER, 0, Utf8ToAnsi(st::kDefaultServer));
    // Selecting the top entry only when the record has no server lets the selection follow each
    // new top entry; WriteControls later overwrites the text with a stored server.
    if (settings_.seal_server.empty())
      SetCurrentItem(ids::IDC_SEAL_SERVER, 0);
    stored_ = StoredSettings::Read();
    // Each piece followed by "|" goes on top, so the last one stored ends up first.
    std::size_t start = 0;
    for (std::size_t bar; (bar = stored_.server_list.find('|', start)) != std::string::npos;
         start = bar + 1) {
      const std::string piece = stored_.server_list.substr(start, bar - start);
      // Empty or over-long pieces are skipped, and text after the last bar is ignored.
      if (piece.empty() || piece.size() > kMaxServerText)
        continue;
      InsertItem(ids::IDC_SEAL_SERVER, 0, piece);
      if (settings_.seal_server.empty())
        SetCurrentItem(ids::IDC_SEAL_SERVER, 0);
    }
    WriteControls();

    // ChangeSource needs seal_function already set in the controls and keeps the user name
    // WriteControls put there.
    ChangeSource();
    // With no user in the record, the first listed name is taken, or the last stored user when the
    // source lists none.
    if (settings_.user_name.empty()) {
      if (ItemCount(ids::IDC_USER_NAME) == 0)
        SetDlgItemText(ids::IDC_USER_NAME, stored_.last_user);
      else
        SetCurrentItem(ids::IDC_USER_NAME, 0);
    }
    // A configuration locked at start cannot be unlocked here.
    locked_at_start_ = settings_.lock_info != 0;
    ApplyLockState();
    return TRUE;
  }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    // ReadControls must come first so ChangeSource sees the newly chosen source.
    if (id == ids::IDC_SEAL_SOURCE && code == CBN_SELCHANGE) {
      ReadControls();
      ChangeSource();
      ApplyLockState();
      return TRUE;
    }
    if (id == ids::IDC_LOCK_INFO && code == BN_CLICKED) {
      ReadControls();
      ApplyLockState();
      return TRUE;
    }
    if (id == ids::IDC_ADVANCED && code == BN_CLICKED) {
      ReadControls();
      // The sheet edits a copy, which replaces settings_ only when the sheet returns true; a
      // missing sheet service does nothing.
      SealSettings edited = settings_;
      if (services_.property_sheet &&
          services_.property_sheet(Window(), context_, stored_.reason_list, edited))
        settings_ = edited;
      return TRUE;
    }
    if (id == ids::IDC_SIGN_LATER && code == BN_CLICKED) {
      ReadControls();
      // The result is 100, distinct from IDOK and IDCANCEL, so RunSealSettingsDialog can recognise
      // sign-later.
      EndDialog(kSignLaterResult);
      return TRUE;
    }
    return Dialog::OnCommand(wParam, lParam);
  }

  void OnOK() override {
    ReadControls();
    // A server source needs a server text, and every source needs a user name.
    if (settings_.seal_function == kSourceServer && settings_.seal_server.empty()) {
      ShowError(Utf8ToAnsi(st::kNeedServer));
      return;
    }
    if (settings_.user_name.empty()) {
      ShowError(Utf8ToAnsi(st::kNeedUser));
      return;
    }
    // Answering anything but Yes leaves the dialog open with nothing fetched.
    if (settings_.lock_file && !context_.skip_lock_question &&
        Windows().MessageBox(Window(), Utf8ToAnsi(st::kAskLockFile),
                             resources::LoadString(resources::IDS_CAPTION_QUESTION),
                             MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;

    // Controls stay disabled while verification and fetching run; re-enabling sets all of them, so
    // ApplyLockState must restore the lock-dependent states.
    EnableAll(false);
    bool obtained = false;
    if (!VerifyUser()) {
      ShowError(Utf8ToAnsi(st::kNotVerified));
    } else {
      obtained = ObtainSealData();
    }
    EnableAll(true);
    ApplyLockState();
    if (!obtained) {
      // The next attempt asks for the password again.
      settings_.password.clear();
      return;
    }
    // Saving happens only after seal data were obtained and when auto-save is on.
    if (stored_.auto_save)
      SaveSettings();
    if (settings_.option == kVerifyFingerprint)
      StoreFingerprintUser();
    Dialog::OnOK();
  }

public:
  static constexpr INT_PTR kSignLaterResult = 100;

private:
  void ShowError(const std::string& text_ansi) const {
    Windows().MessageBox(Window(), text_ansi, resources::LoadString(resources::IDS_CAPTION_ERROR),
                         MB_OK | MB_ICONERROR);
  }

  void WriteControls() {
    // The stored numbers are used directly as list indices.
    SetCurrentItem(ids::IDC_VERIFY_MODE, static_cast<int>(settings_.option));
    SetCurrentItem(ids::IDC_SEAL_SOURCE, static_cast<int>(settings_.seal_function));
    if (!settings_.seal_server.empty())
      SetDlgItemText(ids::IDC_SEAL_SERVER, settings_.seal_server);
    SetDlgItemText(ids::IDC_USER_NAME, settings_.user_name);
    SetDlgItemText(ids::IDC_USER_IDENT, settings_.user_ident);
    CheckDlgButton(ids::IDC_LOCK_INFO, settings_.lock_info ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(ids::IDC_LOCK_FILE, settings_.lock_file ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(ids::IDC_VIEW_NO_CLIENT, settings_.view_no_client ? BST_CHECKED : BST_UNCHECKED);
  }

  void ReadControls() {
    settings_.option = CurrentItem(ids::IDC_VERIFY_MODE);
    settings_.seal_function = CurrentItem(ids::IDC_SEAL_SOURCE);
    settings_.seal_server = GetDlgItemText(ids::IDC_SEAL_SERVER);
    settings_.user_name = GetDlgItemText(ids::IDC_USER_NAME);
    settings_.lock_info = IsDlgButtonChecked(ids::IDC_LOCK_INFO) == BST_CHECKED;
    settings_.lock_file = IsDlgButtonChecked(ids::IDC_LOCK_FILE) == BST_CHECKED;
    settings_.view_no_client = IsDlgButtonChecked(ids::IDC_VIEW_NO_CLIENT) == BST_CHECKED;
  }

  // Fills the user combo with the names the chosen source lists.
  void ChangeSource() {
    // The server field is usable only for the server source.
    EnableItem(ids::IDC_SEAL_SERVER, settings_.seal_function == kSourceServer);
    // The names of the previous source go; what the user typed stays.
    const std::string typed = GetDlgItemText(ids::IDC_USER_NAME);
    ResetItems(ids::IDC_USER_NAME);
    SetDlgItemText(ids::IDC_USER_NAME, typed);
    std::string names;
    if (settings_.seal_function == kSourceKey) {
      if (services_.key_cert_names)
        names = services_.key_cert_names();
      // An empty answer from the key, or a missing key service, shows the error and leaves an
      // empty user list.
      if (names.empty()) {
        // Without a key the user must still be able to choose another source, so the
        // dialog stays open on an empty user list.
        ShowError(resources::LoadString(resources::IDS_KEY_READ_FAILED));
        ResetItems(ids::IDC_USER_NAME);
        // When the user name is fixed, the text put back above is kept.
        if (!context_.user_name_fixed)
          SetDlgItemText(ids::IDC_USER_NAME, "");
        return;
      }
    } else if (settings_.seal_function == kSourceLocal && services_.local_cert_names) {
      names = services_.local_cert_names();
    }
    // Names are separated by CRLF and empty ones are skipped: "A\r\n\r\nB" adds A and B. Stepping
    // past the end by 2 ends the loop.
    std::size_t start = 0;
    while (start < names.size()) {
      std::size_t end = names.find("\r\n", start);
      if (end == std::string::npos)
        end = names.size();
      if (end > start)
        AddItem(ids::IDC_USER_NAME, names.substr(start, end - start));
      start = end + 2;
    }
  }

  void ApplyLockState() {
    // Reads the check box, not settings_, so it reflects a click that has not yet been read into
    // the record.
    const bool unlocked = IsDlgButtonChecked(ids::IDC_LOCK_INFO) != BST_CHECKED;
    for (int id :
         std::initializer_list<int>{ids::IDC_VERIFY_MODE, ids::IDC_SEAL_SOURCE, ids::IDC_LOCK_FILE,
                                    ids::IDC_VIEW_NO_CLIENT, ids::IDC_ADVANCED})
      EnableItem(id, unlocked);
    EnableItem(ids::IDC_USER_NAME, unlocked && !context_.user_name_fixed);
    // The server field follows the combo's current selection, not settings_.
    EnableItem(ids::IDC_SEAL_SERVER,
               unlocked && CurrentItem(ids::IDC_SEAL_SOURCE) == kSourceServer);
    // Once the information was locked at start, the lock box stays disabled.
    EnableItem(ids::IDC_LOCK_INFO, !locked_at_start_);
  }

  void EnableAll(bool enable) {
    for (int id : std::initializer_list<int>{
             ids::IDC_VERIFY_MODE, ids::IDC_SEAL_SOURCE, ids::IDC_SEAL_SERVER, ids::IDC_USER_NAME,
             ids::IDC_LOCK_INFO, ids::IDC_LOCK_FILE, ids::IDC_VIEW_NO_CLIENT, ids::IDC_ADVANCED,
             ids::IDC_SIGN_LATER, IDOK, IDCANCEL})
      EnableItem(id, enable);
  }

  // Asks for the password as the source wants it; true when one was given.
  bool AskForPassword() {
    // The local source takes its password from crypto::LocalSourcePassword without asking.
    if (settings_.seal_function == kSourceLocal) {
      settings_.password = crypto::LocalSourcePassword();
      return true;
    }
    // The key prompt is used for the key source; the test-user prompt is used for the default
    // server with the test user; the server prompt is used otherwise.
    std::string prompt;
    if (settings_.seal_function == kSourceKey)
      prompt = st::kKeyPrompt;
    else if (settings_.seal_server == Utf8ToAnsi(st::kDefaultServer) &&
             settings_.user_name == st::kTestUser)
      prompt = st::kTestUserPrompt;
    else
      prompt = st::kServerPrompt;
    std::optional<std::string> answer = AskPassword(Window(), Utf8ToAnsi(prompt));
    // A cancelled or empty answer fails verification.
    if (!answer || answer->empty())
      return false;
    settings_.password = *answer;
    return true;
  }

  bool VerifyUser() {
    switch (settings_.option) {
    case kVerifyPassword:
      // A password already held skips the prompt; OnOK clears it after each failed attempt.
      return !settings_.password.empty() || AskForPassword();
    case kVerifyFingerprint: {
      // A stored fingerprint user may supply the password, but only if its name matches the
      // current user.
      if (settings_.password.empty())
        LoadFingerprintUser();
      if (settings_.password.empty() && !AskForPassword())
        return false;
      const std::string data =
          services_.fingerprint_data
              ? services_.fingerprint_data(static_cast<int>(settings_.seal_function), settings_,
                                           settings_.password)
              : std::string();
      // Without a verify service, fingerprint verification fails.
      return services_.verify_fingerprint &&
             services_.verify_fingerprint(Window(), settings_.user_name, data);
    }
    // Signature, iris and any other mode only show a message and fail.
    default:
      Windows().MessageBox(Window(),
                           Utf8ToAnsi(settings_.option == kVerifySignature ? st::kNoSignatureCheck
                                                                           : st::kNoIrisCheck),
                           resources::LoadString(resources::IDS_CAPTION_ATTENTION),
                           MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }

  bool ObtainSealData() {
    // The fetch fills a copy, so a failed or partial fetch leaves settings_ unchanged.
    SealSettings fetched = settings_;
    bool obtained = false;
    switch (settings_.seal_function) {
    case kSourceKey:
      obtained =
          services_.key_seal_data && services_.key_seal_data(Window(), settings_.password, fetched);
      break;
    case kSourceLocal:
      obtained = services_.local_seal_data && services_.local_seal_data(Window(), fetched);
      break;
    // Covers the server source and any other source value.
    default:
      obtained = services_.server_seal_data &&
                 services_.server_seal_data(Window(), settings_.password, fetched);
      break;
    }
    if (obtained)
      settings_ = fetched;
    return obtained;
  }

  void SaveSettings() {
    const std::string key = control::ProductKeyPath();
    std::string servers = stored_.server_list;
    // Servers starting with the default prefix are never stored, and the list is written only when
    // it grew.
    if (settings_.seal_server.rfind(Utf8ToAnsi(st::kDefaultServerPrefix), 0) != 0 &&
        AppendToList(servers, settings_.seal_server))
      platform::WriteStringValue(HKEY_CURRENT_USER, key, "ServerList", servers);
    if (!settings_.user_name.empty())
      platform::WriteStringValue(HKEY_CURRENT_USER, key, "LastUser", settings_.user_name);
    std::string reasons = stored_.reason_list;
    // The reason list is written whenever it is non-empty, even when nothing was added.
    AppendToList(reasons, settings_.seal_reason);
    if (!reasons.empty())
      platform::WriteStringValue(HKEY_CURRENT_USER, key, "ReasonList", reasons);
  }

  // Stores "name|password" encrypted; a missing service or an empty cipher writes nothing.
  void StoreFingerprintUser() {
    if (!services_.encrypt_text)
      return;
    const std::string cipher =
        services_.encrypt_text(settings_.user_name + "|" + settings_.password);
    if (!cipher.empty())
      platform::WriteStringValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "FingerUser",
                                 cipher);
  }

  void LoadFingerprintUser() {
    if (!services_.decrypt_text)
      return;
    std::optional<std::string> stored =
        platform::ReadStringValue(HKEY_CURRENT_USER, control::ProductKeyPath(), "FingerUser", 256);
    if (!stored || stored->empty())
      return;
    const std::string plain = services_.decrypt_text(*stored);
    const std::size_t bar = plain.find('|');
    // The text is split at the first bar, so "U|p|q" gives user U the password "p|q".
    if (bar != std::string::npos && plain.substr(0, bar) == settings_.user_name)
      settings_.password = plain.substr(bar + 1);
  }

  const SealSettingsContext& context_;
  SealSettings& settings_;
  const SealSettingsServices& services_;
  StoredSettings stored_;
  bool locked_at_start_ = false;
  PictureControl banner_;
  BitmapButton ok_;
  BitmapButton cancel_;
  BitmapButton advanced_;
  BitmapButton later_;
};

// Clears only the fields the source delivers; the password is cleared separately where needed.
void ClearSealData(SealSettings& settings) {
  settings.seal_image.clear();
  settings.sign_image.clear();
  settings.cert_data.clear();
  settings.watermark1.clear();
  settings.watermark2.clear();
  settings.watermark3.clear();
  settings.sign_data.clear();
  settings.source_extra.clear();
  settings.seal_time = 0;
}

} // namespace

// IDOK copies everything back, including the password; sign-later copies the edits without seal
// data or password; any other result leaves `settings` as it was.
SealSettingsResult RunSealSettingsDialog(HWND owner, const SealSettingsContext& context,
                                         SealSettings& settings,
                                         const SealSettingsServices& services) {
  SealSettings edited = settings;
  ClearSealData(edited);
  SealSettingsDialog dialog(context, edited, services);
  const INT_PTR answer = dialog.DoModal(owner);
  if (answer == IDOK) {
    settings = edited;
    return SealSettingsResult::kOk;
  }
  if (answer == SealSettingsDialog::kSignLaterResult) {
    ClearSealData(edited);
    edited.password.clear();
    settings = edited;
    return SealSettingsResult::kSignLater;
  }
  return SealSettingsResult::kCancel;
}

SealSettingsResult RunSealSettingsDialog(HWND owner, const SealSettingsContext& context,
                                         SealSettings& settings) {
  // The same dialog, using the default services.
  return RunSealSettingsDialog(owner, context, settings, DefaultSealSettingsServices());
}

} // namespace veq::dialogs
