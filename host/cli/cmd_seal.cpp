// veqseal seal / batch / menu / info / print-control: a seal made by a click, seals made from
// a template in many documents, the context menu's commands as a person picks them, what the
// seal information shows, and the print settings through PrintMe.
#include "host/cli/cli_driver.h"
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/hosting/hosted_document.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/scripted_driver.h"
#include "src/control/identity.h"
#include "src/crypto/system_keys.h"
#include "src/dialogs/seal_info_dialog.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_entity.h"
#include "src/entity/seal_state.h"
#include "src/operations/tooltip.h"
#include "src/resources/dialog_templates.h"
#include "src/resources/menus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string_view>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

// The process environment, which ChildEnvironment copies for each spawned batch child.
extern char** environ;

namespace veq::cli {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A secret kept in a file: its first line, typed in UTF-8, as the system's ANSI text.
std::string ReadSecretFile(const std::string& path) {
  std::string secret = ReadFile(path);
  // Keeps only the first line, cut at the first CR or LF: "s3cret\r\nrest" becomes "s3cret". An
  // empty file gives an empty secret.
  const std::size_t end = secret.find_first_of("\r\n");
  if (end != std::string::npos)
    secret.resize(end);
  return text::Utf8ToAnsi(secret);
}

// Returns 0 when the option is absent. strtof must consume the whole value, so "12.5" is accepted
// and "12pt" or an empty value is a usage error.
float Points(Args& args, const std::string& name) {
  auto value = args.Option(name);
  if (!value)
    return 0;
  char* end = nullptr;
  const float points = std::strtof(value->c_str(), &end);
  if (value->empty() || *end != '\0')
    throw UsageError(name + " needs a number of points, not '" + *value + "'");
  return points;
}

// "--insert [--floating --left PT --top PT]": where a new seal goes, when one is asked for.
std::optional<host::hosting::SealPlacement> InsertOption(Args& args) {
  // Without --insert, the --floating, --left and --top options are left unconsumed here.
  if (!args.Flag("--insert"))
    return std::nullopt;
  host::hosting::SealPlacement placement;
  placement.floating = args.Flag("--floating");
  placement.left = Points(args, "--left");
  placement.top = Points(args, "--top");
  return placement;
}

// The seal a command works on: a new one when asked to insert, else the one of --seal N.
int SealToWorkOn(DocumentSession& session,
                 const std::optional<host::hosting::SealPlacement>& insert,
                 std::optional<int> number, const std::string& path) {
  // When a seal is to be inserted, any --seal number is ignored.
  if (insert) {
    std::string error;
    const int index = session.document->InsertSeal(*insert, &error);
    if (index < 0)
      throw std::runtime_error(path + ": " + error);
    return index;
  }
  return ChooseSeal(number, session.document->SealCount(), path);
}

// An answers file that was not followed to the letter is an error: what happened is not what
// the script's author meant.
void CheckAnswersFollowed() {
  // Only an answers-file driver is checked; the terminal driver returns early.
  auto* scripted = dynamic_cast<platform::ScriptedDriver*>(platform::Current().driver.get());
  if (!scripted)
    return;
  // Only the first unexpected question is reported.
  if (!scripted->Unexpected().empty())
    throw std::runtime_error("the answers did not match: " + scripted->Unexpected().front());
  if (!scripted->AllAnswered())
    throw std::runtime_error("answers left unused: " + scripted->DescribeRemaining());
}

// A seal was stored when the seal's data changed: a re-seal within the second of the seal
// before it keeps the time, the digest and the picture's name, and changes only the state.
bool Stored(const entity::SealEntity& before, const entity::SealEntity& after) {
  // A stored seal needs a digest and a positive time, plus a change in the digest, time, picture
  // name or state. A re-seal within the same second differs only in state and still counts.
  return !after.DocDigest.empty() && after.SealTime > 0 &&
         (after.DocDigest != before.DocDigest || after.SealTime != before.SealTime ||
          after.SealImageName != before.SealImageName ||
          entity::GetSealState(after) != entity::GetSealState(before));
}

int RunSeal(Context& context, Args& args) {
  // The options are taken before the positional path, then the session may consume its own options
  // before ExpectEnd.
  const auto number = args.IntOption("--seal");
  const auto insert = InsertOption(args);
  const std::string path = args.Positional("document path");
  auto session = OpenDocumentSession(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = SealToWorkOn(*session, insert, number, path);
  // The entity is read before the click so that Stored can compare it with the result.
  const entity::SealEntity before = ReadSealEntity(SealAutomation(document, seal).Get());
  document.Click(seal);
  // Pump lets the work started by the click run to its end before the entity is read again.
  document.Pump();
  const entity::SealEntity after = ReadSealEntity(SealAutomation(document, seal).Get());
  // A script that was not followed throws here, before FinishDocumentSession is reached.
  CheckAnswersFollowed();
  FinishDocumentSession(*session);
  const bool stored = Stored(before, after);
  // Seals are numbered from 1 in output, while indexes count from 0.
  context.out << "seal " << seal + 1 << ": "
              << (stored ? "sealed at " + text::AnsiToUtf8(text::FormatSealTime(after.SealTime))
                         : std::string("not sealed"))
              << "\n";
  // kExitNegative is returned for a cancelled or refused sealing; thrown errors are a separate
  // outcome.
  return stored ? kExitOk : kExitNegative;
}

// --- batch -------------------------------------------------------------------------------

// One document of a batch, in this process: DoPassword (when a password is given), BatchMe,
// the document saved. Exit 0 sealed, 1 not sealed.
int BatchOneDocument(Context& context, const std::string& path, const std::string& template_file,
                     const std::optional<std::string>& password_file,
                     const std::optional<host::hosting::SealPlacement>& insert) {
  // Batch sealing asks nobody anything: any question is a fault, not a prompt.
  auto session = OpenDocumentSession(context, path, [](platform::Platform& p) {
    // A scripted driver with no answers replaces any terminal prompt for the batch child.
    p.driver = std::make_unique<platform::ScriptedDriver>();
  });
  const std::string template_text = ReadFile(template_file);
  const std::optional<std::string> password =
      password_file ? std::optional<std::string>(ReadSecretFile(*password_file)) : std::nullopt;
  host::hosting::HostedDocument& document = *session->document;
  const int seal = SealToWorkOn(*session, insert, std::nullopt, path);
  com::ComPtr<IDispatch> control = SealAutomation(document, seal);
  const entity::SealEntity before = ReadSealEntity(control.Get());
  // DoPassword's result is not checked; whether it took effect shows only in whether BatchMe
  // stored a seal.
  if (password) {
    com::Bstr bstr = com::Bstr::FromAnsi(*password);
    com::DispatchCall(control.Get(), control::DISPID_VEQ_DOPASSWORD, {com::Variant(bstr)});
  }
  com::Bstr entity_text = com::Bstr::FromAnsi(template_text);
  const HRESULT hr =
      com::DispatchCall(control.Get(), control::DISPID_VEQ_BATCHME, {com::Variant(entity_text)});
  // A failing BatchMe call throws, which is distinct from a call that succeeds but stores nothing
  // (exit 1).
  if (FAILED(hr))
    throw std::runtime_error("BatchMe failed (" + host::hosting::DescribeHResult(hr) + ")");
  document.Pump();
  const entity::SealEntity after = ReadSealEntity(control.Get());
  const bool stored = Stored(before, after);
  // The seal is marked changed only when something was stored, before the session is finished.
  if (stored)
    document.MarkChanged(seal);
  FinishDocumentSession(*session);
  if (stored)
    context.out << path << ": sealed at " << text::AnsiToUtf8(text::FormatSealTime(after.SealTime))
                << "\n";
  else
    context.out << path << ": not sealed"
                << (password ? " (the batch password was refused or the template rejected)"
                             : " (no --password-file: BatchMe does nothing without it)")
                << "\n";
  return stored ? kExitOk : kExitNegative;
}

// Opens the --from document with the scripted driver and writes the chosen seal's entity back out
// as text, which becomes the template for every child.
std::string TemplateFromDocument(Context& context, const std::string& path,
                                 std::optional<int> number) {
  auto session = OpenDocumentSession(context, path, [](platform::Platform& p) {
    p.driver = std::make_unique<platform::ScriptedDriver>();
  });
  const int seal = ChooseSeal(number, session->document->SealCount(), path);
  return entity::WriteEntityText(ReadSealEntity(SealAutomation(*session->document, seal).Get()));
}

// A fresh temporary folder for one child of a batch: a digest is written to a file of a fixed
// name in the temporary folder, so two documents sealed at once must not share one. Empty
// when none could be made (the child then shares ours).
std::string ChildTempFolder() {
  // temp_directory_path follows TMPDIR, so a child's own temporary folder lives under ours.
  std::string pattern = (std::filesystem::temp_directory_path() / "veqseal-batch-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Our environment with TMPDIR set to `temp_folder` (unchanged when it is empty).
std::vector<std::string> ChildEnvironment(const std::string& temp_folder) {
  std::vector<std::string> environment;
  // Existing TMPDIR entries are dropped only when a folder replaces them: with folder
  // /tmp/veqseal-batch-Ab12Cd, the child sees only TMPDIR=/tmp/veqseal-batch-Ab12Cd.
  for (char** item = environ; *item; ++item) {
    if (temp_folder.empty() || std::string_view(*item).rfind("TMPDIR=", 0) != 0)
      environment.emplace_back(*item);
  }
  if (!temp_folder.empty())
    environment.push_back("TMPDIR=" + temp_folder);
  return environment;
}

// The pointers point into `strings`, so the vector must outlive them and not change size. The
// trailing null ends the list as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& item : strings)
    pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

void DrawProgress(Context& context, std::size_t done, std::size_t total) {
  constexpr std::size_t kWidth = 30;
  // Integer scaling: 7 of 20 done fills 7*30/20 = 10 cells. A total of 0 draws a full bar rather
  // than dividing by zero.
  const std::size_t filled = total ? done * kWidth / total : kWidth;
  context.err << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
              << done << "/" << total << std::flush;
}

int RunBatch(Context& context, Args& args) {
  const bool one = args.Flag("--one"); // a child of a batch: one document here
  const auto template_file = args.Option("--template");
  const auto from = args.Option("--from");
  const auto from_seal = args.IntOption("--from-seal");
  const auto password_file = args.Option("--password-file");
  const int jobs = args.IntOption("--jobs").value_or(1);
  // Scans the raw items before InsertOption consumes them, so the insert options can be forwarded
  // to the children unchanged.
  const bool insert_flag =
      std::find(args.Items().begin(), args.Items().end(), "--insert") != args.Items().end();
  std::vector<std::string> insert_args;
  for (const char* name : {"--left", "--top"}) {
    auto it = std::find(args.Items().begin(), args.Items().end(), name);
    // A name is forwarded only with the item after it, so a trailing "--left" with no value is not
    // copied.
    if (it != args.Items().end() && std::next(it) != args.Items().end())
      insert_args.insert(insert_args.end(), {name, *std::next(it)});
  }
  const bool floating =
      std::find(args.Items().begin(), args.Items().end(), "--floating") != args.Items().end();
  const auto insert = InsertOption(args);
  // Exactly one of --template and --from must be given: both or neither is a usage error.
  if (template_file.has_value() == from.has_value())
    throw UsageError("give the template with either --template ENTITY_FILE or --from SEALED.docx");
  if (jobs < 1)
    throw UsageError("--jobs counts from 1");
  std::vector<std::string> documents;
  while (auto path = args.OptionalPositional())
    documents.push_back(*path);
  args.ExpectEnd();
  if (documents.empty())
    throw UsageError("name at least one document to seal");
  if (one) {
    // The parent always passes --template and a single document, so a child never takes the --from
    // path.
    if (documents.size() != 1 || !template_file)
      throw UsageError("--one seals one document from --template");
    return BatchOneDocument(context, documents[0], *template_file, password_file, insert);
  }

  // Each document in a process of its own, so none is ever open twice and one that fails
  // takes no other with it.
  std::string template_path;
  std::string made_template;
  if (template_file) {
    template_path = *template_file;
  } else {
    const std::string text = TemplateFromDocument(context, *from, from_seal);
    // The template file's name contains the pid, so two batches run at once do not write the same
    // file.
    made_template = (std::filesystem::temp_directory_path() /
                     ("veqseal-batch-template-" + std::to_string(getpid()) + ".txt"))
                        .string();
    std::ofstream(made_template, std::ios::binary) << text;
    template_path = made_template;
  }
  // The arguments every child shares; each child's document is appended after them.
  std::vector<std::string> common = {"batch", "--one", "--template", template_path};
  if (password_file)
    common.insert(common.end(), {"--password-file", *password_file});
  if (insert_flag) {
    common.push_back("--insert");
    if (floating)
      common.push_back("--floating");
    common.insert(common.end(), insert_args.begin(), insert_args.end());
  }

  struct Child {
    std::string document;
    std::string temp_folder;
  };
  std::map<pid_t, Child> running;
  std::size_t next = 0, done = 0, sealed = 0;
  std::vector<std::string> not_sealed;
  DrawProgress(context, 0, documents.size());
  while (done < documents.size()) {
    // Starts children until --jobs are running or no documents are left.
    while (next < documents.size() && running.size() < static_cast<std::size_t>(jobs)) {
      // /proc/self/exe re-runs this same program, which Linux provides.
      std::vector<std::string> argv_text = {"/proc/self/exe"};
      argv_text.insert(argv_text.end(), common.begin(), common.end());
      argv_text.push_back(documents[next]);
      Child child{documents[next], ChildTempFolder()};
      std::vector<std::string> env_text = ChildEnvironment(child.temp_folder);
      std::vector<char*> argv = Pointers(argv_text);
      std::vector<char*> env = Pointers(env_text);
      pid_t pid = 0;
      // A child that cannot be started counts as done and not sealed, and its temporary folder is
      // removed at once.
      if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), env.data()) != 0) {
        not_sealed.push_back(documents[next] + " (could not start)");
        std::error_code ignored;
        if (!child.temp_folder.empty())
          std::filesystem::remove_all(child.temp_folder, ignored);
        ++done;
      } else {
        running[pid] = std::move(child);
      }
      ++next;
    }
    // Nothing running means every remaining start failed; the loop test then ends the loop,
    // because done has caught up.
    if (running.empty())
      continue;
    int status = 0;
    // waitpid(-1) takes whichever child ends first; a pid not in `running` is skipped.
    const pid_t pid = waitpid(-1, &status, 0);
    auto it = running.find(pid);
    if (it == running.end())
      continue;
    // Only a normal exit with status 0 counts as sealed. Exit 1, exit 2 or death by a signal all
    // land in not_sealed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      ++sealed;
    else
      not_sealed.push_back(it->second.document);
    if (!it->second.temp_folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(it->second.temp_folder, ignored);
    }
    running.erase(it);
    ++done;
    DrawProgress(context, done, documents.size());
  }
  context.err << "\n";
  // Only a template written from --from is deleted; a --template file given by the caller is left
  // alone.
  if (!made_template.empty())
    std::remove(made_template.c_str());
  context.out << "sealed " << sealed << " of " << documents.size() << " documents";
  if (!not_sealed.empty()) {
    context.out << "; not sealed:";
    for (const std::string& path : not_sealed)
      context.out << " " << path;
  }
  context.out << "\n";
  // Any document not sealed makes the whole batch exit 1.
  return not_sealed.empty() ? kExitOk : kExitNegative;
}

// --- menu --------------------------------------------------------------------------------

// Plays the person who picks one command from the menu; everything else goes to the driver
// the command installed (the terminal or the answers file).
class MenuPickingDriver : public platform::Driver {
public:
  // Takes ownership of the driver it wraps; only menu picks are answered here.
  MenuPickingDriver(std::unique_ptr<platform::Driver> inner, UINT command)
      : inner_(std::move(inner)), command_(command) {}
  int AnswerMessageBox(const platform::MessageBoxRequest& r) override {
    return inner_->AnswerMessageBox(r);
  }
  // Records that a menu appeared. A command absent from the menu or disabled is answered with 0,
  // picking nothing, and flagged as grayed.
  UINT ChooseMenuCommand(const platform::MenuRequest& request) override {
    shown_ = true;
    const platform::MenuItem* item = platform::FindMenuItem(request.items, command_);
    if (!item || !item->enabled) {
      grayed_ = true;
      return 0;
    }
    return command_;
  }
  std::optional<std::string> ChooseOpenFile(const platform::OpenFileRequest& r) override {
    return inner_->ChooseOpenFile(r);
  }
  std::optional<platform::DragAnswer> DragWindow(const platform::DragRequest& r) override {
    return inner_->DragWindow(r);
  }
  std::vector<platform::DialogAction> AnswerDialog(const platform::DialogRequest& r) override {
    return inner_->AnswerDialog(r);
  }
  void ShowProgress(const std::string& text) override { inner_->ShowProgress(text); }
  void SetProgress(int position) override { inner_->SetProgress(position); }
  void HideProgress() override { inner_->HideProgress(); }

  // Exposes the wrapped driver so the answers check can reach a scripted driver beneath the
  // picker.
  platform::Driver& inner() { return *inner_; }
  bool shown() const { return shown_; }
  bool grayed() const { return grayed_; }

private:
  std::unique_ptr<platform::Driver> inner_;
  UINT command_;
  bool shown_ = false;
  bool grayed_ = false;
};

UINT MenuCommandId(const std::string& name) {
  using namespace resources;
  // Built once, on first call; the keys are the names the command accepts.
  static const std::map<std::string, UINT> ids = {
      {"seal", ID_SEAL_SEAL},
      {"info", ID_SEAL_INFORMATION},
      {"cert", ID_SEAL_CERTIFICATE},
      {"check-binding", ID_SEAL_VERIFY_BINDING},
      {"check-cert", ID_SEAL_VERIFY_OWN_CERTIFICATE},
      {"check-cert-file", ID_SEAL_VERIFY_CHOSEN_CERTIFICATE},
      {"move", ID_SEAL_MOVE},
      {"delete", ID_SEAL_DELETE},
      {"about", ID_SEAL_ABOUT},
  };
  auto it = ids.find(name);
  if (it == ids.end())
    throw UsageError("unknown menu command '" + name +
                     "': seal, info, cert, check-binding, check-cert, check-cert-file, move, "
                     "delete or about");
  return it->second;
}

int RunMenu(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  const std::string name = args.Positional("menu command");
  const UINT command = MenuCommandId(name);
  MenuPickingDriver* picker = nullptr;
  // The lambda installs the terminal or answers driver first, then wraps it. `picker` stays valid
  // because the session's platform owns the wrapper.
  auto session = OpenDocumentSession(context, path, [&](platform::Platform& p) {
    InstallDriver(p, args);
    auto driver = std::make_unique<MenuPickingDriver>(std::move(p.driver), command);
    picker = driver.get();
    p.driver = std::move(driver);
  });
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  const RECT rect = document.SealRect(seal);
  // Right-clicks the middle of the seal in the seal's own coordinates: a rect from 100 to 300
  // across gives x = 100.
  document.RightClick(seal, (rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
  document.Pump();
  // No menu at all is an error (exit 2), while a grayed command is only a refusal (exit 1).
  if (!picker->shown())
    throw std::runtime_error("the seal showed no menu (a sealing is in progress)");
  if (picker->grayed()) {
    context.err << "veqseal: '" << name << "' is grayed in the menu of seal " << seal + 1 << " ("
                << (name == "move" ? "a sealed seal cannot be moved" : "the seal has no images")
                << ")\n";
    return kExitNegative;
  }
  // Current().driver is the picker here, so the answers check is done on the inner driver directly
  // rather than through CheckAnswersFollowed.
  if (auto* scripted = dynamic_cast<platform::ScriptedDriver*>(&picker->inner())) {
    if (!scripted->Unexpected().empty())
      throw std::runtime_error("the answers did not match: " + scripted->Unexpected().front());
    if (!scripted->AllAnswered())
      throw std::runtime_error("answers left unused: " + scripted->DescribeRemaining());
  }
  // SyncWithDocument runs before FinishDocumentSession.
  document.SyncWithDocument();
  FinishDocumentSession(*session);
  context.out << "seal " << seal + 1 << ": ran '" << name << "'\n";
  return kExitOk;
}

// --- info --------------------------------------------------------------------------------

// The information dialog's labels (UTF-8) by the id of the field each one names: in the
// template a fixed text comes just before the field it names.
std::map<int, std::string> SealInfoLabels() {
  // A missing template yields an empty map, and lookups of absent ids later print empty labels.
  std::map<int, std::string> labels;
  const auto dialog = resources::LoadDialogTemplate(resources::IDD_SEAL_INFO);
  if (!dialog)
    return labels;
  for (std::size_t i = 0; i + 1 < dialog->items.size(); ++i) {
    // A static text immediately followed by an item with a positive id labels that item: [STATIC
    // "Name:", IDC_INFO_NAME] maps IDC_INFO_NAME to "Name:".
    if (dialog->items[i].id == resources::IDC_STATIC && dialog->items[i + 1].id > 0)
      labels[dialog->items[i + 1].id] = text::AnsiToUtf8(dialog->items[i].text);
  }
  return labels;
}

std::vector<std::string> Utf8Lines(const std::vector<std::string>& ansi_lines) {
  std::vector<std::string> lines;
  for (const std::string& line : ansi_lines)
    lines.push_back(text::AnsiToUtf8(line));
  return lines;
}

int RunInfo(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const bool json = args.Flag("--json");
  const bool tooltip = args.Flag("--tooltip");
  const std::string path = args.Positional("document path");
  // The two output modes exclude each other, and this is checked before the document is opened.
  if (json && tooltip)
    throw UsageError("--json and --tooltip go one at a time");
  auto session = OpenDocumentSession(context, args, path);
  args.ExpectEnd();
  const int seal = ChooseSeal(number, session->document->SealCount(), path);
  const entity::SealEntity e = ReadSealEntity(SealAutomation(*session->document, seal).Get());
  // The tooltip path returns before the dialog view is built.
  if (tooltip) {
    context.out << text::AnsiToUtf8(operations::BuildTooltip(e).text) << "\n";
    return kExitOk;
  }
  // The dialog as the seal's menu opens it: has-seal, resealed and no-time from the seal.
  const dialogs::SealInfoView view =
      dialogs::BuildSealInfoView(e, entity::HasSealContent(e), e.Resealed != 0, e.Invalid != 0);
  using namespace resources;
  // The order of fields is the print order, and their JSON keys are the second column.
  const std::vector<std::tuple<int, const char*, const std::string*>> fields = {
      {IDC_INFO_ORGANISATION, "organisation", &view.organisation},
      {IDC_INFO_DEPARTMENT, "department", &view.department},
      {IDC_INFO_NAME, "name", &view.name},
      {IDC_INFO_TITLE, "title", &view.title},
      {IDC_INFO_REASON, "reason", &view.reason},
      {IDC_INFO_PLACE, "place", &view.place},
      {IDC_INFO_TIME, "time", &view.time},
      {IDC_INFO_SOURCE, "source", &view.source},
  };
  const std::vector<std::string> bound_items = Utf8Lines(view.bound_items);
  const std::vector<std::string> record = Utf8Lines(view.record_lines);
  if (json) {
    // ordered_json keeps insertion order, so "number" comes first and the fields follow in table
    // order.
    nlohmann::ordered_json answer = {{"number", seal + 1}};
    for (const auto& [id, name, value] : fields)
      answer[name] = text::AnsiToUtf8(*value);
    answer["binding"] = text::AnsiToUtf8(view.binding_kind);
    answer["bound_items"] = bound_items;
    answer["record"] = record;
    // error_handler_t::replace substitutes invalid UTF-8 instead of throwing while dumping.
    context.out << answer.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << "\n";
    return kExitOk;
  }
  // The dialog from top to bottom: each field after its label, the binding with its items,
  // then the record list line by line as the list shows it.
  std::map<int, std::string> labels = SealInfoLabels();
  for (const auto& [id, name, value] : fields)
    context.out << labels[id] << (value->empty() ? "" : " ") << text::AnsiToUtf8(*value) << "\n";
  context.out << text::AnsiToUtf8(view.binding_kind) << "\n";
  for (const std::string& item : bound_items)
    context.out << "    " << item << "\n";
  context.out << labels[IDC_INFO_RECORD] << "\n";
  for (const std::string& line : record)
    context.out << line << "\n";
  return kExitOk;
}

// --- print-control -----------------------------------------------------------------------

int RunPrintControl(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const bool set = args.Flag("--set");
  const auto ctrl_file = args.Option("--ctrl-password-file");
  const auto print_file = args.Option("--password-file");
  const auto copies = args.IntOption("--copies");
  const auto printed = args.IntOption("--printed");
  const auto code_file = args.Option("--access-code-file");
  // Without --set, any of the setting options is a usage error; --access-code-file is allowed in
  // both modes.
  if (!set && (ctrl_file || print_file || copies || printed))
    throw UsageError("the print settings are changed with --set");
  const std::string path = args.Positional("document path");
  auto session = OpenDocumentSession(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  com::ComPtr<IDispatch> control = SealAutomation(document, seal);
  // The access code comes from the file when given, otherwise from PrintAccessCode.
  const std::string code = code_file ? ReadSecretFile(*code_file) : crypto::PrintAccessCode();
  com::Bstr code_bstr = com::Bstr::FromAnsi(code);
  // Raw BSTRs are passed by reference, so PrintMe can replace them. They are freed by hand on
  // every path: the usage error and after the call.
  BSTR ctrl = com::Bstr::FromAnsi(ctrl_file ? ReadSecretFile(*ctrl_file) : "").Detach();
  BSTR print = com::Bstr::FromAnsi(print_file ? ReadSecretFile(*print_file) : "").Detach();
  LONG num = copies.value_or(0);
  LONG cur = printed.value_or(0);
  if (set && (num < 0 || cur < 0)) {
    SysFreeString(ctrl);
    SysFreeString(print);
    throw UsageError("--copies and --printed count from 0");
  }
  // Mode 0 sets the four by-reference values and 1 reads them; when reading, the control fills
  // ctrl, print, num and cur.
  const HRESULT hr = com::DispatchCall(control.Get(), control::DISPID_VEQ_PRINTME,
                                       {com::Variant(code_bstr), com::Variant(set ? 0 : 1),
                                        com::Variant::ByRef(&ctrl), com::Variant::ByRef(&print),
                                        com::Variant::ByRef(&num), com::Variant::ByRef(&cur)});
  // The texts are copied to UTF-8 before the strings are freed, because they are needed only to
  // say whether each is set.
  const std::string ctrl_text = text::WideToUtf8(com::BstrView(ctrl));
  const std::string print_text = text::WideToUtf8(com::BstrView(print));
  SysFreeString(ctrl);
  SysFreeString(print);
  if (FAILED(hr))
    throw std::runtime_error("PrintMe failed (" + host::hosting::DescribeHResult(hr) + ")");
  if (set) {
    // Pumps, marks the seal changed and finishes the session, then reads the entity back to see
    // whether the values took.
    document.Pump();
    document.MarkChanged(seal);
    FinishDocumentSession(*session);
    const entity::SealEntity after = ReadSealEntity(control.Get());
    // The settings count as changed when the stored counts equal those asked for; a wrong access
    // code leaves them unchanged.
    const bool changed = after.PrintNum == num && after.PrintCurNum == cur;
    context.out << "seal " << seal + 1 << ": "
                << (changed ? "print settings set" : "not changed (wrong access code)") << "\n";
    return changed ? kExitOk : kExitNegative;
  }
  // The passwords are secrets: shown is only whether they are set.
  context.out << "print control password: " << (ctrl_text.empty() ? "none" : "set") << "\n"
              << "print password: " << (print_text.empty() ? "none" : "set") << "\n"
              << "copies allowed: " << num << (num == 0 ? " (no limit)" : "") << "\n"
              << "copies printed: " << cur << "\n";
  return kExitOk;
}

} // namespace

const Command kSealCommand{
    "seal", "seal a document by a click on its seal",
    "usage: veqseal seal DOC [--seal N] [--answers FILE] [--insert [--floating --left PT --top "
    "PT]]\n\n"
    "Clicks the seal (a new one with --insert), answers the dialogs on the terminal or from\n"
    "FILE and saves the document. Exit 0 when a seal was stored, 1 when not (cancelled,\n"
    "refused), 2 on an error, including answers that did not match what was asked.\n",
    RunSeal};

const Command kBatchCommand{
    "batch", "seal many documents from one template",
    "usage: veqseal batch DOC... (--template ENTITY_FILE | --from SEALED.docx [--from-seal N])\n"
    "                    [--password-file F] [--insert [--floating --left PT --top PT]] "
    "[--jobs N]\n\n"
    "Seals each document's seal (a new one with --insert) with BatchMe, after DoPassword with\n"
    "the password of F (without it BatchMe does nothing). ENTITY_FILE holds the entity text in\n"
    "GBK as 'veqseal entity --gbk' prints it; --from takes it from a sealed document. Each\n"
    "document is sealed in a process of its own, N at a time. Exit 1 when any document was\n"
    "not sealed.\n",
    RunBatch};

const Command kMenuCommand{
    "menu", "run a command of a seal's context menu",
    "usage: veqseal menu DOC COMMAND [--seal N] [--answers FILE]\n\n"
    "Right-clicks the seal and picks COMMAND: seal, info, cert, check-binding, check-cert,\n"
    "check-cert-file, move, delete or about. A command the menu shows grayed is refused\n"
    "(exit 1).\n",
    RunMenu};

const Command kInfoCommand{
    "info", "show what the seal information dialog shows",
    "usage: veqseal info DOC [--seal N] [--json] [--tooltip]\n\n"
    "Prints what the seal information dialog shows: the sealer's fields under the dialog's\n"
    "labels, the binding and its items, then the record list (the current sealing's head\n"
    "line, the sealer, source and binding lines, then the earlier records), as text or JSON;\n"
    "--tooltip prints the seal's tooltip text instead.\n",
    RunInfo};

const Command kPrintControlCommand{
    "print-control", "read or set a seal's print settings through PrintMe",
    "usage: veqseal print-control DOC [--seal N] [--access-code-file F]\n"
    "       [--set --ctrl-password-file F --password-file F --copies N --printed N]\n\n"
    "Reads the print settings (the passwords only as set or not) or sets them, with the\n"
    "access code of the settings or of F.\n",
    RunPrintControl};

} // namespace veq::cli
