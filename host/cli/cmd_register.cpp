// veqseal register / unregister / create-control: the component server's registration, and a
// seal control made through the component runtime as a container makes it.
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/cli/component_server.h"
#include "host/hosting/new_document.h"
#include "host/hosting/word_session.h"
#include "platform/com/com.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/identity.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace veq::cli {

namespace {

// The seal server's management client and seal server component.
constexpr const char* kComponentsLibrary = "libveqcomponents.so";

// Registers the built component server first and the client components library second. A failed
// first step throws before the second library is touched. `installed` holds the command platform
// until the function returns, so both registrations and the install-folder step run while it is in
// place.
int RunRegister(Context& context, Args& args) {
  // Nothing may follow the command name; leftover items are rejected before any registration runs.
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  ComponentServer server;
  HRESULT hr = server.Register();
  // FAILED is true for any negative HRESULT; Describe puts the code into the message that the
  // thrown error carries.
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("registration failed", hr));
  context.out << "registered " << server.Path() << "\n";
  // The seal server's client components come with the system.
  ComponentServer components(kComponentsLibrary);
  hr = components.Register();
  if (FAILED(hr))
    throw std::runtime_error(components.Describe("registration failed", hr));
  context.out << "registered " << components.Path() << "\n";
  // Only a non-empty result is printed, so an empty string from EnsureInstallFolder produces no
  // output line.
  const std::string install_folder = EnsureInstallFolder();
  if (!install_folder.empty())
    context.out << "installation folder " << install_folder << "\n";
  return kExitOk;
}

// Undoes RunRegister in the same order, server first and then the components library, and stops at
// the first failure. The installation folder step has no counterpart here.
int RunUnregister(Context& context, Args& args) {
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  ComponentServer server;
  HRESULT hr = server.Unregister();
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("unregistration failed", hr));
  context.out << "unregistered " << server.Path() << "\n";
  ComponentServer components(kComponentsLibrary);
  hr = components.Unregister();
  if (FAILED(hr))
    throw std::runtime_error(components.Describe("unregistration failed", hr));
  context.out << "unregistered " << components.Path() << "\n";
  return kExitOk;
}

// A new, empty document in a folder of its own under the private temporary folder; the folder
// goes when the command ends.
class ScratchDocument {
public:
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer from data(); on
  // success `pattern` names the new folder. TempDirectory's result is joined with no separator, so
  // it must end in a slash.
  ScratchDocument() {
    std::string pattern = platform::Current().files->TempDirectory() + "create-control-XXXXXX";
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a folder for the scratch document");
    // folder_ must be set before CreateNewDocument because path() builds the document's name from
    // it.
    folder_ = pattern;
    std::string error;
    if (!host::hosting::CreateNewDocument(path(), {}, &error))
      throw std::runtime_error(error);
  }
  // The error_code overload of remove_all reports failures into `ignored` instead of throwing, so
  // the destructor never throws.
  ~ScratchDocument() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Copying is deleted because each copy's destructor would remove the same folder.
  ScratchDocument(const ScratchDocument&) = delete;
  ScratchDocument& operator=(const ScratchDocument&) = delete;
  // The document always sits directly in the made folder, e.g.
  // ".../create-control-a1B2c3/Document1.docx".
  std::string path() const { return folder_ + "/Document1.docx"; }

private:
  std::string folder_;
};

// The real container: a new document open in the word processor, the control inserted into
// it as a person inserts one (made by the component runtime, loaded new, activated in place,
// drawn once); then its entity text is read through automation. Nothing is saved.
int RunCreateControl(Context& context, Args& args) {
  const bool gbk = args.Flag("--gbk");
  auto installed = InstallCommandPlatform();
  // InstallDriver may consume options such as --answers, so ExpectEnd has to run after it.
  InstallDriver(installed->platform(), args);
  args.ExpectEnd();
  com::ScopedComInit com_init;
  CLSID clsid{};
  com::ComPtr<IClassFactory> factory;
  // Goes from the ProgID to the CLSID to the class factory, as a container does, so a missing
  // registration is reported before the word processor is opened.
  HRESULT hr = CLSIDFromProgID(u"VAVIDeredivAdur.VEQESforWord.1", &clsid);
  if (SUCCEEDED(hr))
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          factory.PutVoid());
  // The factory is released at once; only the HRESULT is kept. The document makes the control
  // itself when the seal is inserted.
  factory = nullptr;
  // A failure at either step gets the same message and the hint to run register.
  if (FAILED(hr)) {
    throw std::runtime_error("cannot create the seal control (" + HResultText(hr) +
                             "); run 'veqseal register' first");
  }

  // Declared before `word`, so the session is destroyed first and the scratch folder is removed
  // only afterwards.
  ScratchDocument scratch;
  std::string error;
  auto word = host::hosting::WordSession::Open(scratch.path(), &error);
  if (!word)
    throw std::runtime_error(error);
  host::hosting::HostedDocument& document = word->hosted();
  // A default SealPlacement is used; a negative index means the insertion failed and `error` says
  // why.
  const int seal = document.InsertSeal(host::hosting::SealPlacement{}, &error);
  if (seal < 0)
    throw std::runtime_error(error);

  com::Variant entity;
  com::ComPtr<IDispatch> dispatch = document.Dispatch(seal);
  // A null dispatch is turned into E_NOINTERFACE so that it reaches the same error message as a
  // failed property read.
  hr = dispatch ? com::DispatchGet(dispatch.Get(), control::DISPID_VEQ_SEALENTITY, &entity)
                : E_NOINTERFACE;
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + HResultText(hr) + ")");
  // `seal` is known to be non-negative here, so the cast to size_t keeps its value.
  const auto& shape = document.model().seals[static_cast<std::size_t>(seal)];
  const RECT place = document.SealRect(seal);
  context.out << "created a seal control: extent " << shape.cx << " x " << shape.cy << " HIMETRIC ("
              << place.right - place.left << " x " << place.bottom - place.top << " pixels)\n";
  context.out << "VEQSealEntity:\n";
  // AsAnsi yields the stored bytes; --gbk writes them unchanged, otherwise they are converted to
  // UTF-8 for the terminal.
  const std::string ansi = entity.AsAnsi();
  context.out << (gbk ? ansi : text::AnsiToUtf8(ansi)) << "\n";
  // The automation reference to the control is dropped before Close, while the word session is
  // still open.
  dispatch = nullptr;
  word->Close();
  return kExitOk;
}

} // namespace

// Each Command binds a name, a one-line summary, the full help text and the handler that runs it.
const Command kRegisterCommand{
    "register", "register the seal component server in the settings store",
    "usage: veqseal register\n\n"
    "Runs the component server's registration (DllRegisterServer of the built\n"
    "libveqesforword.so): the class, its ProgIDs, the type library, the component categories\n"
    "and the default settings of both hives, in the registry store under VEQ_HOME; then the\n"
    "seal server's client components (libveqcomponents.so). As an installer would, it names\n"
    "VEQ_HOME/install the installation folder (\"InstallPath\") unless one is named.\n",
    RunRegister};

const Command kUnregisterCommand{
    "unregister", "remove the seal component server's registration",
    "usage: veqseal unregister\n\n"
    "Runs DllUnregisterServer: the class, ProgID and type library keys are removed, and\n"
    "the seal server's client components are unregistered.\n",
    RunUnregister};

const Command kCreateControlCommand{
    "create-control", "create a seal control through the component runtime and show its text",
    "usage: veqseal create-control [--gbk] [--answers FILE]\n\n"
    "Creates one seal control by its ProgID as a container does (registry -> library ->\n"
    "class factory): a new scratch document is opened in the word processor and the control\n"
    "is inserted into it, loaded as new, activated in place and drawn once; then its\n"
    "VEQSealEntity text is printed (UTF-8; --gbk prints the stored GBK bytes). The scratch\n"
    "document is thrown away.\n",
    RunCreateControl};

} // namespace veq::cli
