// veqseal verify / digest: the binding check of a document's seals as a macro runs it, and
// the document digest a seal would compute now.
#include "host/automation/application.h"
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/hosting/document_report.h"
#include "host/hosting/hosted_document.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/cryptoapi/signed_statement.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/base64.h"
#include "platform/text/text.h"
#include "src/control/identity.h"
#include "src/entity/seal_state.h"
#include "src/operations/signature_check.h"
#include "src/word/document_operations.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veq::cli {

namespace {

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts)
    joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// The signed statement's check of one seal, after the binding check ran: a second digest pass
// makes the statement of the document as it stands. A seal without a statement (made before
// seals were signed) needs none and is simply unsigned.
void CheckSignedStatement(DocumentSession& session, int seal, const entity::SealEntity& entity,
                          host::hosting::SealVerdict& verdict) {
  const bool sealed = verdict.state != entity::SealState::NotSealed;
  const bool binding_invalid = verdict.state == entity::SealState::Invalid;
  operations::SignatureReport report;
  bool digest_matches = true;
  if (sealed && !entity.SpareText3.empty()) {
    host::automation::Document& automation_document = session.word->document();
    const std::string title = text::WideToAnsi(automation_document.WindowTitle());
    session.word->application().SetCurrentSeal(&automation_document, seal);
    bool hand_off = false;
    const word::SealDataCopy copy = word::CopySealData(entity, title, hand_off);
    const std::optional<word::DigestAndStatement> now = word::ComputeSealStatement(title, copy);
    digest_matches = now && now->digest == entity.DocDigest;
    report = operations::CheckSealSignature(entity, now ? std::optional<std::string>(now->statement)
                                                        : std::nullopt);
  }
  verdict.verdict = operations::VerdictName(
      operations::JudgeSeal(sealed, binding_invalid, digest_matches, report));
  verdict.signature = operations::SignatureStateName(report.signature);
  verdict.signature_problem = report.problem;
  verdict.signed_by = text::AnsiToUtf8(report.signer);
  if (report.time_stamp_valid)
    verdict.trusted_time = text::AnsiToUtf8(text::FormatSealTime(report.trusted_time));
  verdict.time_stamp_authority = text::AnsiToUtf8(report.time_stamp_authority);
  for (const std::string& part : report.changed_parts)
    verdict.changed_parts.push_back(text::AnsiToUtf8(part));
}

// The signed statement's lines under a signed seal's line; an unsigned seal's report is as it
// always was.
void PrintSignedStatement(std::ostream& out, const host::hosting::SealVerdict& verdict) {
  if (verdict.signature == "none")
    return;
  out << "  verdict: " << verdict.verdict << "\n";
  out << "  signature: " << verdict.signature;
  if (!verdict.signature_problem.empty())
    out << " (" << verdict.signature_problem << ")";
  out << "\n";
  if (!verdict.signed_by.empty())
    out << "  signed by: " << verdict.signed_by << "\n";
  out << "  trusted time: "
      << (verdict.trusted_time.empty()
              ? std::string("none")
              : verdict.trusted_time + " (" + verdict.time_stamp_authority + ")")
      << "\n";
  if (!verdict.changed_parts.empty())
    out << "  changed: " << JoinParts(verdict.changed_parts) << "\n";
}

int RunVerify(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const bool no_save = args.Flag("--no-save");
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  // A check that saves nothing only reads: other readers go on beside it.
  auto session = OpenDocumentSession(
      context, args, path, no_save ? host::docx::Access::kRead : host::docx::Access::kWrite);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  if (document.SealCount() == 0 && !number) {
    // Nothing sealed to check: a state of its own, as signature tools report a file without
    // signatures.
    if (json)
      context.out << host::hosting::FormatVerdictsJson({});
    if (!context.quiet)
      context.err << "veqseal verify: " << path << " holds no seal\n";
    return kExitNoSeal;
  }
  bool any_changed = false;
  std::vector<host::hosting::SealVerdict> verdicts;
  for (int seal : ChooseSeals(number, document.SealCount(), path, WithoutSealNumber::kEverySeal)) {
    com::ComPtr<IDispatch> control = SealAutomation(document, seal);
    LONG fail = 0;
    // By dispatch id, as a macro reaches VerifyMe.
    const HRESULT hr = com::DispatchCall(control.Get(), control::DISPID_VEQ_VERIFYME,
                                         {com::Variant::ByRef(&fail)});
    if (FAILED(hr))
      throw std::runtime_error("VerifyMe failed (" + host::hosting::DescribeHResult(hr) + ")");
    document.Pump();
    if (fail == 1) {
      any_changed = true;
      // The seal rewrote its entity text; the host keeps it with the document.
      document.MarkChanged(seal);
    }
    const entity::SealEntity after = ReadSealEntity(control.Get());
    host::hosting::SealVerdict verdict;
    verdict.number = seal + 1;
    if (static_cast<std::size_t>(seal) < document.model().seals.size())
      verdict.name = text::WideToUtf8(document.model().seals[seal].name);
    verdict.state = entity::GetSealState(after);
    verdict.changed = fail == 1;
    verdict.signer = text::AnsiToUtf8(after.UserName);
    if (after.SealTime > 0)
      verdict.seal_time = text::AnsiToUtf8(text::FormatSealTime(after.SealTime));
    verdict.scope = text::AnsiToUtf8(after.BindScope);
    CheckSignedStatement(*session, seal, after, verdict);
    if (!json) {
      context.out << "seal " << verdict.number << ": " << fail << " "
                  << host::hosting::DescribeSealState(verdict.state) << "\n";
      PrintSignedStatement(context.out, verdict);
    }
    verdicts.push_back(std::move(verdict));
  }
  document.Pump();
  if (json)
    context.out << host::hosting::FormatVerdictsJson(verdicts);
  // Only a seal that changed is worth a save: lifting and restoring the document's protection
  // for the digest leaves nothing a person would keep.
  if (any_changed && !no_save) {
    std::string error;
    if (!session->word->Save(&error))
      throw std::runtime_error(error);
  }
  LeaveDocumentToExit(*session);
  // The state decides, not whether this run found the change: an invalid seal stays a "no".
  bool any_sealed = false;
  for (const host::hosting::SealVerdict& verdict : verdicts) {
    if (verdict.state == entity::SealState::Invalid ||
        verdict.verdict == operations::VerdictName(operations::SealVerdict::kForged))
      return kExitNegative;
    any_sealed = any_sealed || verdict.state != entity::SealState::NotSealed;
  }
  return any_sealed ? kExitOk : kExitNoSeal;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (!platform::Current().files->WriteAll(path, bytes))
    throw std::runtime_error("cannot write " + path);
}

// The statement at `path`; for a signed seal beside it the signature (PATH.p7s, CMS DER), its
// signature value (PATH.sig: what the time stamp covers) and the token (PATH.tst, DER).
void WriteStatementFiles(const std::string& path, const std::string& statement,
                         const entity::SealEntity& entity) {
  WriteFile(path, statement);
  const std::optional<std::string> signed_data = platform::Base64Decode(entity.SpareText1);
  if (entity.SpareText1.empty() || !signed_data)
    return;
  WriteFile(path + ".p7s", *signed_data);
  WriteFile(path + ".sig",
            platform::CheckDetachedSignature(*signed_data, entity.SpareText3).signature_value);
  const std::optional<std::string> token = platform::Base64Decode(entity.SpareText2);
  if (!entity.SpareText2.empty() && token)
    WriteFile(path + ".tst", *token);
}

int RunDigest(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const auto text_path = args.Option("--text");
  const auto statement_path = args.Option("--statement");
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  if (text_path)
    RequireOutputNotInput("--text", *text_path, {path, args.PeekOption("--answers").value_or("")});
  auto session = OpenDocumentSession(context, args, path, host::docx::Access::kRead);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const std::vector<int> seals =
      ChooseSeals(number, document.SealCount(), path, WithoutSealNumber::kEverySeal);
  if (text_path && seals.size() != 1)
    throw UsageError("--text needs one seal: choose it with --seal N");
  if (statement_path && seals.size() != 1)
    throw UsageError("--statement needs one seal: choose it with --seal N");
  host::automation::Document& automation_document = session->word->document();
  const std::string title = text::WideToAnsi(automation_document.WindowTitle());
  nlohmann::ordered_json answers = nlohmann::ordered_json::array();
  for (int seal : seals) {
    com::ComPtr<IDispatch> control = SealAutomation(document, seal);
    const entity::SealEntity entity = ReadSealEntity(control.Get());
    // The companion answers for the seal the word processor was last told about.
    session->word->application().SetCurrentSeal(&automation_document, seal);
    bool hand_off = false;
    const word::SealDataCopy copy = word::CopySealData(entity, title, hand_off);
    word::DigestOptions options;
    if (text_path)
      options.keep_text_at = std::filesystem::absolute(*text_path).string();
    std::optional<std::string> digest;
    if (statement_path) {
      const std::optional<word::DigestAndStatement> now =
          word::ComputeSealStatement(title, copy, options);
      if (now) {
        digest = now->digest;
        WriteStatementFiles(std::filesystem::absolute(*statement_path).string(), now->statement,
                            entity);
      }
    } else {
      digest = word::ComputeSealDigest(title, copy, options);
    }
    if (!digest)
      throw std::runtime_error(path + ": the word processor refused to read the document");
    if (digest->empty())
      throw std::runtime_error("the crypto library is missing: no digest");
    if (json) {
      answers.push_back({{"number", seal + 1},
                         {"digest", *digest},
                         {"stored", text::AnsiToUtf8(entity.DocDigest)},
                         {"as_stored", *digest == entity.DocDigest}});
      continue;
    }
    context.out << "seal " << seal + 1 << ": " << *digest
                << (*digest == entity.DocDigest ? " (as stored)"
                                                : " (stored: " + entity.DocDigest + ")")
                << "\n";
  }
  if (json)
    context.out << answers.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << "\n";
  // Reading the digest changes nothing a person would keep; the protection lifted for it is
  // back in place, so the document on disk stays as it was.
  return kExitOk;
}

} // namespace

const Command kVerifyCommand{
    "verify", "run the binding check of a document's seals",
    "usage: veqseal verify DOC [--seal N] [--no-save] [--json] [--answers FILE]\n\n"
    "Runs VerifyMe on the seal (every seal when none is named, numbered from 1 in document\n"
    "order), as a macro would, and prints for each its number, the out value (1 when this\n"
    "check found the bound part changed and made the seal invalid) and its state afterwards.\n"
    "The document is saved when a seal changed, unless --no-save is given. --json prints one\n"
    "object per seal: number, name, state, state_english, changed, signer, seal_time,\n"
    "binding_scope, and the signed statement's check: verdict (valid, unsigned, invalid,\n"
    "forged, changed, untrusted, not sealed), signature (valid, invalid, untrusted, none),\n"
    "signature_problem, signed_by, trusted_time, time_stamp_authority and changed_parts. A\n"
    "signed seal's text"
    " report adds the same under its line.\n\n"
    "Exit status: 0 every sealed seal is valid; 1 a seal is invalid (found now or before)\n"
    "or forged (its binding passes, its signature does not);\n"
    "3 no seal in the document holds a seal; 2 an error.\n",
    RunVerify};

const Command kDigestCommand{
    "digest", "print the document digest a seal would compute now",
    "usage: veqseal digest DOC [--seal N] [--text FILE] [--statement FILE] [--json]\n"
    "                          [--answers FILE]\n\n"
    "Computes the document digest of the seal over its binding scope as the document stands,\n"
    "and prints it beside the digest stored at sealing. With --text FILE the exact bytes that\n"
    "were hashed are written to FILE (one seal only). With --statement FILE the seal\n"
    "statement of the document as it stands is written to FILE (one seal only): the bytes a\n"
    "seal's signature covers; for a signed seal also FILE.p7s (the signature, CMS DER),\n"
    "FILE.sig (its signature value, which the time stamp covers) and FILE.tst (the time-stamp\n"
    "token), for openssl cms -verify and openssl ts -verify. --json prints one object per\n"
    "seal: number, digest, stored and as_stored.\n",
    RunDigest};

} // namespace veq::cli
