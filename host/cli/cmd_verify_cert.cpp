// veqseal verify-cert: the certificate check of one seal in a document, run as a macro runs it
// (the control's VerifyCert) or, with a certificate file, as a person runs it from the seal's
// menu. The answer is the message the seal shows.
#include "host/cli/command.h"
#include "host/cli/document_session.h"
#include "platform/com/com.h"
#include "platform/cryptoapi/cert_api.h"
#include "platform/sys/sys.h"
#include "platform/ui/driver.h"
#include "src/control/identity.h"
#include "src/resources/menus.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace veq::cli {

namespace {

struct ShownMessage {
  std::string text;    // UTF-8
  std::string caption; // UTF-8
  UINT icon = 0;
};

// Plays the person at the seal: chooses the chosen-certificate check from the seal's menu,
// picks the certificate file in the open-file dialog, and reads and closes every message box.
// Anything else the seal would ask is not part of a check and ends the command.
class CertificateCheckDriver : public platform::Driver {
public:
  explicit CertificateCheckDriver(std::optional<std::string> certificate)
      : certificate_(std::move(certificate)) {}

  int AnswerMessageBox(const platform::MessageBoxRequest& request) override {
    messages_.push_back({request.text, request.caption, request.icon});
    const std::vector<int> choices = platform::MessageBoxChoices(request.buttons);
    if (std::find(choices.begin(), choices.end(), IDOK) != choices.end() || choices.empty())
      return IDOK;
    return choices.front();
  }

  UINT ChooseMenuCommand(const platform::MenuRequest& request) override {
    const UINT wanted = resources::ID_SEAL_VERIFY_CHOSEN_CERTIFICATE;
    const platform::MenuItem* item = platform::FindMenuItem(request.items, wanted);
    if (!certificate_ || !item || !item->enabled) {
      menu_refused_ = true;
      return 0;
    }
    return wanted;
  }

  std::optional<std::string> ChooseOpenFile(const platform::OpenFileRequest&) override {
    return certificate_;
  }
  // The file picked in the dialog from now on.
  void ChooseFile(std::string path) { certificate_ = std::move(path); }

  std::optional<platform::DragAnswer> DragWindow(const platform::DragRequest&) override {
    return std::nullopt;
  }

  std::vector<platform::DialogAction>
  AnswerDialog(const platform::DialogRequest& request) override {
    throw platform::UnexpectedRequest("the seal asked what a certificate check never asks: " +
                                      platform::DescribeRequest(request));
  }

  void ShowProgress(const std::string&) override {}
  void SetProgress(int) override {}
  void HideProgress() override {}

  const std::vector<ShownMessage>& messages() const { return messages_; }
  bool menu_refused() const { return menu_refused_; }

private:
  std::optional<std::string> certificate_;
  std::vector<ShownMessage> messages_;
  bool menu_refused_ = false;
};

// A file of the command's own, removed when the command is done with it.
struct TemporaryFile {
  explicit TemporaryFile(std::string at) : path(std::move(at)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::remove(path.c_str()); }
  std::string path;
};

// A message box line break, as a terminal shows it.
std::string TerminalText(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    out += text[i];
  }
  return out;
}

// VerifyCert leaves its out value unwritten, so the check's result is in its answer: a
// verified signature is told with the information icon, a failed one with the warning icon.
// A seal without a certificate of its own is told so with the information icon too; checked
// against its own certificate it is never reliable.
bool Reliable(const ShownMessage& shown, bool checks_own_certificate, bool has_own_certificate) {
  if (shown.icon != MB_ICONINFORMATION)
    return false;
  return !checks_own_certificate || has_own_certificate;
}

int RunVerifyCert(Context& context, Args& args) {
  const auto number = args.IntOption("--seal");
  const auto certificate = args.Option("--cert");
  const std::string path = args.Positional("document path");
  args.ExpectEnd();
  if (certificate && certificate->empty())
    throw UsageError("--cert needs a certificate file");

  CertificateCheckDriver* driver = nullptr;
  auto session = OpenDocumentSession(context, path, [&](platform::Platform& p) {
    auto own = std::make_unique<CertificateCheckDriver>(certificate);
    driver = own.get();
    p.driver = std::move(own);
  });
  // The file dialog only lets a person pick a file that exists.
  if (certificate && !platform::Current().files->Exists(*certificate))
    throw std::runtime_error(*certificate + ": no such certificate file");
  // The seal reads the chosen file as DER: a PEM certificate is handed over as its DER bytes,
  // and a file that holds no certificate is an error, not an unreliable seal.
  std::optional<TemporaryFile> der_copy;
  if (certificate) {
    const auto bytes = platform::Current().files->ReadAll(*certificate);
    if (!bytes)
      throw std::runtime_error(*certificate + ": cannot read the file");
    const auto der = platform::Current().certs->DecodeCertificateFile(*bytes);
    if (!der)
      throw std::runtime_error(*certificate + " is not a certificate (DER or PEM X.509)");
    if (*der != *bytes) {
      der_copy.emplace(platform::Current().files->TempDirectory() + "veqseal-cert-" +
                       std::to_string(getpid()) + ".cer");
      if (!platform::Current().files->WriteAll(der_copy->path, *der))
        throw std::runtime_error(der_copy->path + ": cannot write the certificate's DER copy");
      driver->ChooseFile(der_copy->path);
    }
  }

  host::hosting::HostedDocument& document = *session->document;
  const int seal = ChooseSeal(number, document.SealCount(), path);
  bool has_own_certificate = false;
  if (!certificate) {
    com::ComPtr<IDispatch> control = SealAutomation(document, seal);
    has_own_certificate = !ReadSealEntity(control.Get()).CertData.empty();
    LONG verify_fail = 0;
    const HRESULT hr = com::DispatchCall(control.Get(), control::DISPID_VEQ_VERIFYCERT,
                                         {com::Variant::ByRef(&verify_fail)});
    if (FAILED(hr)) {
      throw std::runtime_error("seal " + std::to_string(seal + 1) + ": VerifyCert failed (" +
                               host::hosting::DescribeHResult(hr) + ")");
    }
  } else {
    const RECT place = document.SealRect(seal);
    document.RightClick(seal, (place.right - place.left) / 2, (place.bottom - place.top) / 2);
  }
  document.Pump();

  if (driver->menu_refused()) {
    throw std::runtime_error("seal " + std::to_string(seal + 1) +
                             "'s menu does not offer the check with a chosen certificate (a "
                             "seal without its pictures offers no checks)");
  }
  if (driver->messages().empty()) {
    throw std::runtime_error("seal " + std::to_string(seal + 1) +
                             " showed no answer: its certificate could not be written to the "
                             "temporary folder");
  }
  // A check only reads: the document is left as it was.
  const ShownMessage& shown = driver->messages().back();
  context.out << TerminalText(shown.text) << "\n";
  return Reliable(shown, !certificate, has_own_certificate) ? kExitOk : kExitNegative;
}

} // namespace

const Command kVerifyCertCommand{
    "verify-cert", "check a seal's signature against its certificate or a chosen one",
    "usage: veqseal verify-cert DOC [--seal N] [--cert FILE]\n\n"
    "Runs the seal's certificate check and prints the message the seal shows. Without --cert\n"
    "the seal's signed data is checked against the certificate it keeps, through the control's\n"
    "VerifyCert method. With --cert the check is made as a person makes it: the seal's menu,\n"
    "the check with a chosen certificate, and FILE (X.509, DER or PEM) picked in the file\n"
    "dialog; a FILE that holds no certificate is an error.\n"
    "--seal N chooses among several seals (numbered from 1 in document order). The document\n"
    "is not changed.\n\n"
    "Exit status: 0 when the seal is reliable, 1 when it is not or has no certificate to\n"
    "check, 2 on an error.\n",
    RunVerifyCert};

} // namespace veq::cli
