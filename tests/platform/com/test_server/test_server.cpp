// A tiny in-process server for the runtime's tests: one class, an adder with a dispatch
// interface, served through the standard library entry points.
#include "platform/com/com.h"

#include <atomic>

namespace {

// {6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3}
constexpr CLSID kAdderClsid = {
    0x6A0B1C2D, 0x3E4F, 0x4A5B, {0x8C, 0x6D, 0x7E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3}};

// Live objects and server locks: the library may go only when both are zero.
std::atomic<long> g_live{0};

using veq::com::DispatchObject;
using veq::com::DispatchTable;
using veq::com::Invocation;

class Adder : public DispatchObject<Adder> {
public:
  Adder() { ++g_live; }
  ~Adder() override { --g_live; }

  static const DispatchTable<Adder>& Members() {
    static const DispatchTable<Adder> table{
        {1, u"Add", DISPATCH_METHOD, 2, 2,
         [](Adder&, Invocation& call) {
           LONG a = 0, b = 0;
           if (FAILED(call.GetLong(0, &a)) || FAILED(call.GetLong(1, &b)))
             return DISP_E_TYPEMISMATCH;
           return call.Return(a + b);
         }},
    };
    return table;
  }
};

class Factory : public veq::com::ComObject<IClassFactory> {
public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (outer)
      return CLASS_E_NOAGGREGATION;
    return veq::com::MakeObject<Adder>()->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    g_live += lock ? 1 : -1;
    return S_OK;
  }
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (clsid != kAdderClsid)
    return CLASS_E_CLASSNOTAVAILABLE;
  return veq::com::MakeObject<Factory>()->QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_live == 0 ? S_OK : S_FALSE;
}
