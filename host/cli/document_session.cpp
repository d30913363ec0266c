/*
 * Opens one document for a command in a fixed order: check the path, install the command's
 * Platform, let the caller put in the driver, start the component runtime, make sure the seal
 * component is registered, then open the document through the word processor's automation.
 * FinishDocumentSession pumps pending work and saves only when something changed. The seal-choice
 * helpers turn a 1-based --seal into 0-based indices, and ReadSealEntity fetches and parses a
 * seal's entity text.
 */
#include "host/cli/document_session.h"

#include "host/cli/cli_driver.h"
#include "host/cli/component_server.h"
#include "host/docx/docx_file.h"
#include "host/hosting/document_path.h"
#include "host/hosting/hosted_document.h"
#include "platform/text/text.h"
#include "src/control/identity.h"
#include "src/entity/entity_text.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace veq::cli {

namespace {

// The seal component must be registered for a document's seals to run. A new user has not
// run 'veqseal register' yet: register the built library then, and say so; the installation
// folder the dialogs' pictures come from is named quietly.
void EnsureSealComponent(Context& context) {
  // The folder is named before any seal runs, whether or not registration is needed; the returned
  // folder is not used here.
  EnsureInstallFolder();
  const auto clsid = com::GuidFromString(host::docx::kSealClassId);
  com::ComPtr<IClassFactory> factory;
  // An obtainable class factory for the seal's class id means the component is registered already;
  // an unparsable class id falls through to registration.
  if (clsid && SUCCEEDED(CoGetClassObject(*clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                          factory.PutVoid()))) {
    return;
  }
  // The default library of the library folder is registered; a failure throws with Describe's
  // text, the loader's error or the HRESULT.
  ComponentServer server;
  const HRESULT hr = server.Register();
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("the seal component is not registered and", hr));
  // The note goes to the error stream so standard output stays the command's answer; -q leaves it
  // out.
  if (!context.quiet) {
    context.err << "veqseal: the seal component was not registered; registered " << server.Path()
                << "\n";
  }
}

// What the process keeps until it ends. Never destroyed, on purpose: the process's end takes
// it at once, and it stays reachable, so a leak checker has nothing to report.
std::vector<std::shared_ptr<void>>& KeptToExit() {
  // Allocated with new and never deleted, so no static destructor runs on it and what it holds is
  // freed only by the process's end.
  static auto* kept = new std::vector<std::shared_ptr<void>>();
  return *kept;
}

} // namespace

void LeaveDocumentToExit(DocumentSession& session) {
  // The file hands its contents to the callback instead of freeing them; each one joins the
  // process-wide list.
  session.document->file().LeaveContentsTo(
      [](std::shared_ptr<void> contents) { KeptToExit().push_back(std::move(contents)); });
}

std::string NameOnce(const std::string& path, const std::string& error) {
  // Example: path /tmp/a.docx with error "a.docx is locked" returns the error as it is; error
  // "locked" becomes "/tmp/a.docx: locked". A path ending in a separator has an empty file name
  // and always gets the prefix.
  const std::string name = std::filesystem::path(path).filename().string();
  if (!name.empty() && error.find(name) != std::string::npos)
    return error;
  return path + ": " + error;
}

std::unique_ptr<DocumentSession>
OpenDocumentSession(Context& context, const std::string& path,
                    const std::function<void(platform::Platform&)>& install_driver,
                    host::docx::Access access) {
  std::string error;
  // The path is checked before anything is installed, so a bad path starts no Platform or runtime.
  if (!host::hosting::CheckDocumentPath(path, &error))
    throw std::runtime_error(error);
  auto session = std::make_unique<DocumentSession>();
  session->installed = InstallCommandPlatform();
  // The driver goes in right after the Platform and before the document opens, so anything a seal
  // asks while loading already reaches it.
  install_driver(session->installed->platform());
  // The runtime starts before EnsureSealComponent, which asks it for the seal's class object.
  session->com_init = std::make_unique<com::ScopedComInit>();
  EnsureSealComponent(context);
  // Through the word processor's automation, so that a seal reaching for its document finds
  // this one.
  session->word = host::hosting::WordSession::Open(path, &error, access);
  if (!session->word)
    throw std::runtime_error(NameOnce(path, error));
  // document points into the word session and stays valid only while word lives.
  session->document = &session->word->hosted();
  return session;
}

std::unique_ptr<DocumentSession> OpenDocumentSession(Context& context, Args& args,
                                                     const std::string& path,
                                                     host::docx::Access access) {
  // The user is played through InstallDriver from this command's arguments and quiet flag; args is
  // captured by reference and read when the Platform is installed.
  return OpenDocumentSession(
      context, path, [&](platform::Platform& p) { InstallDriver(p, args, context.quiet); }, access);
}

void FinishDocumentSession(DocumentSession& session) {
  host::hosting::HostedDocument& document = *session.document;
  // Pumping first delivers pending work, which may itself be what marks the document as needing a
  // save.
  document.Pump();
  // A document nothing changed is left unsaved, so a command that only reads never writes the
  // file.
  if (!document.NeedsSave())
    return;
  std::string error;
  if (!session.word->Save(&error))
    throw std::runtime_error(error);
}

std::vector<int> ChooseSeals(std::optional<int> number, std::size_t count, const std::string& path,
                             WithoutSealNumber unnamed) {
  // No seal is an error even when --seal is given.
  if (count == 0)
    throw std::runtime_error(path + " holds no seal; insert one with 'veqseal insert " + path +
                             "'");
  if (number) {
    // Example: --seal 3 with count 2 fails with "holds 2 seals"; --seal 2 returns {1}.
    if (*number < 1 || static_cast<std::size_t>(*number) > count) {
      throw UsageError("--seal " + std::to_string(*number) + ": " + path + " holds " +
                       std::to_string(count) + (count == 1 ? " seal" : " seals"));
    }
    return {*number - 1};
  }
  // Without --seal, kTheOnlySeal accepts exactly one seal, while kEverySeal returns 0 to count-1
  // in document order.
  if (unnamed == WithoutSealNumber::kTheOnlySeal && count > 1) {
    throw UsageError(path + " holds " + std::to_string(count) + " seals; choose one with --seal N");
  }
  std::vector<int> seals;
  for (std::size_t i = 0; i < count; ++i)
    seals.push_back(static_cast<int>(i));
  return seals;
}

int ChooseSeal(std::optional<int> number, std::size_t count, const std::string& path) {
  // front always has an element: with kTheOnlySeal, ChooseSeals either throws or returns exactly
  // one index.
  return ChooseSeals(number, count, path, WithoutSealNumber::kTheOnlySeal).front();
}

com::ComPtr<IDispatch> SealAutomation(host::hosting::HostedDocument& document, int seal) {
  com::ComPtr<IDispatch> control = document.Dispatch(seal);
  // The message numbers the seal from 1, as --seal does.
  if (!control)
    throw std::runtime_error("seal " + std::to_string(seal + 1) + " has no automation interface");
  return control;
}

entity::SealEntity ReadSealEntity(IDispatch* control) {
  com::Variant value;
  const HRESULT hr = com::DispatchGet(control, control::DISPID_VEQ_SEALENTITY, &value);
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + host::hosting::DescribeHResult(hr) +
                             ")");
  entity::SealEntity seal;
  // The property's wide string is converted to ANSI before parsing; a failed read or parse throws,
  // so a returned entity is always a parsed one.
  if (!entity::ParseEntityText(seal, text::WideToAnsi(value.AsWide())))
    throw std::runtime_error("the seal's VEQSealEntity is not a seal entity text");
  return seal;
}

} // namespace veq::cli
