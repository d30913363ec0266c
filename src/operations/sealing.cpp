/*
 * Runs the sealing of a seal control: a yes/no question before resealing, the settings dialog,
 * then storing the new seal data, time stamp, record and document digest into the control's
 * entity. DoSeal drives the dialog and hands an accepted answer to StoreSealing. SealAndUpload
 * wraps DoSeal and, after a stored seal, hands over changed print settings, locks the document and
 * uploads a saved copy when the seal server asks for one. Every outside reach goes through a
 * SealingSeams value; an empty seam is skipped, counts as a refusal or, for server time, gives way
 * to the local clock.
 */
#include "src/operations/sealing.h"

#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/control/seal_control.h"
#include "src/dialogs/progress_window.h"
#include "src/entity/seal_entity.h"
#include "src/entity/seal_record.h"
#include "src/operations/print_control.h"
#include "src/operations/statement_signing.h"
#include "src/resources/strings.h"
#include "src/resources/texts.h"
#include "src/sources/server_data.h"
#include "src/word/document_operations.h"
#include "src/word/word_connection.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace veq::operations {

namespace {

using control::ControlFlags;
using dialogs::SealSettings;
using dialogs::SealSettingsResult;

// The field numbers of the seal data block (SealImageName to SourceExtra).
constexpr int kFirstSealDataField = 31;
constexpr int kLastSealDataField = 45;

// Seconds from the platform clock: the stem of the data names, the name of the temporary upload
// copy, and the last fallback for the seal time.
std::int64_t Now() {
  return platform::Current().clock->Now();
}

// Fills the dialog's starting values from the snapshot taken before any change, so the dialog
// opens on the seal's current settings; images, certificate, signature data and password are not
// carried over.
SealSettings SettingsFromSnapshot(const entity::SealSnapshot& s) {
  SealSettings settings;
  settings.seal_function = s.m_lSealFunction;
  settings.option = s.m_lOption;
  settings.entity_show = s.m_lEntityShow;
  settings.view_no_client = s.ViewNoClient;
  settings.lock_info = s.m_bLockInfo;
  settings.lock_file = s.m_bLockFile;
  settings.bind_scope = s.BindScope;
  settings.seal_server = s.SealServer;
  settings.user_ident = s.UserIdent;
  settings.user_org = s.UserOrg;
  settings.user_dept = s.UserDept;
  settings.user_name = s.UserName;
  settings.user_title = s.UserTitle;
  settings.seal_reason = s.SealReason;
  settings.seal_place = s.SealPlace;
  settings.print_ctrl_password = s.PrintCtrlPassword;
  settings.print_password = s.PrintPassword;
  settings.print_num = s.PrintNum;
  settings.print_cur_num = s.PrintCurNum;
  return settings;
}

// Shared by the sign-later path and the full seal, so both store the option, lock and binding
// settings the same way.
void StoreSettingsFlags(const SealSettings& settings, entity::SealEntity& e) {
  e.m_lOption = settings.option;
  e.ViewNoClient = settings.view_no_client;
  e.m_bLockInfo = settings.lock_info;
  e.m_bLockFile = settings.lock_file;
  e.BindScope = settings.bind_scope;
}

// The seven data texts under names that share the sealing's one time in seconds.
void StoreSealData(const SealSettings& settings, std::int64_t t, entity::SealEntity& e) {
  // Example: with t of 1234, a non-empty seal image is stored with SealImageName "1234.DAT", and
  // signature data with SignDataName "1234.DAV".
  const std::string stem = std::to_string(t);
  struct Pair {
    const std::string& data;
    std::string entity::SealEntity::*name_field;
    std::string entity::SealEntity::*data_field;
    const char* extension;
  };
  const Pair pairs[] = {
      {settings.seal_image, &entity::SealEntity::SealImageName, &entity::SealEntity::SealImage,
       ".DAT"},
      {settings.sign_image, &entity::SealEntity::SignImageName, &entity::SealEntity::SignImage,
       ".DAS"},
      {settings.watermark1, &entity::SealEntity::Watermark1Name, &entity::SealEntity::Watermark1,
       ".WM1"},
      {settings.watermark2, &entity::SealEntity::Watermark2Name, &entity::SealEntity::Watermark2,
       ".WM2"},
      {settings.watermark3, &entity::SealEntity::Watermark3Name, &entity::SealEntity::Watermark3,
       ".WM3"},
      {settings.cert_data, &entity::SealEntity::CertName, &entity::SealEntity::CertData, ".CER"},
      {settings.sign_data, &entity::SealEntity::SignDataName, &entity::SealEntity::SignData,
       ".DAV"},
  };
  for (const Pair& pair : pairs) {
    // An empty text leaves both its name and data fields untouched, so only data the dialog
    // supplied gets a name.
    if (pair.data.empty())
      continue;
    e.*pair.name_field = stem + pair.extension;
    e.*pair.data_field = pair.data;
  }
  // Unlike the seven pairs, SourceExtra is written even when empty.
  e.SourceExtra = settings.source_extra;
}

// Builds the seal record text from the sealer's identity, reason, place, seal function and bind
// scope.
std::string RecordOf(const SealSettings& s) {
  entity::SealRecordInput input;
  input.organisation = s.user_org;
  input.department = s.user_dept;
  input.name = s.user_name;
  input.title = s.user_title;
  input.reason = s.seal_reason;
  input.place = s.seal_place;
  input.seal_function = s.seal_function;
  input.bind_scope = s.bind_scope;
  return entity::BuildSealRecord(input);
}

// Steps 5 to 11 of sealing once the dialog said OK or "以后再签": 1 when a seal was stored.
int StoreSealing(control::SealControl& control, const SealingSeams& seams,
                 const SealSettings& settings, dialogs::ProgressWindow& progress) {
  // The password stays on the control after this call; SealAndUpload reads it for the upload and
  // clears it at the end.
  control.SetSealingPassword(settings.password);
  progress.Show(progress.Text());
  entity::SealEntity e = control.Entity();
  // A copy with the entity hidden goes to the control first, so no seal is shown while the rest is
  // built; busy stays set until the end or, after a throw, until DoSeal clears it.
  e.m_lEntityShow = 0;
  control.SetEntity(e);
  control.SetFlag(&ControlFlags::busy, true);
  control.ReleasePictures();

  // This clearing happens before the branch, so the sign-later path also stores the copy with the
  // seal data block emptied.
  entity::ClearTextFields(e, kFirstSealDataField, kLastSealDataField);
  e.SealServer = settings.seal_server;
  e.UserIdent = settings.user_ident;
  e.UserOrg = settings.user_org;
  e.UserDept = settings.user_dept;
  e.UserName = settings.user_name;
  e.UserTitle = settings.user_title;
  e.SealReason = settings.seal_reason;
  e.SealPlace = settings.seal_place;

  if (settings.seal_image.empty() && settings.sign_image.empty()) {
    // "以后再签": the settings are kept, no seal is made, no time or digest taken.
    StoreSettingsFlags(settings, e);
    e.m_lSealFunction = settings.seal_function;
    e.m_lEntityShow = settings.entity_show;
    control.SetEntity(std::move(e));
    control.SyncEntity(false);
    control.SetFlag(&ControlFlags::busy, false);
    control.AfterChange();
    // 0 tells DoSeal and SealAndUpload that no seal was made, so no hand-over, lock or upload
    // follows.
    return 0;
  }

  // Only the two passwords and the copy count are compared and stored; PrintCurNum keeps the
  // entity's value. A change sets the flag SealAndUpload checks before handing the settings over.
  if (settings.print_ctrl_password != e.PrintCtrlPassword ||
      settings.print_password != e.PrintPassword || settings.print_num != e.PrintNum)
    control.SetFlag(&ControlFlags::print_settings_changed, true);
  e.PrintCtrlPassword = settings.print_ctrl_password;
  e.PrintPassword = settings.print_password;
  e.PrintNum = settings.print_num;

  // One reading of the clock gives all seven data names the same stem.
  StoreSealData(settings, Now(), e);
  StoreSettingsFlags(settings, e);
  e.SealedScope = settings.bind_scope;
  e.m_lSealFunction = settings.seal_function;
  e.m_lEntityShow = settings.entity_show;

  // A reseal keeps the record already in the entity.
  if (!control.Flags().resealing)
    e.SealRecord = RecordOf(settings);
  // The time comes from the dialog's seal_time when it is at least 1, else from the server, else,
  // when the seam is missing or answers 0, from the local clock. Example: seal_time 0 and a server
  // answering 0 stamp Now(). The value is cut to 32 bits for StampSealTime.
  std::int64_t time = settings.seal_time;
  if (time < 1)
    time = seams.server_time ? seams.server_time() : 0;
  if (time == 0)
    time = Now();
  entity::StampSealTime(e, static_cast<std::int32_t>(time));
  // The entity is given to the control before the digest, since TakeSealingDigest receives only
  // the control.
  control.SetEntity(std::move(e));

  // This throw, like any std::exception above, reaches DoSeal's catch, which restores the entity.
  if (!word::TakeSealingDigest(control))
    throw std::runtime_error("the document could not be read for the digest");
  if (seams.sign_statement)
    seams.sign_statement(control);
  control.SyncEntity(false);
  control.SetFlag(&ControlFlags::busy, false);
  control.AfterChange();
  return 1;
}

// Puts the seal back as it was before the click: every entity field and its text.
void Restore(control::SealControl& control, const entity::SealEntity& before) {
  control.SetEntity(before);
  control.SyncEntity(false);
  control.AfterChange();
}

// An empty path is false without asking the file system.
bool FileExists(const std::string& native_path) {
  return !native_path.empty() && platform::Current().files->Exists(native_path);
}

// Uploads a copy of the sealed document; false when any step failed.
bool UploadSealedCopy(control::SealControl& control, const SealingSeams& seams) {
  const std::string document =
      seams.saved_document_path ? seams.saved_document_path(control) : std::string();
  if (document.empty())
    return false;
  platform::FileSystem& files = *platform::Current().files;
  // A temporary copy named from the current time plus ".Doc" is what gets uploaded, not the
  // document itself.
  const std::string copy = platform::TempFilePath(std::to_string(Now()) + ".Doc");
  if (!files.Copy(document, copy) || !files.Exists(copy))
    return false;
  const entity::SealEntity& e = control.Entity();
  // Sent with the sealer's server and user name, the password StoreSealing kept, the fixed note
  // "SealOK." and the flag "0".
  UploadRequest request{e.SealServer, e.UserName, control.SealingPassword(), "SealOK.", copy, "0"};
  const bool stored = seams.upload && seams.upload(request);
  // The copy is removed whether the upload succeeded or not.
  files.Remove(copy);
  return stored;
}

} // namespace

// Server time, upload flag and upload go to the seal server data source, where only a reply of 1
// counts as wanting an upload or as a stored file; the upload path is turned into an ANSI path
// first.
SealingSeams DefaultSealingSeams() {
  SealingSeams seams;
  seams.run_dialog = dialogs::RunSealSettingsDialog;
  seams.server_time = [] { return sources::CGetESealServerData().GetServerTime(); };
  seams.server_wants_upload = [](const std::string& server) {
    return sources::CGetESealServerData().GetUploadFlag(server) == 1;
  };
  seams.upload = [](const UploadRequest& request) {
    return sources::CGetESealServerData().UploadFile(
               request.server, request.user_name, request.password, request.note,
               platform::AnsiPath(request.file_path), request.flag) == 1;
  };
  seams.hand_over_print = HandOverPrintSettings;
  seams.lock_document = word::LockDocument;
  seams.saved_document_path = SavedDocumentPath;
  seams.sign_statement = [](control::SealControl& control) { SignSealStatement(control); };
  return seams;
}

// Has the document connection protect and save the document named by the container title, then
// returns its full name as a native path when that file exists. When a name came back but no such
// file exists, the DSOFileName value under the company key is tried. Otherwise the result is
// empty, which UploadSealedCopy treats as failure.
std::string SavedDocumentPath(control::SealControl& control) {
  std::string full_name;
  {
    word::WordConnection connection(control.ContainerTitle());
    if (connection.Connect()) {
      connection.ProtectAndSave();
      full_name = connection.GetFullName();
    }
  }
  // The connection's scope has ended here, so it is released before the file checks.
  if (!full_name.empty() && FileExists(platform::NativePath(full_name)))
    return platform::NativePath(full_name);
  if (!full_name.empty()) {
    auto dso =
        platform::ReadStringValue(HKEY_CURRENT_USER, control::CompanyKeyPath(), "DSOFileName");
    if (dso && FileExists(platform::NativePath(*dso)))
      return platform::NativePath(*dso);
  }
  return {};
}

int DoSeal(control::SealControl& control) {
  return DoSeal(control, DefaultSealingSeams());
}

int DoSeal(control::SealControl& control, const SealingSeams& seams) {
  control.SetTrace("DoSeal");
  // Cleared first so only a change made by this sealing reaches the print hand-over.
  control.SetFlag(&ControlFlags::print_settings_changed, false);
  dialogs::ProgressWindow progress;
  // The snapshot seeds the dialog; `before`, taken after the reseal question, is what a failure
  // restores.
  const entity::SealSnapshot snapshot = entity::TakeSnapshot(control.Entity());

  control.SetFlag(&ControlFlags::resealing, false);
  const entity::SealEntity& current = control.Entity();
  // Either image or a document digest counts as an existing seal; declining the question returns 0
  // with nothing changed.
  if (!current.SealImage.empty() || !current.SignImage.empty() || !current.DocDigest.empty()) {
    const int answer = control.ShowMessage(resources::LoadString(resources::IDS_ASK_RESEAL),
                                           resources::LoadString(resources::IDS_CAPTION_QUESTION),
                                           MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
      return 0;
    control.SetFlag(&ControlFlags::resealing, true);
  }

  // A failure past this point puts the seal back as it was: a seal with new data and an old
  // digest would be neither the old seal nor a new one.
  const entity::SealEntity before = control.Entity();
  int result = 0;
  try {
    const word::DocumentLists lists = word::GatherDocumentLists(control);
    dialogs::SealSettingsContext context;
    context.section_items = lists.sections;
    context.control_names = lists.controls;
    // Sign later is offered only for a first seal, and a reseal keeps the user name fixed.
    context.offer_sign_later = !control.Flags().resealing;
    context.user_name_fixed = control.Flags().resealing;
    context.skip_lock_question = control.Flags().document_already_locked;
    SealSettings settings = SettingsFromSnapshot(snapshot);
    // A missing dialog seam counts as a cancel.
    const SealSettingsResult answer = seams.run_dialog
                                          ? seams.run_dialog(control.Window(), context, settings)
                                          : SealSettingsResult::kCancel;
    // Clearing both images sends StoreSealing down its settings-only path.
    if (answer == SealSettingsResult::kSignLater) {
      settings.seal_image.clear();
      settings.sign_image.clear();
    }
    if (answer != SealSettingsResult::kCancel)
      result = StoreSealing(control, seams, settings, progress);
  } catch (const std::exception&) {
    Restore(control, before);
    result = 0;
  }
  // Reached on every path past the reseal question, so busy is cleared and the progress window
  // removed even after a failure.
  progress.Hide();
  control.SetFlag(&ControlFlags::busy, false);
  progress.Destroy();
  control.Refresh();
  return result;
}

void SealAndUpload(control::SealControl& control) {
  SealAndUpload(control, DefaultSealingSeams());
}

void SealAndUpload(control::SealControl& control, const SealingSeams& seams) {
  // Cleared before and after, so no earlier or later call sees this sealing's password.
  control.SetSealingPassword(std::string());
  // Taken before DoSeal, so a failed upload undoes the whole sealing.
  const entity::SealEntity undo = control.Entity();
  if (DoSeal(control, seams) == 1) {
    dialogs::ProgressWindow progress;
    progress.Show(progress.Text());
    if (control.Flags().print_settings_changed) {
      if (seams.hand_over_print)
        seams.hand_over_print(control);
      control.SetFlag(&ControlFlags::print_settings_changed, false);
    }
    // Locks only when the seal asks for it (m_bLockFile 1) and the document was not already
    // locked.
    if (control.Entity().m_bLockFile == 1 && !control.Flags().document_already_locked &&
        seams.lock_document)
      seams.lock_document(control);
    const entity::SealEntity& e = control.Entity();
    // An upload happens only for seal function 0 and when the server's flag asks for it.
    if (e.m_lSealFunction == 0 && seams.server_wants_upload &&
        seams.server_wants_upload(e.SealServer)) {
      // The entity goes back to its state before the click, and the failure is both kept as the
      // last message and shown.
      if (!UploadSealedCopy(control, seams)) {
        Restore(control, undo);
        const std::string message = text::Utf8ToAnsi(resources::texts::kUploadFailed);
        const std::string caption = resources::LoadString(resources::IDS_CAPTION_ATTENTION);
        control.SetLastMessage(message, caption);
        control.ShowMessage(message, caption, MB_OK | MB_ICONERROR);
      }
    }
    progress.Destroy();
  }
  control.SetSealingPassword(std::string());
}

} // namespace veq::operations
