/*
 * Keeps a fixed table that pairs each viewable dialog template id with a function opening that
 * dialog modally over sample data. ViewableDialogIds reads the ids from the table and sorts them.
 * OpenDialogForViewing scans the table for the id and runs its opener, which returns once the
 * dialog has closed. Sample texts come either from string resources or from UTF-8 literals
 * converted to ANSI.
 */
#include "src/dialogs/dialog_viewer.h"

#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/dialogs/about_dialog.h"
#include "src/dialogs/fingerprint_dialog.h"
#include "src/dialogs/local_seal_dialog.h"
#include "src/dialogs/password_dialog.h"
#include "src/dialogs/seal_choice_dialog.h"
#include "src/dialogs/seal_info_dialog.h"
#include "src/dialogs/seal_property_sheet.h"
#include "src/dialogs/seal_settings.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/strings.h"

#include <algorithm>

namespace veq::dialogs {

namespace {

// A new seal's settings as sealing hands them over, with the sample texts filled in. The
// source is this computer: a machine without a key would only see the key's message.
SealSettings SampleSettings() {
  SealSettings settings;
  settings.seal_function = 2;
  // 0x3FF sets the low ten bits, so every display check box of the local seal dialog starts
  // checked.
  settings.entity_show = 0x3FF;
  settings.user_org = resources::LoadString(resources::IDS_SAMPLE_ORGANISATION);
  settings.user_dept = resources::LoadString(resources::IDS_SAMPLE_DEPARTMENT);
  settings.user_title = resources::LoadString(resources::IDS_SAMPLE_TITLE);
  settings.user_name = resources::LoadString(resources::IDS_SAMPLE_NAME);
  settings.seal_reason = resources::LoadString(resources::IDS_SAMPLE_REASON);
  settings.seal_place = resources::LoadString(resources::IDS_SAMPLE_PLACE);
  return settings;
}

// The whole property sheet of a new seal, at the page of template `page`, over a document
// with two sections and two text controls.
void OpenPropertySheetAt(HWND owner, int page) {
  SealSettingsContext context;
  // Each item ends with '|': two sections, then the header and footer entries.
  context.section_items = text::Utf8ToAnsi("文件节 1|文件节 2|页眉 |页脚 |");
  context.control_names = text::Utf8ToAnsi("合同编号|签约日期|");
  SealSettings settings;
  // The four page flags together request the whole sheet; `page` picks the page shown first.
  RunSealPropertySheetAt(owner, kUserInfoPage | kDisplayPage | kBindingPage | kPrintControlPage,
                         page, context, "", settings);
}

void OpenSampleSealInfo(HWND owner) {
  entity::SealEntity seal;
  seal.m_lSealFunction = 1;
  seal.UserOrg = text::Utf8ToAnsi("Norvale科技发展有限公司");
  seal.UserDept = text::Utf8ToAnsi("软件开发部");
  seal.UserName = text::Utf8ToAnsi("签章人");
  seal.UserTitle = text::Utf8ToAnsi("部门经理");
  seal.SealReason = text::Utf8ToAnsi("同意");
  seal.SealPlace = text::Utf8ToAnsi("中国 南京");
  seal.SealTime = 1173103689;
  // The bind scope and the history are lists in which every entry ends with '|'.
  seal.BindScope = text::Utf8ToAnsi("文件节 0|文件节 1|页眉 |");
  seal.Resealed = 1;
  seal.SealHistory =
      text::Utf8ToAnsi("2007年03月01日 09时30分00秒 - 原始签章|      签章人姓名 : 签章人|");
  RunSealInfoDialog(owner, seal, true, true, false);
}

// The sample user's check: the reader knows one finger, named after its user.
void OpenSampleFingerprintCheck(HWND owner) {
  const std::string user = resources::LoadString(resources::IDS_SAMPLE_NAME);
  // The fingerprint data is one line of user and finger separated by a tab: for user A it is
  // "A\tA\n", so the expected user matches the recognised one.
  VerifyFingerprint(owner, user, user + "\t" + user + "\n");
}

// One row of the viewer table. A plain function pointer lets captureless lambdas fill the table
// and keeps it constexpr.
struct ViewableDialog {
  int id;
  void (*open)(HWND owner);
};

// Ids must be unique, because OpenDialogForViewing stops at the first matching row.
constexpr ViewableDialog kViewable[] = {
    {resources::IDD_ABOUT, [](HWND owner) { ShowAbout(owner); }},
    {resources::IDD_SEAL_SETTINGS,
     [](HWND owner) {
       SealSettings settings = SampleSettings();
       // The settings dialog is shown with the sample texts but an empty user name.
       settings.user_name.clear();
       RunSealSettingsDialog(owner, SealSettingsContext{}, settings);
     }},
    {resources::IDD_USER_INFO_PAGE,
     [](HWND owner) { OpenPropertySheetAt(owner, resources::IDD_USER_INFO_PAGE); }},
    {resources::IDD_DISPLAY_PAGE,
     [](HWND owner) { OpenPropertySheetAt(owner, resources::IDD_DISPLAY_PAGE); }},
    {resources::IDD_BINDING_PAGE,
     [](HWND owner) { OpenPropertySheetAt(owner, resources::IDD_BINDING_PAGE); }},
    {resources::IDD_PRINT_CONTROL_PAGE,
     [](HWND owner) { OpenPropertySheetAt(owner, resources::IDD_PRINT_CONTROL_PAGE); }},
    {resources::IDD_PASSWORD, [](HWND owner) { AskPassword(owner, {}); }},
    {resources::IDD_LOCAL_SEAL,
     [](HWND owner) {
       // The crypto library lives only for this run; the dialog holds a reference to it until it
       // closes.
       crypto::CryptoLibrary crypto;
       SealSettings settings = SampleSettings();
       RunLocalSealDialog(owner, crypto, settings);
     }},
    {resources::IDD_SEAL_CHOICE,
     [](HWND owner) { ChooseSeal(owner, resources::SampleSealNames()); }},
    {resources::IDD_SEAL_INFO, [](HWND owner) { OpenSampleSealInfo(owner); }},
    {resources::IDD_FINGERPRINT, [](HWND owner) { OpenSampleFingerprintCheck(owner); }},
};

} // namespace

std::vector<int> ViewableDialogIds() {
  std::vector<int> ids;
  for (const ViewableDialog& dialog : kViewable)
    ids.push_back(dialog.id);
  // Sorted so the listing is ascending, whatever order the table rows are in.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool OpenDialogForViewing(int id, HWND owner) {
  for (const ViewableDialog& dialog : kViewable) {
    if (dialog.id == id) {
      // The opener runs the dialog modally, so true comes back only after it has closed.
      dialog.open(owner);
      return true;
    }
  }
  // An unknown id opens nothing.
  return false;
}

} // namespace veq::dialogs
