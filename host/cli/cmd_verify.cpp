// veqseal verify / digest: the binding check of a document's seals as a macro runs it, and
// the document digest a seal would compute now.
#include "host/automation/application.h"
#include "host/cli/cli_driver.h"
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/hosting/hosted_document.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_state.h"
#include "src/word/document_operations.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veq::cli {

namespace {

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

com::ComPtr<IDispatch> ControlOf(host::hosting::HostedDocument& document, int seal) {
  com::ComPtr<IDispatch> control = document.Dispatch(seal);
  if (!control)
    throw std::runtime_error("seal " + std::to_string(seal + 1) + " has no automation interface");
  return control;
}

// Both commands play the user with --answers, or ask the person at the terminal.
std::unique_ptr<DocumentSession> OpenSession(Context& context, Args& args,
                                             const std::string& path) {
  return OpenDocumentSession(context, path,
                             [&args](platform::Platform& p) { InstallDriver(p, args); });
}

int RunVerify(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  auto session = OpenSession(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  bool any_changed = false;
  for (int seal : ChosenSeals(number, document.SealCount(), path)) {
    com::ComPtr<IDispatch> control = ControlOf(document, seal);
    LONG fail = 0;
    // By dispatch id, as a macro reaches VerifyMe.
    const HRESULT hr = com::DispatchCall(control.Get(), 4, {com::Variant::ByRef(&fail)});
    if (FAILED(hr))
      throw std::runtime_error("VerifyMe failed (" + host::hosting::DescribeHResult(hr) + ")");
    document.Pump();
    if (fail == 1) {
      any_changed = true;
      // The seal rewrote its entity text; the host keeps it with the document.
      document.MarkChanged(seal);
    }
    const entity::SealEntity after = ReadEntity(control.Get());
    context.out << "seal " << seal + 1 << ": " << fail << " "
                << text::AnsiToUtf8(entity::SealStateLabel(entity::GetSealState(after))) << "\n";
  }
  document.Pump();
  // Only a seal that changed is worth a save: lifting and restoring the document's protection
  // for the digest leaves nothing a person would keep.
  if (any_changed) {
    std::string error;
    if (!session->word->Save(&error))
      throw std::runtime_error(error);
  }
  return any_changed ? kExitNegative : kExitOk;
}

int RunDigest(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const auto text_path = args.Option("--text");
  const std::string path = args.Positional("document path");
  auto session = OpenSession(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const std::vector<int> seals = ChosenSeals(number, document.SealCount(), path);
  if (text_path && seals.size() != 1)
    throw UsageError("--text needs one seal: choose it with --seal N");
  host::automation::Document& automation_document = session->word->document();
  const std::string title = text::WideToAnsi(automation_document.WindowTitle());
  for (int seal : seals) {
    com::ComPtr<IDispatch> control = ControlOf(document, seal);
    const entity::SealEntity entity = ReadEntity(control.Get());
    // The companion answers for the seal the word processor was last told about.
    session->word->application().SetCurrentSeal(&automation_document, seal);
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
  // Reading the digest changes nothing a person would keep; the protection lifted for it is
  // back in place, so the document on disk stays as it was.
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
