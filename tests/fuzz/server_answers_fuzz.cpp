// The seal server's answers as the system receives them: the management client component
// reads each JSON answer (user check, fingerprint data, upload flag, upload, seal data), the
// seal server clients take its texts, and the seal data text is read into seals. The input is
// the body every call gets back with status 200.
#include "platform/com/com_runtime.h"
#include "platform/com/unknown.h"
#include "platform/components/management_client.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/sys/sys.h"
#include "src/crypto/crypto_library.h"
#include "src/sources/server_data.h"
#include "src/sources/server_seal_data.h"
#include "tests/fuzz/fuzz_internet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

#include <fstream>

extern "C" HRESULT DllRegisterServer();

namespace {

struct Server {
  veq::fuzz::AnsweringInternet* internet = nullptr;
  std::string upload_path;
  veq::crypto::CryptoLibrary* crypto = nullptr; // holds the crypto library's module
};

// The components' classes registered, the management client served from this program.
Server& TheServer() {
  static Server* server = [] {
    auto& test_platform = veq::fuzz::SharedPlatform();
    auto* made = new Server();
    made->internet = &veq::fuzz::SharedInternet(test_platform.platform());
    CoInitialize(nullptr); // for the whole run
    DllRegisterServer();
    DWORD cookie = 0;
    auto factory =
        veq::com::MakeObject<veq::com::FunctionClassFactory>(veq::components::CreateManageClient);
    CoRegisterClassObject(veq::components::CLSID_ESealManageClient, factory.Get(),
                          CLSCTX_INPROC_SERVER, 0, &cookie);
    // The seal data answer loads the crypto library for each call and frees it after; held
    // here, its module stays mapped (the search keeps counters inside every loaded module).
    made->crypto = new veq::crypto::CryptoLibrary();
    made->upload_path = test_platform.path("sealed.docx");
    std::ofstream(made->upload_path, std::ios::binary) << "sealed document";
    return made;
  }();
  return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& server = TheServer();
  server.internet->Answer(200, std::string(reinterpret_cast<const char*>(data), size));
  veq::sources::CGetESealServerData client;
  const std::string url = "http://127.0.0.1/";
  client.CheckUserRights(url, "user", "password", "");
  client.CheckUserRights(url, "user", "password", "ID-0001");
  client.GetFingerprintData(url, "user", "password");
  client.GetUploadFlag(url);
  client.UploadFile(url, "user", "password", "1", server.upload_path, "0");
  const std::string seal_data = client.GetSealData(url, "user", "password");
  if (!seal_data.empty())
    veq::sources::ParseServerSealData(seal_data);
  return 0;
}

namespace veq::fuzz {

std::vector<std::string> Seeds() {
  TheServer();
  return {R"({"ident":"ID-0001","fingerprint":"RlAtREFUQQ==","upload":1,"result":"OK"})",
          R"({"time":1173103689,"seals":[{"name":"\u516c\u7ae0","seal_image":"iVBORw0KGgo=",)"
          R"("signature":"","signature_is_ink":false,"watermark":"","certificate":"MAMCAQE=",)"
          R"("sign_data":"c2lnbmVk","extra":"x"},{"name":"ink","signature_is_ink":true,)"
          R"("signature":"SW5r"}]})",
          R"({"upload":0,"ident":""})", "[]", "{}"};
}

} // namespace veq::fuzz
