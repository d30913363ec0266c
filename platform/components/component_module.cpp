// The components' module: the standard in-process server entry points. Registration writes
// the two seal server classes with their ProgIDs, and the fingerprint reader control, into the
// settings store with this module as their server.
#include "platform/components/component_base.h"
#include "platform/components/fingerprint_reader.h"
#include "platform/components/fingerprint_reader_interface.h"
#include "platform/components/management_client.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/components/server_dll.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"

#include <functional>

namespace veq::components {

// A function-local static exists before any object or factory constructor increments it, whatever
// the order of static initialisation.
std::atomic<long>& LiveObjects() {
  static std::atomic<long> live{0};
  return live;
}

// Every trailing slash is stripped from base before appending; path is appended as given, so it
// must bring its own leading slash.
std::string JoinUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

namespace {

// Registrar script: two ProgIDs pointing at their class ids, and three class keys under CLSID,
// each with an apartment-threaded in-process server at the %MODULE% path; the third has a Control
// key and no ProgID. ForceRemove replaces an existing key, and NoRemove keeps the CLSID root on
// unregistration.
constexpr const char* kScript = R"(HKCR
{
  VEQESealManageClient.GetInfo = s 'VEQ ESeal management client'
  {
    CLSID = s '{5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D01}'
  }
  VEQESealServerDll.ServerDll = s 'VEQ ESeal server component'
  {
    CLSID = s '{5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D02}'
  }
  NoRemove CLSID
  {
    ForceRemove {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D01} = s 'VEQ ESeal management client'
    {
      ProgID = s 'VEQESealManageClient.GetInfo'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
    ForceRemove {5B0D7E52-6C61-4E0B-9A43-1F7C2B8E9D02} = s 'VEQ ESeal server component'
    {
      ProgID = s 'VEQESealServerDll.ServerDll'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
    ForceRemove {68AA696A-D072-4989-B1E2-DA24CEC2188D} = s 'VEQ ESeal fingerprint reader'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      ForceRemove 'Control'
    }
  }
}
)";

// Builds objects through the creation function it was given; as a LiveObject it keeps the module
// loaded while it exists.
class Factory : public com::ComObject<IClassFactory>, LiveObject {
public:
  explicit Factory(HRESULT (*make)(REFIID, void**)) : make_(make) {}
  // The out pointer is cleared before any check that can fail, so callers never see a stale value;
  // aggregation is refused.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (outer)
      return CLASS_E_NOAGGREGATION;
    return make_(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    // Server locks share the counter with live objects, so DllCanUnloadNow counts both.
    LiveObjects() += lock ? 1 : -1;
    return S_OK;
  }

private:
  HRESULT (*make_)(REFIID, void**);
};

std::vector<platform::RegistrarReplacement> Replacements() {
  // Looks up the path of the module that contains this function, which is this library, and uses
  // it for %MODULE%.
  return {{"MODULE", platform::ModulePathOf(reinterpret_cast<const void*>(&Replacements))}};
}

} // namespace

} // namespace veq::components

#define VEQ_EXPORT extern "C" __attribute__((visibility("default")))

VEQ_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  using namespace veq::components;
  if (!object)
    return E_POINTER;
  *object = nullptr;
  // Chooses the creation function by class id; an unknown class returns before any factory is
  // built.
  HRESULT (*make)(REFIID, void**) = nullptr;
  if (clsid == CLSID_ESealManageClient)
    make = CreateManageClient;
  else if (clsid == CLSID_ESealServerDll)
    make = CreateServerDll;
  else if (clsid == CLSID_FingerprintReader)
    make = CreateFingerprintReader;
  else
    return CLASS_E_CLASSNOTAVAILABLE;
  return veq::com::MakeObject<Factory>(make)->QueryInterface(iid, object);
}

VEQ_EXPORT HRESULT DllCanUnloadNow() {
  // Returns S_FALSE while any object or server lock is still counted.
  return veq::components::LiveObjects() == 0 ? S_OK : S_FALSE;
}

VEQ_EXPORT HRESULT DllRegisterServer() {
  return veq::platform::RegistrarRegister(veq::components::kScript,
                                          veq::components::Replacements());
}

VEQ_EXPORT HRESULT DllUnregisterServer() {
  return veq::platform::RegistrarUnregister(veq::components::kScript,
                                            veq::components::Replacements());
}
