// veqseal verify / digest: the binding check of a document's seals as a macro runs it, and
// the document digest a seal would compute now.
#include "host/automation/application.h"
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/companion/seal_companion.h"
#include "host/hosting/hosted_document.h"
#include "platform/com/com.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_state.h"
#include "src/word/document_operations.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace veq::cli {

namespace {

// The word processor with one document open: its automation surface (which the seals read
// the document through) and the seal controls hosted in it. Members go in reverse order.
struct VerifySession {
  std::unique_ptr<CommandPlatform> installed;
  std::unique_ptr<com::ScopedComInit> com_init;
  com::ComPtr<host::automation::Application> application;
  com::ComPtr<host::automation::Document> automation_document;
  DWORD companion_cookie = 0;
  std::unique_ptr<host::hosting::HostedDocument> document;

  ~VerifySession() {
    document.reset();
    if (companion_cookie)
      CoRevokeClassObject(companion_cookie);
    automation_document = nullptr;
    if (application)
      application->Revoke();
  }
};

std::unique_ptr<VerifySession> OpenSession(Args& args, const std::string& path) {
  auto session = std::make_unique<VerifySession>();
  session->installed = InstallCommandPlatform();
  InstallDriver(session->installed->platform(), args);
  session->com_init = std::make_unique<com::ScopedComInit>();
  if (!platform::Current().files->Exists(path))
    throw std::runtime_error(path + ": no such file");
  session->application = host::automation::Application::Create();
  HRESULT hr = session->application->Register();
  if (FAILED(hr))
    throw std::runtime_error("cannot start the word processor (" +
                             host::hosting::DescribeHResult(hr) + ")");
  std::string error;
  session->automation_document =
      session->application->Open(std::filesystem::absolute(path).string(), &error);
  if (!session->automation_document)
    throw std::runtime_error(path + ": " + error);
  host::companion::RegisterSealCompanion(session->application.Get(), &session->companion_cookie);
  session->document = host::hosting::HostedDocument::Open(path, &error);
  if (!session->document)
    throw std::runtime_error(path + ": " + error);
  host::automation::Application* application = session->application.Get();
  host::automation::Document* automation_document = session->automation_document.Get();
  session->document->SetBeforeCall([application, automation_document](int seal, IDispatch*) {
    application->SetCurrentSeal(automation_document, seal);
  });
  return session;
}

// The seals a command works on: the one named by --seal N (1-based), else all of them.
std::vector<int> ChosenSeals(std::optional<int> number, std::size_t count,
                             const std::string& path) {
  if (count == 0)
    throw std::runtime_error(path + " holds no seal");
  if (number) {
    if (*number < 1 || static_cast<std::size_t>(*number) > count)
      throw UsageError("--seal " + std::to_string(*number) + ": " + path + " holds " +
                       std::to_string(count) + (count == 1 ? " seal" : " seals"));
    return {*number - 1};
  }
  std::vector<int> all;
  for (std::size_t i = 0; i < count; ++i)
    all.push_back(static_cast<int>(i));
  return all;
}

entity::SealEntity ReadEntity(IDispatch* control) {
  com::Variant value;
  const HRESULT hr = com::DispatchGet(control, 99, &value);
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + host::hosting::DescribeHResult(hr) +
                             ")");
  entity::SealEntity seal;
  if (!entity::ParseEntityText(seal, text::WideToAnsi(value.AsWide())))
    throw std::runtime_error("the seal's VEQSealEntity is not a seal entity text");
  return seal;
}

com::ComPtr<IDispatch> ControlOf(VerifySession& session, int seal) {
  com::ComPtr<IDispatch> control = session.document->Dispatch(seal);
  if (!control)
    throw std::runtime_error("seal " + std::to_string(seal + 1) + " has no automation interface");
  return control;
}

int RunVerify(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  auto session = OpenSession(args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  bool any_changed = false;
  for (int seal : ChosenSeals(number, document.SealCount(), path)) {
    com::ComPtr<IDispatch> control = ControlOf(*session, seal);
    LONG fail = 0;
    const HRESULT hr = com::DispatchCall(control.Get(), 4, {com::Variant::ByRef(&fail)});
    if (FAILED(hr))
      throw std::runtime_error("VerifyMe failed (" + host::hosting::DescribeHResult(hr) + ")");
    document.Pump();
    if (fail == 1) {
      any_changed = true;
      document.MarkChanged(seal);
    }
    const entity::SealEntity after = ReadEntity(control.Get());
    context.out << "seal " << seal + 1 << ": " << fail << " "
                << text::AnsiToUtf8(entity::SealStateLabel(entity::GetSealState(after))) << "\n";
  }
  document.Pump();
  if (document.NeedsSave()) {
    std::string error;
    if (!document.Save(&error))
      throw std::runtime_error(error);
  }
  return any_changed ? kExitNegative : kExitOk;
}

int RunDigest(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const auto text_path = args.Option("--text");
  const std::string path = args.Positional("document path");
  auto session = OpenSession(args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const std::vector<int> seals = ChosenSeals(number, document.SealCount(), path);
  if (text_path && seals.size() != 1)
    throw UsageError("--text needs one seal: choose it with --seal N");
  const std::string title = text::WideToAnsi(session->automation_document->WindowTitle());
  for (int seal : seals) {
    com::ComPtr<IDispatch> control = ControlOf(*session, seal);
    const entity::SealEntity entity = ReadEntity(control.Get());
    session->application->SetCurrentSeal(session->automation_document.Get(), seal);
    bool hand_off = false;
    const word::SealDataCopy copy = word::CopySealData(entity, title, hand_off);
    word::DigestOptions options;
    if (text_path)
      options.keep_text_at = std::filesystem::absolute(*text_path).string();
    const std::optional<std::string> digest = word::ComputeSealDigest(title, copy, options);
    if (!digest)
      throw std::runtime_error(path + ": the word processor refused to read the document");
    if (digest->empty())
      throw std::runtime_error("the crypto library is missing: no digest");
    context.out << "seal " << seal + 1 << ": " << *digest
                << (*digest == entity.DocDigest ? " (as stored)"
                                                : " (stored: " + entity.DocDigest + ")")
                << "\n";
  }
  return kExitOk;
}

} // namespace

extern const Command kVerifyCommand;
const Command kVerifyCommand{
    "verify", "run the binding check of a document's seals",
    "usage: veqseal verify DOC [--seal N] [--answers FILE]\n\n"
    "Runs VerifyMe on the seal (every seal when none is named, numbered from 1 in document\n"
    "order), as a macro would, and prints for each its number, the out value (1 when this\n"
    "check found the bound part changed and made the seal invalid) and its state afterwards.\n"
    "The document is saved when a seal changed. Exit 0 when no seal was found changed, 1 when\n"
    "one was, 2 on an error.\n",
    RunVerify};

extern const Command kDigestCommand;
const Command kDigestCommand{
    "digest", "print the document digest a seal would compute now",
    "usage: veqseal digest DOC [--seal N] [--text FILE] [--answers FILE]\n\n"
    "Computes the document digest of the seal over its binding scope as the document stands,\n"
    "and prints it beside the digest stored at sealing. With --text FILE the exact bytes that\n"
    "were hashed are written to FILE (one seal only).\n",
    RunDigest};

} // namespace veq::cli
