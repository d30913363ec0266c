// veqseal new / insert / list / show / entity / render: documents and the seals in them, as a
// person works with them in the word processor.
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/cli/component_server.h"
#include "host/cli/document_session.h"
#include "host/docx/docx_file.h"
#include "host/hosting/document_report.h"
#include "host/hosting/hosted_document.h"
#include "host/hosting/new_document.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace veq::cli {

namespace {

// The seal component must be registered for a document's seals to run. A new user has not
// run 'veqseal register' yet: register the built library then, and say so.
void EnsureSealComponent(Context& context) {
  const auto clsid = com::GuidFromString(host::docx::kSealClassId);
  com::ComPtr<IClassFactory> factory;
  if (clsid && SUCCEEDED(CoGetClassObject(*clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                          factory.PutVoid()))) {
    return;
  }
  ComponentServer server;
  const HRESULT hr = server.Register();
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("the seal component is not registered and", hr));
  context.err << "veqseal: the seal component was not registered; registered " << server.Path()
              << "\n";
}

} // namespace

std::unique_ptr<DocumentSession>
OpenDocumentSession(Context& context, const std::string& path,
                    const std::function<void(platform::Platform&)>& install_driver) {
  auto session = std::make_unique<DocumentSession>();
  session->installed = InstallCommandPlatform();
  install_driver(session->installed->platform());
  session->com_init = std::make_unique<com::ScopedComInit>();
  EnsureSealComponent(context);
  std::string error;
  // Through the word processor's automation, so that a seal reaching for its document finds
  // this one.
  session->word = host::hosting::WordSession::Open(path, &error);
  if (!session->word)
    throw std::runtime_error(path + ": " + error);
  session->document = &session->word->hosted();
  return session;
}

void FinishDocumentSession(DocumentSession& session) {
  host::hosting::HostedDocument& document = *session.document;
  document.Pump();
  if (!document.NeedsSave())
    return;
  std::string error;
  if (!session.word->Save(&error))
    throw std::runtime_error(error);
}

int ChooseSeal(std::optional<int> number, std::size_t count, const std::string& path) {
  if (count == 0)
    throw std::runtime_error(path + " holds no seal; insert one with 'veqseal insert " + path +
                             "'");
  if (!number) {
    if (count > 1) {
      throw UsageError(path + " holds " + std::to_string(count) +
                       " seals; choose one with --seal N");
    }
    return 0;
  }
  if (*number < 1 || static_cast<std::size_t>(*number) > count) {
    throw UsageError("--seal " + std::to_string(*number) + ": " + path + " holds " +
                     std::to_string(count) + (count == 1 ? " seal" : " seals"));
  }
  return *number - 1;
}

namespace {

// The document commands play the user with --answers, or ask the person at the terminal.
std::unique_ptr<DocumentSession> OpenHosted(Context& context, Args& args, const std::string& path) {
  return OpenDocumentSession(context, path,
                             [&args](platform::Platform& p) { InstallDriver(p, args); });
}

float PointsOption(Args& args, const std::string& name) {
  auto text = args.Option(name);
  if (!text)
    return 0;
  char* end = nullptr;
  const float value = std::strtof(text->c_str(), &end);
  if (text->empty() || *end != '\0')
    throw UsageError(name + " needs a number of points, not '" + *text + "'");
  return value;
}

std::unique_ptr<host::docx::DocxFile> OpenFile(const std::string& path) {
  std::string error;
  auto file = host::docx::DocxFile::Open(path, &error);
  if (!file)
    throw std::runtime_error(path + ": " + error);
  return file;
}

int RunNew(Context& context, Args& args) {
  const std::vector<std::string> texts = args.Options("--text");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  std::string error;
  if (!host::hosting::CreateNewDocument(path, texts, &error))
    throw std::runtime_error(error);
  const std::size_t paragraphs = texts.empty() ? 1 : texts.size();
  context.out << "created " << path << " with " << paragraphs
              << (paragraphs == 1 ? " paragraph\n" : " paragraphs\n");
  return kExitOk;
}

int RunInsert(Context& context, Args& args) {
  host::hosting::SealPlacement placement;
  placement.floating = args.Flag("--floating");
  const bool inline_seal = args.Flag("--inline");
  if (placement.floating && inline_seal)
    throw UsageError("a seal is either --floating or --inline");
  const bool has_left =
      std::find(args.Items().begin(), args.Items().end(), "--left") != args.Items().end();
  const bool has_top =
      std::find(args.Items().begin(), args.Items().end(), "--top") != args.Items().end();
  if (!placement.floating && (has_left || has_top))
    throw UsageError("--left and --top place a --floating seal");
  placement.left = PointsOption(args, "--left");
  placement.top = PointsOption(args, "--top");
  placement.paragraph = args.IntOption("--paragraph").value_or(1) - 1;
  if (placement.paragraph < 0)
    throw UsageError("--paragraph counts from 1");
  const std::string path = args.Positional("document path");
  auto session = OpenHosted(context, args, path);
  args.ExpectEnd();
  std::string error;
  const int index = session->document->InsertSeal(placement, &error);
  if (index < 0)
    throw std::runtime_error(path + ": " + error);
  FinishDocumentSession(*session);
  context.out << "inserted seal " << index + 1 << " into " << path << ": "
              << (placement.floating ? "floating on" : "inline at the end of") << " paragraph "
              << placement.paragraph + 1 << "\n";
  return kExitOk;
}

int RunList(Context& context, Args& args) {
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  auto file = OpenFile(path);
  const auto seals = host::hosting::SummariseSeals(file->model());
  context.out << (json ? host::hosting::FormatSealsJson(seals)
                       : host::hosting::FormatSealsText(seals));
  return kExitOk;
}

int RunShow(Context& context, Args& args) {
  const bool json = args.Flag("--json");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  auto file = OpenFile(path);
  const auto report = host::hosting::BuildBindingReport(file->model());
  context.out << (json ? host::hosting::FormatBindingReportJson(report)
                       : host::hosting::FormatBindingReportText(report));
  return kExitOk;
}

int RunEntity(Context& context, Args& args) {
  const bool gbk = args.Flag("--gbk");
  const auto put = args.Option("--put");
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  auto session = OpenHosted(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  com::ComPtr<IDispatch> control = document.Dispatch(seal);
  if (!control)
    throw std::runtime_error("seal " + std::to_string(seal + 1) + " has no automation interface");

  if (put) {
    const auto bytes = platform::Current().files->ReadAll(*put);
    if (!bytes)
      throw std::runtime_error(*put + ": cannot read the file");
    const std::u16string text = gbk ? text::AnsiToWide(*bytes) : text::Utf8ToWide(*bytes);
    const HRESULT hr = com::DispatchPut(control.Get(), 99, com::Variant(text));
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
  const HRESULT hr = com::DispatchGet(control.Get(), 99, &value);
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + host::hosting::DescribeHResult(hr) +
                             ")");
  const std::u16string text = value.AsWide();
  FinishDocumentSession(*session);
  // Exactly the text, so that it can be edited and put back as it was.
  context.out << (gbk ? text::WideToAnsi(text) : text::WideToUtf8(text));
  return kExitOk;
}

} // namespace

// veqseal render DOC -o OUT.png [--seal N]: the render command hands a document path here.
int RunRenderDocument(Context& context, Args& args) {
  const auto output = args.Option("-o");
  const auto number = args.IntOption("--seal");
  const std::string path = args.Positional("document path");
  if (!output)
    throw UsageError("missing -o OUT.png");
  auto session = OpenHosted(context, args, path);
  args.ExpectEnd();
  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  std::string error;
  const auto png = document.RenderPng(seal, &error);
  if (!png)
    throw std::runtime_error(error);
  if (!platform::Current().files->WriteAtomically(*output, *png))
    throw std::runtime_error(*output + ": cannot write the picture");
  FinishDocumentSession(*session);
  context.out << "wrote seal " << seal + 1 << " of " << path << " to " << *output << "\n";
  return kExitOk;
}

extern const Command kNewCommand;
const Command kNewCommand{
    "new", "create a new document to try the seals on",
    "usage: veqseal new DOC [--text TEXT]...\n\n"
    "Creates DOC, a .docx with one section and one paragraph per --text (one empty paragraph\n"
    "without any). An existing file is never replaced.\n",
    RunNew};

extern const Command kInsertCommand;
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

extern const Command kListCommand;
const Command kListCommand{
    "list", "list the seals of a document",
    "usage: veqseal list DOC [--json]\n\n"
    "Lists the seals in document order: number, name, place and size, state, signer, seal\n"
    "time and binding scope.\n",
    RunList};

extern const Command kShowCommand;
const Command kShowCommand{
    "show", "show what a seal in a document can bind to",
    "usage: veqseal show DOC [--json]\n\n"
    "Shows what a seal can bind to and what the document digest reads: the section items,\n"
    "the form controls, headers and footers, fields, form fields with type and value, inline\n"
    "and floating shapes, notes and comments, and the protection.\n",
    RunShow};

extern const Command kEntityCommand;
const Command kEntityCommand{
    "entity", "print or replace a seal's VEQSealEntity",
    "usage: veqseal entity DOC [--seal N] [--gbk] [--put FILE] [--answers FILE]\n\n"
    "Prints the VEQSealEntity text of the seal, read through its automation property, exactly\n"
    "as it stands (UTF-8; --gbk prints the stored GBK bytes). With --put the text of FILE\n"
    "(UTF-8, or GBK with --gbk) replaces it through the automation property and the document\n"
    "is saved. --seal N chooses among several seals (numbered from 1 in document order).\n",
    RunEntity};

} // namespace veq::cli
