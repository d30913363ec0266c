// veqseal new / insert / list / show / entity / render: documents and the seals in them, as a
// person works with them in the word processor.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "host/docx/docx_file.h"
#include "host/hosting/document_path.h"
#include "host/hosting/document_report.h"
#include "host/hosting/entity_input.h"
#include "host/hosting/hosted_document.h"
#include "host/hosting/new_document.h"
#include "host/hosting/seal_pictures.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/identity.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace veq::cli {

namespace {

// Returns 0 when the option is absent. Otherwise the whole text must parse as a finite float:
// "12.5" gives 12.5, while "", "12pt", "inf" and "nan" are refused, because `end` must reach the
// terminating NUL and the value must be finite.
float PointsOption(Args& args, const std::string& name) {
  auto text = args.Option(name);
  if (!text)
    return 0;
  char* end = nullptr;
  const float value = std::strtof(text->c_str(), &end);
  if (text->empty() || *end != '\0' || !std::isfinite(value))
    throw UsageError(name + " needs a number of points, not '" + *text + "'");
  return value;
}

// The --text values are gathered before the positional path, so a text is never taken for the
// document path.
int RunNew(Context& context, Args& args) {
  const std::vector<std::string> texts = args.Options("--text");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  std::string error;
  if (!host::hosting::CreateNewDocument(path, texts, &error))
    throw std::runtime_error(error);
  // With no --text the document still gets one empty paragraph, so the count reported is 1, not 0.
  const std::size_t paragraphs = texts.empty() ? 1 : texts.size();
  context.out << "created " << path << " with " << paragraphs
              << (paragraphs == 1 ? " paragraph\n" : " paragraphs\n");
  return kExitOk;
}

// Checks that the placement options fit together before consuming them, then opens the document,
// inserts the seal and saves it.
int RunInsert(Context& context, Args& args) {
  host::hosting::SealPlacement placement;
  placement.floating = args.Flag("--floating");
  const bool inline_seal = args.Flag("--inline");
  if (placement.floating && inline_seal)
    throw UsageError("a seal is either --floating or --inline");
  // Presence is found by scanning the raw items, because PointsOption returns 0 both when the
  // option is absent and for "--left 0", so its value cannot tell whether the place was given.
  const bool has_left =
      std::find(args.Items().begin(), args.Items().end(), "--left") != args.Items().end();
  const bool has_top =
      std::find(args.Items().begin(), args.Items().end(), "--top") != args.Items().end();
  if (!placement.floating && (has_left || has_top))
    throw UsageError("--left and --top place a --floating seal");
  // A floating seal needs both coordinates; giving only --left, for example, is refused rather
  // than defaulting --top to 0.
  if (placement.floating && !(has_left && has_top))
    throw UsageError("a --floating seal needs its place: --left PT --top PT");
  placement.left = PointsOption(args, "--left");
  placement.top = PointsOption(args, "--top");
  const int paragraph = args.IntOption("--paragraph").value_or(1);
  if (paragraph < 1)
    throw UsageError("--paragraph counts from 1");
  // The placement is zero-based while the user counts from 1: --paragraph 3 is stored as 2 and
  // printed back as 3.
  placement.paragraph = paragraph - 1;
  const std::string path = args.Positional("document path");
  // The session receives `args` before ExpectEnd, so any option it reads for itself (such as
  // --answers) is not reported as left over.
  auto session = OpenDocumentSession(context, args, path);
  args.ExpectEnd();
  std::string error;
  // A negative index means failure, with the reason in `error`. A successful index is zero-based
  // and is printed plus one.
  const int index = session->document->InsertSeal(placement, &error);
  if (index < 0)
    throw std::runtime_error(path + ": " + error);
  FinishDocumentSession(*session);
  LeaveDocumentToExit(*session);
  context.out << "inserted seal " << index + 1 << " into " << path << ": "
              << (placement.floating ? "floating on" : "inline at the end of") << " paragraph "
              << placement.paragraph + 1 << "\n";
  return kExitOk;
}

// The model of a document a command only reads: what `scope` needs of it, read in pieces.
host::document::Document ReadModel(const std::string& path, host::docx::ModelScope scope) {
  // The path is checked before any reading. Read errors go through NameOnce with the path, so the
  // message names the file.
  std::string error;
  if (!host::hosting::CheckDocumentPath(path, &error))
    throw std::runtime_error(error);
  auto model = host::docx::ReadDocumentModel(path, scope, &error);
  if (!model)
    throw std::runtime_error(NameOnce(path, error));
  return std::move(*model);
}

int RunList(Context& context, Args& args) {
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  // list reads only the kSeals part of the model, while show below asks for kReport; each command
  // reads only what its summary uses.
  const auto seals = host::hosting::SummariseSeals(ReadModel(path, host::docx::ModelScope::kSeals));
  context.out << (json ? host::hosting::FormatSealsJson(seals)
                       : host::hosting::FormatSealsText(seals));
  return kExitOk;
}

int RunShow(Context& context, Args& args) {
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  const auto report =
      host::hosting::BuildBindingReport(ReadModel(path, host::docx::ModelScope::kReport));
  context.out << (json ? host::hosting::FormatBindingReportJson(report)
                       : host::hosting::FormatBindingReportText(report));
  return kExitOk;
}

// Prints a seal's VEQSealEntity text exactly as stored, as JSON with its parsed state, or replaces
// it from a file, going through the control's automation property in every case.
int RunEntity(Context& context, Args& args) {
  const bool gbk = args.Flag("--gbk");
  const bool force = args.Flag("--force");
  const bool json = args.Flag("--json");
  const auto put = args.Option("--put");
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  // Conflicting options are refused before anything is read or opened.
  if (force && !put)
    throw UsageError("--force goes with --put");
  if (json && (put || gbk))
    throw UsageError("--json prints the text as read; it goes without --put and --gbk");
  // The new text is checked before the document is opened: a refused text touches nothing.
  std::u16string new_text;
  // Reading and decoding happen before the session opens, so a bad file fails with "is unchanged"
  // and the document is never opened for writing.
  if (put) {
    auto installed = InstallCommandPlatform();
    const auto bytes = platform::Current().files->ReadAll(*put);
    if (!bytes)
      throw std::runtime_error(*put + ": cannot read the file");
    std::string error;
    auto decoded = host::hosting::DecodeEntityInput(*bytes, {gbk, force}, &error);
    if (!decoded)
      throw std::runtime_error(*put + " " + error + "; " + path + " is unchanged");
    new_text = std::move(*decoded);
  }
  // The document is opened for writing only with --put; reading and --json use read access.
  auto session = OpenDocumentSession(context, args, path,
                                     put ? host::docx::Access::kWrite : host::docx::Access::kRead);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  // ChooseSeal turns the optional 1-based --seal into a zero-based index among SealCount() seals;
  // every message prints it plus one.
  const int seal = ChooseSeal(number, document.SealCount(), path);
  com::ComPtr<IDispatch> control = SealAutomation(document, seal);

  if (put) {
    // The new text is set through the control's automation dispatch id, not written into the
    // document file directly.
    const HRESULT hr =
        com::DispatchPut(control.Get(), control::DISPID_VEQ_SEALENTITY, com::Variant(new_text));
    if (FAILED(hr)) {
      throw std::runtime_error("cannot set VEQSealEntity (" + host::hosting::DescribeHResult(hr) +
                               ")");
    }
    // Setting the property marks nothing: the host saves what it changed itself.
    document.MarkChanged(seal);
    FinishDocumentSession(*session);
    context.out << "replaced the VEQSealEntity of seal " << seal + 1 << " in " << path << "\n";
    return kExitOk;
  }

  com::Variant value;
  const HRESULT hr = com::DispatchGet(control.Get(), control::DISPID_VEQ_SEALENTITY, &value);
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + host::hosting::DescribeHResult(hr) +
                             ")");
  // The stored text is taken as UTF-16 and converted only at output, to GBK or UTF-8.
  const std::u16string stored = value.AsWide();
  FinishDocumentSession(*session);
  if (json) {
    entity::SealEntity fields;
    // The text is parsed from its GBK form. When parsing fails, both state fields are JSON null;
    // the text is still printed.
    const bool parsed = entity::ParseEntityText(fields, text::WideToAnsi(stored));
    const entity::SealState state = entity::GetSealState(fields);
    nlohmann::ordered_json answer = {{"number", seal + 1}, {"text", text::WideToUtf8(stored)}};
    answer["state"] = parsed
                          ? nlohmann::ordered_json(text::AnsiToUtf8(entity::SealStateLabel(state)))
                          : nlohmann::ordered_json(nullptr);
    answer["state_english"] = parsed ? nlohmann::ordered_json(host::hosting::SealStateWord(state))
                                     : nlohmann::ordered_json(nullptr);
    // The replace error handler keeps dump from throwing on bytes that are not valid UTF-8; they
    // are printed as replacement characters.
    context.out << answer.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << "\n";
    return kExitOk;
  }
  // Exactly the text, so that it can be edited and put back as it was.
  context.out << (gbk ? text::WideToAnsi(stored) : text::WideToUtf8(stored));
  return kExitOk;
}

} // namespace

// veqseal render DOC -o OUT.png [--seal N]: the render command hands a document path here.
int RunRenderDocument(Context& context, Args& args) {
  // Options are read before the positional path; -o is required, and --seal defaults through
  // ChooseSeal.
  const auto output = args.Option("-o");
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  if (!output)
    throw UsageError("missing -o OUT.png");
  RequirePngOutput(*output);
  // The picture must not overwrite the document or the answers file. PeekOption reads --answers
  // without consuming it, leaving it for the session; an absent option becomes an empty string.
  RequireOutputNotInput("-o", *output, {path, args.PeekOption("--answers").value_or("")});
  auto session = OpenDocumentSession(context, args, path, host::docx::Access::kRead);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  std::string error;
  const auto png = document.RenderPng(seal, &error);
  if (!png)
    throw std::runtime_error(error);
  // WriteAtomically replaces OUT.png as a whole, so a failed write does not leave a half-written
  // picture at that path.
  if (!platform::Current().files->WriteAtomically(*output, *png))
    throw std::runtime_error(*output + ": cannot write the picture");
  // The seal paints around a picture it cannot read: say which were left out.
  for (const std::string& field :
       host::hosting::UndecodablePictures(ReadSealEntity(SealAutomation(document, seal).Get()))) {
    context.err << "veqseal render: seal " << seal + 1 << "'s " << field
                << " cannot be read as a picture; it is left out of " << *output << "\n";
  }
  // The warnings above read the seal's entity, so the session is finished only after them.
  FinishDocumentSession(*session);
  context.out << "wrote seal " << seal + 1 << " of " << path << " to " << *output << "\n";
  return kExitOk;
}

// Each Command holds the name, a one-line summary, the help text and the handler that receives the
// remaining arguments.
const Command kNewCommand{
    "new", "create a new document to try the seals on",
    "usage: veqseal new DOC [--text TEXT]...\n\n"
    "Creates DOC, a .docx with one section and one paragraph per --text (one empty paragraph\n"
    "without any). An existing file is never replaced.\n",
    RunNew};

const Command kInsertCommand{
    "insert", "insert a new seal control into a document",
    "usage: veqseal insert DOC [--inline | --floating --left PT --top PT] [--paragraph N]\n"
    "                      [--answers FILE]\n\n"
    "Inserts a new seal control as a person inserting the control would: the control is made\n"
    "through the component runtime, takes its default size from the settings and draws itself\n"
    "once, which writes its default VEQSealEntity. An inline seal (the default) stands at the\n"
    "end of paragraph N; a floating seal is anchored to paragraph N at LEFT, TOP points and\n"
    "adds nothing to the text. N counts from 1 and defaults to 1. The document is saved.\n",
    RunInsert};

const Command kListCommand{
    "list", "list the seals of a document",
    "usage: veqseal list DOC [--json]\n\n"
    "Lists the seals in document order: number, name, place and size, state, signer, seal\n"
    "time and binding scope.\n",
    RunList};

const Command kShowCommand{
    "show", "show what a seal in a document can bind to",
    "usage: veqseal show DOC [--json]\n\n"
    "Shows what a seal can bind to and what the document digest reads: the section items,\n"
    "the form controls, headers and footers, fields, form fields with type and value, inline\n"
    "and floating shapes, notes and comments, and the protection.\n",
    RunShow};

const Command kEntityCommand{
    "entity", "print or replace a seal's VEQSealEntity",
    "usage: veqseal entity DOC [--seal N] [--gbk | --json] [--put FILE [--force]]\n"
    "                      [--answers FILE]\n\n"
    "Prints the VEQSealEntity text of the seal, read through its automation property, exactly\n"
    "as it stands (UTF-8; --gbk prints the stored GBK bytes). With --put the text of FILE\n"
    "(UTF-8, or GBK with --gbk) replaces it through the automation property and the document\n"
    "is saved. A text that is not valid in its encoding, holds a NUL byte or a character GBK\n"
    "cannot store, or does not start with the entity's begin marker is refused and the\n"
    "document left as it was; --force stores a text with another beginning. --seal N chooses\n"
    "among several seals (numbered from 1 in document order). --json prints the seal's number,\n"
    "its text (UTF-8) and its state (state, state_english).\n",
    RunEntity};

} // namespace veq::cli
