// Test certificates for the certificate store and the certificate check, made once per test
// program by tests/fixtures/make-certs.sh with the openssl tool, and a test Platform that has
// the facilities those need (files, modules for the crypto library, certificates).
#pragma once

#include "platform/cryptoapi/cert_api.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace veq::test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The folder of the made certificates; made on first use, removed at exit.
class CertFixtures {
public:
  static const std::string& Folder() {
    static const CertFixtures fixtures;
    return fixtures.folder_;
  }
  static std::string Path(const std::string& name) { return Folder() + "/" + name; }
  static std::string Bytes(const std::string& name) { return ReadBytes(Path(name)); }

private:
  static std::string SourceRootFromHere() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/crypto/"));
  }

  CertFixtures() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veqcerts-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
      throw std::runtime_error("cannot create " + pattern);
    folder_ = buffer.data();
    const char* source = std::getenv("VEQ_SOURCE_DIR");
    // Run outside CTest, the source tree is found from this header's own path.
    std::string root = source && *source ? source : SourceRootFromHere();
    std::string script = root + "/tests/fixtures/make-certs.sh";
    std::vector<std::string> args = {"/bin/sh", script, folder_};
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) == 0)
      waitpid(pid, &status, 0);
    if (status != 0)
      throw std::runtime_error("make-certs.sh failed");
  }
  ~CertFixtures() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder_;
};

class CertTestPlatform : public TestPlatform {
public:
  CertTestPlatform() {
    platform::Platform& p = platform();
    if (!p.files)
      p.files = platform::MakeDefaultFileSystem(home() + "/tmp");
    if (!p.modules)
      p.modules = platform::MakeDefaultModules();
    if (!p.certs)
      p.certs = platform::MakeDefaultCertApi();
  }

  // Adds a fixture certificate (name.cer, with name.key when with_key) to a store.
  void AddToStore(const std::string& store_name, const std::string& name, bool with_key) {
    platform::CertApi& certs = *platform().certs;
    HCERTSTORE store = certs.OpenSystemStore(store_name);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(certs.AddCertificate(store, CertFixtures::Bytes(name + ".cer"),
                                     with_key ? CertFixtures::Bytes(name + ".key") : ""));
    certs.CloseStore(store, 0);
  }

  platform::CertContextPtr Context(const std::string& name) {
    return platform().certs->CreateCertificateContext(platform::kCertMessageEncoding,
                                                      CertFixtures::Bytes(name + ".cer"));
  }
};

} // namespace veq::test
