// The runtime: initialisation counting, classes a host serves itself, classes found through
// the registry in a server library, ProgID lookups and registration records.
#include "tests/platform/com/com_test_platform.h"
#include "tests/support/empty_dispatch.h"

#include <gtest/gtest.h>
#include <thread>

namespace veq::com {
namespace {

// The class the test server library serves.
constexpr CLSID kAdderClsid = {
    0x6A0B1C2D, 0x3E4F, 0x4A5B, {0x8C, 0x6D, 0x7E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3}};
// No test here writes this id to the registry, so registry lookups by it report
// REGDB_E_CLASSNOTREG.
constexpr CLSID kHostClass = {0x000209FF, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Each CreateInstance makes a fresh EmptyDispatch and asks it for the requested interface.
ComPtr<IClassFactory> ThingFactory() {
  return MakeObject<FunctionClassFactory>([](REFIID iid, void** object) {
    return MakeObject<test::EmptyDispatch>()->QueryInterface(iid, object);
  });
}

class ComRuntimeTest : public ::testing::Test {
protected:
  // Writes the four keys the runtime reads: the class's library path, "Test.Adder.1" to the class,
  // "Test.Adder" to its current version, and the class back to its ProgID. The path defaults to
  // the built test server.
  void RegisterAdder(const std::string& path = VEQ_COM_TEST_SERVER) {
    std::string clsid = GuidToString(kAdderClsid);
    // The empty value name writes the key's default value.
    platform_.registry().SetString("CLSID\\" + clsid + "\\InprocServer32", "", path);
    platform_.registry().SetString("Test.Adder.1\\CLSID", "", clsid);
    platform_.registry().SetString("Test.Adder\\CurVer", "", "Test.Adder.1");
    platform_.registry().SetString("CLSID\\" + clsid + "\\ProgID", "", "Test.Adder.1");
  }

  test::ComTestPlatform platform_;
};

TEST_F(ComRuntimeTest, InitialisationIsCountedPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second initialisation on the same thread succeeds with S_FALSE and raises the count to 2.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(platform_.com().InitializeCount(), 2);

  int other_thread_count = -1;
  HRESULT other_thread_first = E_FAIL;
  // A new thread starts at count 0 and its first CoInitialize gives S_OK, so counts are kept per
  // thread.
  std::thread([&] {
    other_thread_count = platform_.com().InitializeCount();
    other_thread_first = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other_thread_count, 0);
  EXPECT_EQ(other_thread_first, S_OK);

  CoUninitialize();
  EXPECT_EQ(platform_.com().InitializeCount(), 1);
  CoUninitialize();
  CoUninitialize(); // one too many: ignored
  EXPECT_EQ(platform_.com().InitializeCount(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "a thread can start over";
  CoUninitialize();
}

// RegisterAdder is called but this thread is never initialised, so creation fails and the out
// pointer stays null.
TEST_F(ComRuntimeTest, CreatingNeedsAnInitialisedThread) {
  RegisterAdder();
  ComPtr<IDispatch> adder;
  EXPECT_EQ(
      CoCreateInstance(kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, adder.PutVoid()),
      CO_E_NOTINITIALIZED);
  EXPECT_FALSE(adder);
}

TEST_F(ComRuntimeTest, CreatesFromALibraryNamedInTheRegistry) {
  RegisterAdder();
  // Initialises this thread for the rest of the test's scope.
  ScopedComInit init;
  ComPtr<IDispatch> adder;
  ASSERT_EQ(
      CoCreateInstance(kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, adder.PutVoid()),
      S_OK);
  Variant sum;
  // Dispatch id 1 is the server's Add, and 2 + 40 = 42.
  ASSERT_EQ(DispatchCall(adder.Get(), 1, {2, 40}, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 42);

  // The library is loaded once however many objects are made.
  ComPtr<IDispatch> second;
  // The version-independent name resolves through CurVer to the same class, and the library
  // already loaded is reused.
  ASSERT_EQ(
      CreateInstanceByProgId(u"Test.Adder", CLSCTX_INPROC_SERVER, IID_IDispatch, second.PutVoid()),
      S_OK);
  EXPECT_EQ(platform_.com().LoadedLibraryCount(), 1u);
  EXPECT_EQ(platform_.modules().open, 1);

  // It stays while objects live, and goes once they are released.
  CoFreeUnusedLibraries();
  // Two live objects keep the server's DllCanUnloadNow answering S_FALSE, so the library stays
  // loaded.
  EXPECT_EQ(platform_.modules().open, 1);
  adder.Reset();
  second.Reset();
  // With both objects released the server's live count is zero, so this call unloads the library.
  CoFreeUnusedLibraries();
  EXPECT_EQ(platform_.com().LoadedLibraryCount(), 0u);
  EXPECT_EQ(platform_.modules().open, 0);
}

TEST_F(ComRuntimeTest, ReportsWhyAClassCannotBeCreated) {
  ScopedComInit init;
  std::string adder = GuidToString(kAdderClsid);
  struct Case {
    const char* name;
    std::string server_path; // empty: no InprocServer32 key at all
    DWORD context;
    HRESULT expected;
  };
  // The third case registers the test server as in-process, but the caller accepts only a local
  // server, so the class counts as not registered.
  const Case cases[] = {
      {"not registered", "", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", "/nonexistent/libnothing.so", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"local server only", VEQ_COM_TEST_SERVER, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    // Each case starts from a removed class key, so one case's path cannot carry over into the
    // next.
    platform_.registry().DeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + adder);
    if (!c.server_path.empty())
      platform_.registry().SetString("CLSID\\" + adder + "\\InprocServer32", "", c.server_path);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kAdderClsid, nullptr, c.context, IID_IUnknown, object.PutVoid()),
              c.expected)
        << c.name;
    EXPECT_FALSE(object) << c.name;
  }
}

TEST_F(ComRuntimeTest, LibraryWithoutTheEntryPointIsAnErrorInTheLibrary) {
  ScopedComInit init;
  // The platform library is a real shared library that serves no classes.
  std::string path = platform::PlatformLibraryDirectory() + "/libveqplatform.so";
  platform_.registry().SetString("CLSID\\" + GuidToString(kAdderClsid) + "\\InprocServer32", "",
                                 path);
  ComPtr<IUnknown> object;
  // The library loads but has no DllGetClassObject, which is reported as CO_E_ERRORINDLL, not as a
  // missing library.
  EXPECT_EQ(
      CoCreateInstance(kAdderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
      CO_E_ERRORINDLL);
}

TEST_F(ComRuntimeTest, HostClassesComeFirstAndCanBeRevoked) {
  ScopedComInit init;
  RegisterAdder();
  auto factory = ThingFactory();
  DWORD cookie = 0;
  // Registered under the adder's id: the host's own class wins over the registry's.
  ASSERT_EQ(CoRegisterClassObject(kAdderClsid, factory.Get(), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IDispatch> object;
  // CLSCTX_ALL includes the local-server registration made above, and no library is loaded for
  // this request.
  ASSERT_EQ(CoCreateInstance(kAdderClsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.PutVoid()),
            S_OK);
  Variant ignored;
  // The host factory made an EmptyDispatch, which has no member 1.
  EXPECT_EQ(DispatchCall(object.Get(), 1, {1, 2}, &ignored), DISP_E_MEMBERNOTFOUND)
      << "a Thing, not an adder";
  EXPECT_EQ(platform_.com().LoadedLibraryCount(), 0u);

  ComPtr<IUnknown> aggregated;
  // Passing an outer object asks for aggregation, which is refused with CLASS_E_NOAGGREGATION.
  EXPECT_EQ(
      CoCreateInstance(kAdderClsid, object.Get(), CLSCTX_ALL, IID_IUnknown, aggregated.PutVoid()),
      CLASS_E_NOAGGREGATION);

  // Revoke works once per cookie.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  ComPtr<IClassFactory> from_registry;
  // kHostClass was never registered anywhere, so asking for its class object fails.
  EXPECT_EQ(
      CoGetClassObject(kHostClass, CLSCTX_ALL, nullptr, IID_IClassFactory, from_registry.PutVoid()),
      REGDB_E_CLASSNOTREG);
}

TEST_F(ComRuntimeTest, ProgIdsResolveThroughTheCurrentVersion) {
  RegisterAdder();
  // Loop.A and Loop.B name each other as current version; resolving must stop instead of cycling
  // and report CO_E_CLASSSTRING.
  platform_.registry().SetString("Loop.A\\CurVer", "", "Loop.B");
  platform_.registry().SetString("Loop.B\\CurVer", "", "Loop.A");
  // A CLSID value that is not a braced GUID.
  platform_.registry().SetString("Broken.1\\CLSID", "", "not a guid");
  struct Case {
    const char16_t* prog_id;
    HRESULT expected;
  };
  // Lower case matches, while an unregistered name, the broken id, the loop, empty text and a name
  // with path separators all fail with CO_E_CLASSSTRING.
  const Case cases[] = {
      {u"Test.Adder.1", S_OK},         {u"Test.Adder", S_OK},
      {u"test.adder", S_OK},           {u"Word.Application", CO_E_CLASSSTRING},
      {u"Broken.1", CO_E_CLASSSTRING}, {u"Loop.A", CO_E_CLASSSTRING},
      {u"", CO_E_CLASSSTRING},         {u"Test.Adder.1\\..\\Test.Adder.1", CO_E_CLASSSTRING},
  };
  for (const auto& c : cases) {
    CLSID clsid = GUID_NULL;
    // The ProgID is printed as UTF-8 when a case fails.
    EXPECT_EQ(CLSIDFromProgID(c.prog_id, &clsid), c.expected) << veq::text::WideToUtf8(c.prog_id);
    if (c.expected == S_OK) {
      EXPECT_EQ(clsid, kAdderClsid);
    }
  }

  LPOLESTR prog_id = nullptr;
  // The class's ProgID key gives the versioned name, and the caller frees the returned string.
  ASSERT_EQ(ProgIDFromCLSID(kAdderClsid, &prog_id), S_OK);
  EXPECT_EQ(std::u16string(prog_id), u"Test.Adder.1");
  CoTaskMemFree(prog_id);
  EXPECT_EQ(ProgIDFromCLSID(kHostClass, &prog_id), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(platform_.registry().OpenHandles(), 0u) << "every key opened is closed";
}

TEST_F(ComRuntimeTest, CategoriesAndTypeLibrariesAreWrittenAndRemoved) {
  constexpr CATID kSafeForScripting = {
      0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
  constexpr CATID kSafeForInitialising = {
      0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
  constexpr GUID kLibrary = {
      0x42D43527, 0xB567, 0x46D6, {0xBE, 0x10, 0x21, 0x6B, 0x01, 0x7B, 0x7E, 0x07}};
  constexpr IID kInterface = {
      0xC12FE2CA, 0xC323, 0x44A1, {0x9B, 0x94, 0x76, 0x1C, 0x95, 0x2D, 0xA9, 0x5F}};
  auto& registry = platform_.registry();
  // The key paths are spelled out so the test checks the exact registry layout, with braced
  // upper-case GUIDs.
  const std::string scripting = "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
  const std::string implemented =
      "CLSID\\{6A0B1C2D-3E4F-4A5B-8C6D-7E8F90A1B2C3}\\Implemented Categories";
  const std::string library = "TypeLib\\{42D43527-B567-46D6-BE10-216B017B7E07}";
  const std::string interface_key = "Interface\\{C12FE2CA-C323-44A1-9B94-761C952DA95F}";

  // Locale 1033 is 0x409, so the description is stored under the value name "409", with its bytes
  // kept unchanged.
  ASSERT_EQ(RegisterCategoryDescription(kSafeForScripting, 1033, "safe \xB0\xB2\xC8\xAB"), S_OK);
  EXPECT_EQ(registry.GetString(scripting, "409"), "safe \xB0\xB2\xC8\xAB");
  // Each category becomes a subkey of the class's Implemented Categories key.
  ASSERT_EQ(RegisterClassImplCategories(kAdderClsid, {kSafeForScripting, kSafeForInitialising}),
            S_OK);
  EXPECT_TRUE(registry.HasKey(implemented + "\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
  EXPECT_TRUE(registry.HasKey(implemented + "\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));

  // Registers version 1.1 with one interface; the checks that follow walk the keys written.
  ASSERT_EQ(RegisterTypeLibKeys(kLibrary, "1.1", "Seal 1.1 Type Library", "/opt/lib/seal.so",
                                "/opt/lib", {{kInterface, "ISeal"}}),
            S_OK);
  EXPECT_EQ(registry.GetString(library + "\\1.1"), "Seal 1.1 Type Library");
  // The library path goes under the 0\win32 subkey of the version key.
  EXPECT_EQ(registry.GetString(library + "\\1.1\\0\\win32"), "/opt/lib/seal.so");
  EXPECT_EQ(registry.GetString(library + "\\1.1\\FLAGS"), "0");
  EXPECT_EQ(registry.GetString(library + "\\1.1\\HELPDIR"), "/opt/lib");
  EXPECT_EQ(registry.GetString(interface_key), "ISeal");
  // Each listed interface gets the proxy-stub class shown here and a link back to the library and
  // its version.
  EXPECT_EQ(registry.GetString(interface_key + "\\ProxyStubClsid32"),
            "{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(registry.GetString(interface_key + "\\TypeLib"),
            "{42D43527-B567-46D6-BE10-216B017B7E07}");
  EXPECT_EQ(registry.GetString(interface_key + "\\TypeLib", "Version"), "1.1");

  // Another version of the library stays when one is removed.
  ASSERT_EQ(RegisterTypeLibKeys(kLibrary, "1.0", "old", "/old.so", "/"), S_OK);
  // Removing 1.1 drops its version key and its interface keys but leaves 1.0 in place.
  EXPECT_EQ(UnRegisterTypeLib(kLibrary, "1.1", {{kInterface, "ISeal"}}), S_OK);
  EXPECT_FALSE(registry.HasKey(library + "\\1.1"));
  EXPECT_TRUE(registry.HasKey(library + "\\1.0"));
  EXPECT_FALSE(registry.HasKey(interface_key));
  // When the last version goes, the library key goes with it.
  EXPECT_EQ(UnRegisterTypeLib(kLibrary, "1.0"), S_OK);
  EXPECT_FALSE(registry.HasKey(library));

  // Removing one of two categories keeps the parent key.
  EXPECT_EQ(UnRegisterClassImplCategories(kAdderClsid, {kSafeForScripting}), S_OK);
  EXPECT_TRUE(registry.HasKey(implemented)) << "one category is still implemented";
  EXPECT_EQ(UnRegisterClassImplCategories(kAdderClsid, {kSafeForInitialising}), S_OK);
  // Removing the last category removes the parent key.
  EXPECT_FALSE(registry.HasKey(implemented));
  EXPECT_EQ(UnRegisterCategory(kSafeForScripting), S_OK);
  EXPECT_FALSE(registry.HasKey(scripting));
  EXPECT_EQ(UnRegisterCategory(kSafeForScripting), S_OK) << "already gone is fine";
  // Every helper above closed each key it opened.
  EXPECT_EQ(registry.OpenHandles(), 0u);
}

} // namespace
} // namespace veq::com
