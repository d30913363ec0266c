// veqseal register / unregister / create-control: the component server's registration, and a
// seal control made through the component runtime as a container makes it.
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "host/cli/component_server.h"
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "platform/ui/window_manager.h"

#include <iostream>

namespace veq::cli {

namespace {

int RunRegister(Context& context, Args& args) {
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  ComponentServer server;
  HRESULT hr = server.Register();
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("registration failed", hr));
  context.out << "registered " << server.Path() << "\n";
  return kExitOk;
}

int RunUnregister(Context& context, Args& args) {
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  ComponentServer server;
  HRESULT hr = server.Unregister();
  if (FAILED(hr))
    throw std::runtime_error(server.Describe("unregistration failed", hr));
  context.out << "unregistered " << server.Path() << "\n";
  return kExitOk;
}

// A minimal container: a document window, the control made by its ProgID, loaded new,
// activated in place, drawn once; then its entity text is read through automation.
int RunCreateControl(Context& context, Args& args) {
  const bool gbk = args.Flag("--gbk");
  auto installed = InstallCommandPlatform();
  InstallDriver(installed->platform(), args);
  args.ExpectEnd();
  com::ScopedComInit com_init;
  com::ComPtr<IUnknown> control;
  HRESULT hr = com::CreateInstanceByProgId(u"VAVIDeredivAdur.VEQESforWord.1", CLSCTX_INPROC_SERVER,
                                           IID_IUnknown, control.PutVoid());
  if (FAILED(hr)) {
    throw std::runtime_error("cannot create the seal control (" + HResultText(hr) +
                             "); run 'veqseal register' first");
  }
  platform::WindowManager& windows = *installed->platform().windows;
  HWND document =
      windows.CreateWindowEx(0, "DocumentWindow", "Document1 - Microsoft Word", WS_VISIBLE, 0, 0,
                             800, 600, nullptr, nullptr, platform::MessageHandler());
  windows.SetForegroundWindow(document);

  if (auto persist = control.As<IPersistPropertyBag>())
    persist->InitNew();
  auto ole = control.As<IOleObject>();
  SIZEL extent{};
  if (ole)
    ole->GetExtent(DVASPECT_CONTENT, &extent);
  // HIMETRIC to pixels at the screen resolution, rounded.
  const int dpi_x = installed->platform().screen_dpi_x, dpi_y = installed->platform().screen_dpi_y;
  RECT place{0, 0, (extent.cx * dpi_x + 1270) / 2540, (extent.cy * dpi_y + 1270) / 2540};
  if (ole)
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, document, &place);
  if (auto view = control.As<IViewObject>()) {
    RECTL bounds{place.left, place.top, place.right, place.bottom};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr,
               0);
  }
  windows.PumpMessages();

  com::Variant entity;
  auto dispatch = control.As<IDispatch>();
  hr = dispatch ? com::DispatchGet(dispatch.Get(), 99, &entity) : E_NOINTERFACE;
  if (FAILED(hr))
    throw std::runtime_error("cannot read VEQSealEntity (" + HResultText(hr) + ")");
  context.out << "created a seal control: extent " << extent.cx << " x " << extent.cy
              << " HIMETRIC (" << place.right << " x " << place.bottom << " pixels)\n";
  context.out << "VEQSealEntity:\n";
  const std::string ansi = entity.AsAnsi();
  context.out << (gbk ? ansi : text::AnsiToUtf8(ansi)) << "\n";

  if (ole)
    ole->Close(OLECLOSE_NOSAVE);
  ole = nullptr;
  dispatch = nullptr;
  control = nullptr;
  windows.DestroyWindow(document);
  return kExitOk;
}

} // namespace

extern const Command kRegisterCommand;
const Command kRegisterCommand{
    "register", "register the seal component server in the settings store",
    "usage: veqseal register\n\n"
    "Runs the component server's registration (DllRegisterServer of the built\n"
    "libveqesforword.so): the class, its ProgIDs, the type library, the component categories\n"
    "and the default settings of both hives, in the registry store under VEQ_HOME.\n",
    RunRegister};

extern const Command kUnregisterCommand;
const Command kUnregisterCommand{
    "unregister", "remove the seal component server's registration",
    "usage: veqseal unregister\n\n"
    "Runs DllUnregisterServer: the class, ProgID and type library keys are removed.\n",
    RunUnregister};

extern const Command kCreateControlCommand;
const Command kCreateControlCommand{
    "create-control", "create a seal control through the component runtime and show its text",
    "usage: veqseal create-control [--gbk] [--answers FILE]\n\n"
    "Creates one seal control by its ProgID as a container does (registry -> library ->\n"
    "class factory), loads it as new, activates it in a document window, draws it once and\n"
    "prints its VEQSealEntity text (UTF-8; --gbk prints the stored GBK bytes).\n",
    RunCreateControl};

} // namespace veq::cli
