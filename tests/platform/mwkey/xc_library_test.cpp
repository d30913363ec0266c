// The MWKey device library through its exports, loaded as the system loads it (by its module
// name through the platform), over devices in a test's own VEQ_HOME.
#include "platform/mwkey/mwkey_admin.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>
#include <thread>
#include <vector>

namespace veq::test {
namespace {

// Built on first call and then shared by every test in the process, so each test sees the same
// certificate and key bytes.
const TestKeyPair& Pair() {
  static const TestKeyPair pair = MakeTestKeyPair({{"O", "Norvale"}, {"CN", "Alice"}});
  return pair;
}

// A second, distinct pair, used where a certificate is stored without its key or where a key must
// fail to match the certificate offered with it.
const TestKeyPair& OtherPair() {
  static const TestKeyPair pair = MakeTestKeyPair({{"CN", "Bob"}}, 2);
  return pair;
}

// Views the string's bytes as the unsigned buffer the library takes; the pointer stays valid only
// while s is alive and unchanged.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Reads the whole file as binary; a file that cannot be opened yields an empty string, since the
// stream is never checked.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The library's functions, resolved by name from the loaded module.
struct XcLibrary {
// Each member gets the exact pointer type of the declared library function, so calls through xc_
// are type-checked against the header; all start null until SetUp resolves them.
#define XC_FUNCTION(name) decltype(&::name) name = nullptr
  XC_FUNCTION(XC_GetDevState);
  XC_FUNCTION(XC_ConnectEkey);
  XC_FUNCTION(XC_DisconnectEkey);
  XC_FUNCTION(XC_SetEkeyParam);
  XC_FUNCTION(XC_GetEkeyParam);
  XC_FUNCTION(XC_SetCurContainer);
  XC_FUNCTION(XC_ReadCert);
  XC_FUNCTION(XC_CreateUserFile);
  XC_FUNCTION(XC_ReadUserFile);
  XC_FUNCTION(XC_SignHash);
  XC_FUNCTION(XC_Personalise_CreateDevice);
  XC_FUNCTION(XC_Personalise_DeleteDevice);
  XC_FUNCTION(XC_Personalise_PutCertificate);
  XC_FUNCTION(XC_Personalise_WriteUserFile);
  XC_FUNCTION(XC_Personalise_DeleteUserFile);
  XC_FUNCTION(XC_Personalise_UnlockPin);
#undef XC_FUNCTION
};

// Each test has its own TestPlatform, points VEQ_HOME at its home and loads the library through
// that platform, so the devices a test creates live under that home.
class XcLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The old value is saved before it is overwritten so that TearDown can restore it, or remove
    // the variable if it was unset.
    const char* previous = std::getenv("VEQ_HOME");
    had_home_ = previous != nullptr;
    if (previous)
      previous_home_ = previous;
    // Set before the module is loaded, so the library sees the test home from its first call
    // onwards.
    setenv("VEQ_HOME", tp_.home().c_str(), 1);
    platform::Modules& modules = *tp_.platform().modules;
    // The module is loaded by its module name, as the system loads it; a failed load stops the
    // test with the loader's error text.
    module_ = modules.Load(platform::ModuleFilePath("xcsp_eclib.dll"));
    ASSERT_NE(module_, nullptr) << modules.LastError();
// Stringises the name to look up the export and casts the result to the member's own type; a
// missing export fails SetUp naming it, and gtest then skips the test body.
#define XC_RESOLVE(name)                                                                           \
  xc_.name = reinterpret_cast<decltype(xc_.name)>(modules.Symbol(module_, #name));                 \
  ASSERT_NE(xc_.name, nullptr) << #name
    XC_RESOLVE(XC_GetDevState);
    XC_RESOLVE(XC_ConnectEkey);
    XC_RESOLVE(XC_DisconnectEkey);
    XC_RESOLVE(XC_SetEkeyParam);
    XC_RESOLVE(XC_GetEkeyParam);
    XC_RESOLVE(XC_SetCurContainer);
    XC_RESOLVE(XC_ReadCert);
    XC_RESOLVE(XC_CreateUserFile);
    XC_RESOLVE(XC_ReadUserFile);
    XC_RESOLVE(XC_SignHash);
    XC_RESOLVE(XC_Personalise_CreateDevice);
    XC_RESOLVE(XC_Personalise_DeleteDevice);
    XC_RESOLVE(XC_Personalise_PutCertificate);
    XC_RESOLVE(XC_Personalise_WriteUserFile);
    XC_RESOLVE(XC_Personalise_DeleteUserFile);
    XC_RESOLVE(XC_Personalise_UnlockPin);
#undef XC_RESOLVE
  }

  // Frees the module only if it loaded, then puts VEQ_HOME back exactly as it was, unset included,
  // so later tests see the old environment.
  void TearDown() override {
    if (module_)
      tp_.platform().modules->Free(module_);
    if (had_home_)
      setenv("VEQ_HOME", previous_home_.c_str(), 1);
    else
      unsetenv("VEQ_HOME");
  }

  // Device n is the file <home>/mwkey/device-n.key; tests read, truncate or delete it directly to
  // damage or pull the device.
  std::string DeviceFile(int device) const {
    return tp_.home() + "/mwkey/device-" + std::to_string(device) + ".key";
  }

  // device -1 lets the library pick the number, and the tests expect the lowest free one. The
  // argument after so_pin is 0 here; the capacity test passes 100 in that place and is held to 100
  // bytes.
  int Create(int device = -1, const char* pin = "1234", const char* so_pin = "87654321",
             const char* key_id = "KEYID-0001") {
    // -99 marks a value the call never wrote.
    int created = -99;
    EXPECT_EQ(xc_.XC_Personalise_CreateDevice(device, "Seal key", key_id, pin, so_pin, 0, &created),
              XC_OK);
    return created;
  }

  // With a PIN, presents it through parameter 10 right after connecting; without one, the
  // connection can list certificates but is refused file access and signing.
  XC_HANDLE Connect(int device, const std::string& pin = {}) {
    XC_HANDLE key = 0;
    EXPECT_EQ(xc_.XC_ConnectEkey(device, &key), XC_OK);
    if (!pin.empty()) {
      EXPECT_EQ(xc_.XC_SetEkeyParam(key, 10, Bytes(pin), static_cast<int>(pin.size()), 0), XC_OK);
    }
    return key;
  }

  // Returns the raw code so tests can expect XC_ERR_WRONG_PIN or XC_ERR_LOCKED; the PIN goes by
  // its length, with no terminator.
  int PresentPin(XC_HANDLE key, const std::string& pin) {
    return xc_.XC_SetEkeyParam(key, 10, Bytes(pin), static_cast<int>(pin.size()), 0);
  }

  // Reads a four-byte parameter and assembles it little-endian: bytes 00 00 04 00 give 0x00040000,
  // which is 262144.
  std::uint32_t Word(XC_HANDLE key, int id) {
    unsigned char buffer[200] = {};
    int length = 200;
    EXPECT_EQ(xc_.XC_GetEkeyParam(key, id, buffer, &length, 0), XC_OK) << "parameter " << id;
    EXPECT_EQ(length, 4);
    // The top byte is widened to uint32 before the shift by 24, because shifting the int-promoted
    // byte into the sign bit would overflow int.
    return buffer[0] | buffer[1] << 8 | buffer[2] << 16 |
           static_cast<std::uint32_t>(buffer[3]) << 24;
  }

  // Takes the text up to the first NUL; the zero-filled buffer supplies the terminator when the
  // library writes fewer bytes than that.
  std::string Text(XC_HANDLE key, int id) {
    unsigned char buffer[200] = {};
    int length = 200;
    EXPECT_EQ(xc_.XC_GetEkeyParam(key, id, buffer, &length, 0), XC_OK) << "parameter " << id;
    return std::string(reinterpret_cast<char*>(buffer));
  }

  // index -1 lets the library choose the container, and the first call lands in container 0. With
  // with_key false the certificate is stored alone, and that container then cannot sign.
  void PutCert(XC_HANDLE key, const TestKeyPair& pair, int index = -1, int spec = 2,
               bool with_key = true) {
    int used = -1;
    ASSERT_EQ(xc_.XC_Personalise_PutCertificate(
                  key, index, spec, Bytes(pair.certificate_der),
                  static_cast<int>(pair.certificate_der.size()),
                  with_key ? Bytes(pair.private_key_pkcs8_der) : nullptr,
                  with_key ? static_cast<int>(pair.private_key_pkcs8_der.size()) : 0, &used),
              XC_OK);
  }

  // Returns the library's code unchecked so tests can expect XC_ERR_FULL, XC_ERR_PIN_REQUIRED or
  // XC_ERR_NO_DEVICE.
  int WriteFile(XC_HANDLE key, int number, const std::string& data) {
    return xc_.XC_Personalise_WriteUserFile(key, number, Bytes(data),
                                            static_cast<int>(data.size()));
  }

  // The content of a user file the way the system reads it: open, size, read. Error code else.
  int ReadFile(XC_HANDLE key, int number, std::string* out) {
    XC_HANDLE file = 0;
    // Any nonzero code returns at once, so *out is left untouched on every failure.
    if (int r = xc_.XC_CreateUserFile(key, number, 0, 10, &file))
      return r;
    int size = -1;
    // A null buffer asks only for the size, which is written into size.
    if (int r = xc_.XC_ReadUserFile(file, nullptr, &size))
      return r;
    // Sized from the first call; the second call reports the length it wrote, and the string is
    // trimmed to that. An empty file gives size 0 and an empty string.
    std::string data(static_cast<std::size_t>(size), '\0');
    if (int r = xc_.XC_ReadUserFile(file, reinterpret_cast<unsigned char*>(data.data()), &size))
      return r;
    data.resize(static_cast<std::size_t>(size));
    *out = data;
    return XC_OK;
  }

  // The code goes to *result and the returned bytes are empty on any failure, whether choosing the
  // container or reading from it.
  std::string ReadCert(XC_HANDLE key, int index, int spec, int* result) {
    XC_HANDLE container = 0;
    *result = xc_.XC_SetCurContainer(key, index, &container);
    if (*result)
      return {};
    std::string data(10240, '\0');
    int length = 10240;
    *result =
        xc_.XC_ReadCert(container, reinterpret_cast<unsigned char*>(data.data()), &length, spec);
    // Cutting to zero on failure means a byte comparison never sees the leftover zero padding.
    data.resize(*result ? 0 : static_cast<std::size_t>(length));
    return data;
  }

  int Sign(XC_HANDLE key, int index, const std::string& digest_info, std::string* signature) {
    XC_HANDLE container = 0;
    if (int r = xc_.XC_SetCurContainer(key, index, &container))
      return r;
    signature->assign(1024, '\0');
    int length = 1024;
    int r = xc_.XC_SignHash(container, 2, Bytes(digest_info), static_cast<int>(digest_info.size()),
                            reinterpret_cast<unsigned char*>(signature->data()), &length);
    // The signature is trimmed to the reported length, or emptied on failure, so verification gets
    // exactly the bytes that were signed.
    signature->resize(r ? 0 : static_cast<std::size_t>(length));
    return r;
  }

  // tp_ owns the home and the platform whose modules object loaded module_; TearDown frees the
  // module through that same object.
  TestPlatform tp_;
  HMODULE module_ = nullptr;
  XcLibrary xc_;
  bool had_home_ = false;
  std::string previous_home_;
};

// GetDevState overwrites the garbage with an empty list in a fresh home, then lists "0" once one
// device exists.
TEST_F(XcLibraryTest, ANewDeviceIsPluggedBlankAndNamedByItsParameters) {
  char devices[20] = "garbage";
  ASSERT_EQ(xc_.XC_GetDevState(devices, 20), XC_OK);
  EXPECT_STREQ(devices, "");
  EXPECT_EQ(Create(), 0);
  ASSERT_EQ(xc_.XC_GetDevState(devices, 20), XC_OK);
  EXPECT_STREQ(devices, "0");

  // Connecting needs no PIN; parameters 1 and 3 echo the name and key id given at creation.
  XC_HANDLE key = Connect(0);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(Text(key, 1), "Seal key");
  EXPECT_EQ(Text(key, 3), "KEYID-0001");
  // With 0 passed after so_pin at creation, parameter 2 reads 256 * 1024 = 262144.
  EXPECT_EQ(Word(key, 2), 256u * 1024u);
  // A new device reports BLANK; OPEN joins it only once the PIN is accepted.
  EXPECT_EQ(Word(key, 6), static_cast<std::uint32_t>(XC_STATE_BLANK | XC_STATE_MWEKEY));
  EXPECT_EQ(Word(key, 7), 0u);
  EXPECT_EQ(Word(key, XC_PARAM_PIN_RETRIES), static_cast<std::uint32_t>(XC_PIN_TRIES));
  unsigned char zero = 0;
  // A one-byte zero written to parameter 13 is accepted before any PIN is given.
  EXPECT_EQ(xc_.XC_SetEkeyParam(key, 13, &zero, 1, 0), XC_OK);
  EXPECT_EQ(PresentPin(key, "1234"), XC_OK);
  EXPECT_EQ(Word(key, 6),
            static_cast<std::uint32_t>(XC_STATE_BLANK | XC_STATE_OPEN | XC_STATE_MWEKEY));
  EXPECT_EQ(xc_.XC_DisconnectEkey(key), XC_OK);
  // A second disconnect of the same handle is refused, so a closed handle is never valid again.
  EXPECT_EQ(xc_.XC_DisconnectEkey(key), XC_ERR_HANDLE);

  // A random key id has the length of a token serial number.
  const int second = Create(-1, "1234", nullptr, nullptr);
  XC_HANDLE other = Connect(second);
  EXPECT_EQ(Text(other, 3).size(), 16u);
  EXPECT_NE(Text(other, 3), "KEYID-0001");
  xc_.XC_DisconnectEkey(other);
}

// Four characters is accepted elsewhere, while empty, three and seventeen characters are all
// refused; reusing a taken device number gives XC_ERR_EXISTS.
TEST_F(XcLibraryTest, RefusesBadPinsAndArgumentsAtCreation) {
  int created = -1;
  for (const char* pin : {"", "123", "12345678901234567"})
    EXPECT_EQ(xc_.XC_Personalise_CreateDevice(0, "x", nullptr, pin, nullptr, 0, &created),
              XC_ERR_ARGUMENT)
        << pin;
  EXPECT_EQ(Create(3), 3);
  EXPECT_EQ(xc_.XC_Personalise_CreateDevice(3, "x", nullptr, "1234", nullptr, 0, &created),
            XC_ERR_EXISTS);
}

TEST_F(XcLibraryTest, TheDeviceFileHoldsNeitherThePinNorThePrivateKey) {
  Create(0, "Secret-PIN-42", "Officer-PIN-77");
  XC_HANDLE key = Connect(0, "Secret-PIN-42");
  PutCert(key, Pair());
  xc_.XC_DisconnectEkey(key);

  // Every token of the file, raw and decoded from Base64.
  const std::string file = ReadAll(DeviceFile(0));
  // The raw file is itself a piece, so text stored in the clear is caught as well as Base64 text.
  std::vector<std::string> pieces = {file};
  std::istringstream words(file);
  for (std::string word; words >> word;) {
    std::string decoded(word.size(), '\0');
    // EVP_DecodeBlock returns -1 for words that are not Base64, and those are skipped. Its count
    // includes any zero padding bytes, so a piece may carry up to two trailing zeros.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()), Bytes(word),
                            static_cast<int>(word.size()));
    if (n > 0)
      pieces.push_back(decoded.substr(0, static_cast<std::size_t>(n)));
  }
  // 32 bytes from the end of the key (its secret primes' coefficient; the start holds the
  // public modulus, which the certificate shows anyway).
  const std::string& pkcs8 = Pair().private_key_pkcs8_der;
  // For a DER key of N bytes this takes bytes N-40 through N-9.
  const std::string key_part = pkcs8.substr(pkcs8.size() - 40, 32);
  bool certificate_found = false;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(piece.find("Secret-PIN-42"), std::string::npos);
    EXPECT_EQ(piece.find("Officer-PIN-77"), std::string::npos);
    EXPECT_EQ(piece.find(key_part), std::string::npos);
    certificate_found = certificate_found || piece == Pair().certificate_der;
  }
  // The certificate is public and stays readable; the check above did look inside.
  EXPECT_TRUE(certificate_found);
}

TEST_F(XcLibraryTest, WrongPinsCountDownAndLockTheKeyUntilTheOfficerUnlocksIt) {
  Create(0, "1234", "87654321");
  XC_HANDLE key = Connect(0, "1234");
  PutCert(key, Pair());
  xc_.XC_DisconnectEkey(key);

  key = Connect(0);
  // Starting from XC_PIN_TRIES, each wrong PIN lowers the retry count by one; the loop stops at 1,
  // so the key is never locked here.
  for (int left = XC_PIN_TRIES - 1; left >= 1; --left) {
    EXPECT_EQ(PresentPin(key, "9999"), XC_ERR_WRONG_PIN);
    EXPECT_EQ(Word(key, XC_PARAM_PIN_RETRIES), static_cast<std::uint32_t>(left));
  }
  // The right PIN fills the counter again.
  EXPECT_EQ(PresentPin(key, "1234"), XC_OK);
  EXPECT_EQ(Word(key, XC_PARAM_PIN_RETRIES), static_cast<std::uint32_t>(XC_PIN_TRIES));
  xc_.XC_DisconnectEkey(key);

  // The counter lives in the device, not in the connection.
  for (int i = 0; i < XC_PIN_TRIES; ++i) {
    key = Connect(0);
    EXPECT_EQ(PresentPin(key, "0000"), XC_ERR_WRONG_PIN);
    xc_.XC_DisconnectEkey(key);
  }
  key = Connect(0);
  EXPECT_EQ(Word(key, XC_PARAM_PIN_RETRIES), 0u);
  // Once locked, even the right PIN is refused with XC_ERR_LOCKED, not WRONG_PIN, and files still
  // need a PIN.
  EXPECT_EQ(PresentPin(key, "1234"), XC_ERR_LOCKED);
  EXPECT_EQ(PresentPin(key, "0000"), XC_ERR_LOCKED);
  std::string data;
  EXPECT_EQ(ReadFile(key, 10, &data), XC_ERR_PIN_REQUIRED);
  xc_.XC_DisconnectEkey(key);

  // Unlocking takes the device number and the officer PIN set at creation, not a connection; it
  // installs 5678 as the user PIN, so 1234 is wrong afterwards.
  EXPECT_EQ(xc_.XC_Personalise_UnlockPin(0, "wrong-officer", "5678"), XC_ERR_WRONG_PIN);
  EXPECT_EQ(xc_.XC_Personalise_UnlockPin(0, "87654321", "5678"), XC_OK);
  key = Connect(0);
  EXPECT_EQ(PresentPin(key, "1234"), XC_ERR_WRONG_PIN);
  EXPECT_EQ(PresentPin(key, "5678"), XC_OK);
  // The private key survived the new PIN.
  std::string signature;
  EXPECT_EQ(Sign(key, 0, Sha256DigestInfo("abc"), &signature), XC_OK);
  EXPECT_TRUE(VerifiesWithCertificate(Pair().certificate_der, Sha256DigestInfo("abc"), signature));
  xc_.XC_DisconnectEkey(key);
}

TEST_F(XcLibraryTest, AKeyWithoutItsPinListsCertificatesAndNothingMore) {
  Create();
  XC_HANDLE key = Connect(0, "1234");
  PutCert(key, Pair());
  ASSERT_EQ(WriteFile(key, 10, "descriptor"), XC_OK);
  xc_.XC_DisconnectEkey(key);

  key = Connect(0); // the pseudo-password path: parameter 10 is never set
  // One certificate in container 0 makes parameter 7 read 1, even without the PIN.
  EXPECT_EQ(Word(key, 7), 1u);
  int result = -1;
  EXPECT_EQ(ReadCert(key, 0, 2, &result), Pair().certificate_der);
  EXPECT_EQ(result, XC_OK);
  XC_HANDLE file = 0;
  // A refused open leaves the output handle at 0.
  EXPECT_EQ(xc_.XC_CreateUserFile(key, 10, 0, 10, &file), XC_ERR_PIN_REQUIRED);
  EXPECT_EQ(file, 0u);
  std::string signature;
  EXPECT_EQ(Sign(key, 0, Sha256DigestInfo("abc"), &signature), XC_ERR_PIN_REQUIRED);
  EXPECT_EQ(WriteFile(key, 11, "x"), XC_ERR_PIN_REQUIRED);
  EXPECT_EQ(xc_.XC_Personalise_DeleteUserFile(key, 10), XC_ERR_PIN_REQUIRED);
  xc_.XC_DisconnectEkey(key);
}

TEST_F(XcLibraryTest, CertificatesSitInContainersUnderTheirKeySpec) {
  Create();
  XC_HANDLE key = Connect(0, "1234");
  PutCert(key, Pair());                                // container 0, spec 2
  PutCert(key, OtherPair(), 2, 1, /*with_key=*/false); // container 2, spec 1
  // With containers 0 and 2 filled, parameter 7 reads 3, and BLANK has left the state once a
  // certificate is stored.
  EXPECT_EQ(Word(key, 7), 3u);
  EXPECT_EQ(Word(key, 6), static_cast<std::uint32_t>(XC_STATE_OPEN | XC_STATE_MWEKEY));

  int result = -1;
  EXPECT_EQ(ReadCert(key, 0, 2, &result), Pair().certificate_der);
  // Container 0 holds no certificate under spec 1.
  ReadCert(key, 0, 1, &result);
  EXPECT_EQ(result, XC_ERR_NOT_FOUND);
  ReadCert(key, 1, 2, &result);
  EXPECT_EQ(result, XC_ERR_NOT_FOUND); // an empty container cannot be chosen
  EXPECT_EQ(ReadCert(key, 2, 1, &result), OtherPair().certificate_der);

  // The in/out length: a null buffer asks the size, a short one fails and names it.
  XC_HANDLE container = 0;
  ASSERT_EQ(xc_.XC_SetCurContainer(key, 0, &container), XC_OK);
  int length = 0;
  // A null buffer returns OK and the needed size; a 10-byte buffer gives XC_ERR_BUFFER and writes
  // back the same needed size.
  EXPECT_EQ(xc_.XC_ReadCert(container, nullptr, &length, 2), XC_OK);
  EXPECT_EQ(length, static_cast<int>(Pair().certificate_der.size()));
  unsigned char small[10];
  length = 10;
  EXPECT_EQ(xc_.XC_ReadCert(container, small, &length, 2), XC_ERR_BUFFER);
  EXPECT_EQ(length, static_cast<int>(Pair().certificate_der.size()));

  // Signing needs a private key in the container, and it must be the certificate's.
  std::string signature;
  EXPECT_EQ(Sign(key, 0, Sha256DigestInfo("abc"), &signature), XC_OK);
  EXPECT_TRUE(VerifiesWithCertificate(Pair().certificate_der, Sha256DigestInfo("abc"), signature));
  // Container 2 holds OtherPair's certificate without a key, so it cannot sign.
  EXPECT_EQ(Sign(key, 2, Sha256DigestInfo("abc"), &signature), XC_ERR_NOT_FOUND);
  // Pair's certificate with OtherPair's key is refused as a mismatch; a null pointer in place of
  // the used-container output is accepted.
  EXPECT_EQ(xc_.XC_Personalise_PutCertificate(
                key, 3, 2, Bytes(Pair().certificate_der),
                static_cast<int>(Pair().certificate_der.size()),
                Bytes(OtherPair().private_key_pkcs8_der),
                static_cast<int>(OtherPair().private_key_pkcs8_der.size()), nullptr),
            XC_ERR_CRYPTO);
  const std::string junk = "not a certificate";
  EXPECT_EQ(xc_.XC_Personalise_PutCertificate(key, 3, 2, Bytes(junk), static_cast<int>(junk.size()),
                                              nullptr, 0, nullptr),
            XC_ERR_CRYPTO);
  // Both refused puts leave parameter 7 at 3, so a failed put does not fill container 3.
  EXPECT_EQ(Word(key, 7), 3u);
  xc_.XC_DisconnectEkey(key);
}

TEST_F(XcLibraryTest, UserFilesAreWrittenReadAndRemovedAfterThePin) {
  Create();
  XC_HANDLE key = Connect(0, "1234");
  EXPECT_EQ(WriteFile(key, 10, "first"), XC_OK);
  // Rewriting file 10 replaces its content; bytes with a leading NUL and an empty file both come
  // back unchanged.
  EXPECT_EQ(WriteFile(key, 10, "second"), XC_OK);
  EXPECT_EQ(WriteFile(key, 14, std::string("\0\x01\x02", 3)), XC_OK);
  EXPECT_EQ(WriteFile(key, 15, ""), XC_OK);
  std::string data;
  EXPECT_EQ(ReadFile(key, 10, &data), XC_OK);
  EXPECT_EQ(data, "second");
  EXPECT_EQ(ReadFile(key, 14, &data), XC_OK);
  EXPECT_EQ(data, std::string("\0\x01\x02", 3));
  EXPECT_EQ(ReadFile(key, 15, &data), XC_OK);
  EXPECT_EQ(data, "");
  EXPECT_EQ(ReadFile(key, 11, &data), XC_ERR_NOT_FOUND);

  XC_HANDLE file = 0;
  ASSERT_EQ(xc_.XC_CreateUserFile(key, 10, 0, 10, &file), XC_OK);
  unsigned char small[3];
  int length = 3;
  EXPECT_EQ(xc_.XC_ReadUserFile(file, small, &length), XC_ERR_BUFFER);
  // The failing read reports the length it needs: 6, for "second".
  EXPECT_EQ(length, 6);

  EXPECT_EQ(xc_.XC_Personalise_DeleteUserFile(key, 10), XC_OK);
  // A second delete of the same file reports XC_ERR_NOT_FOUND.
  EXPECT_EQ(xc_.XC_Personalise_DeleteUserFile(key, 10), XC_ERR_NOT_FOUND);
  // An open file handle sees the removal.
  length = 0;
  EXPECT_EQ(xc_.XC_ReadUserFile(file, nullptr, &length), XC_ERR_NOT_FOUND);
  xc_.XC_DisconnectEkey(key);
  // A handle of a closed connection is no handle.
  EXPECT_EQ(xc_.XC_ReadUserFile(file, nullptr, &length), XC_ERR_HANDLE);
}

TEST_F(XcLibraryTest, TheCapacityBoundsWhatTheKeyHolds) {
  int created = -1;
  ASSERT_EQ(xc_.XC_Personalise_CreateDevice(0, "small", nullptr, "1234", nullptr, 100, &created),
            XC_OK);
  XC_HANDLE key = Connect(0, "1234");
  // Capacity 100: 60 bytes fit, 60 + 41 = 101 is refused, and 60 + 40 = 100 fills it exactly; the
  // used-bytes parameter then reads 100.
  EXPECT_EQ(WriteFile(key, 10, std::string(60, 'a')), XC_OK);
  EXPECT_EQ(WriteFile(key, 11, std::string(41, 'b')), XC_ERR_FULL);
  EXPECT_EQ(WriteFile(key, 11, std::string(40, 'b')), XC_OK);
  EXPECT_EQ(Word(key, XC_PARAM_USED_BYTES), 100u);
  std::string data;
  // File 11 reads back the later 40 bytes, so the refused write left nothing behind.
  EXPECT_EQ(ReadFile(key, 11, &data), XC_OK);
  EXPECT_EQ(data, std::string(40, 'b'));
  xc_.XC_DisconnectEkey(key);
}

TEST_F(XcLibraryTest, SeveralDevicesArePluggedAndPulledByTheirFiles) {
  // -1 takes the lowest free number, 0 and then 1; 12 is taken as given, which leaves a gap.
  EXPECT_EQ(Create(-1, "1234", nullptr, "ID-A"), 0);
  EXPECT_EQ(Create(-1, "1234", nullptr, "ID-B"), 1);
  EXPECT_EQ(Create(12, "1234", nullptr, "ID-C"), 12);
  char devices[20] = {};
  ASSERT_EQ(xc_.XC_GetDevState(devices, 20), XC_OK);
  EXPECT_STREQ(devices, "0,1,12");
  // Only whole numbers that fit are named.
  char small[5] = {};
  // "0,1,12" and its terminator do not fit in 5 bytes; "0,1" with its terminator does, and the
  // part number "1" of 12 is never written.
  ASSERT_EQ(xc_.XC_GetDevState(small, 5), XC_OK);
  EXPECT_STREQ(small, "0,1");

  XC_HANDLE b = Connect(1, "1234");
  EXPECT_EQ(Text(b, 3), "ID-B");
  // c connects without a PIN, yet parameter 3 still reads.
  XC_HANDLE c = Connect(12);
  EXPECT_EQ(Text(c, 3), "ID-C");
  XC_HANDLE none = 0;
  EXPECT_EQ(xc_.XC_ConnectEkey(5, &none), XC_ERR_NO_DEVICE);
  // Looking for a key that is not there leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(tp_.home() + "/mwkey/device-5.lock"));

  // Pulling a key: its connection fails from then on; the others go on.
  std::filesystem::remove(DeviceFile(1));
  unsigned char buffer[200];
  int length = 200;
  // Removing the file acts as unplugging: the open handle b now fails with XC_ERR_NO_DEVICE on
  // reads and writes, while c goes on working.
  EXPECT_EQ(xc_.XC_GetEkeyParam(b, 3, buffer, &length, 0), XC_ERR_NO_DEVICE);
  EXPECT_EQ(WriteFile(b, 10, "x"), XC_ERR_NO_DEVICE);
  EXPECT_EQ(Text(c, 3), "ID-C");
  ASSERT_EQ(xc_.XC_GetDevState(devices, 20), XC_OK);
  EXPECT_STREQ(devices, "0,12");
  // The freed number is the next one taken.
  EXPECT_EQ(Create(-1, "1234", nullptr, "ID-D"), 1);
  // Disconnecting a pulled device is still called; its result is not checked.
  xc_.XC_DisconnectEkey(b);
  xc_.XC_DisconnectEkey(c);

  // Deleting goes by device number, with null as its second argument here, and removes the device
  // file.
  EXPECT_EQ(xc_.XC_Personalise_DeleteDevice(12, nullptr), XC_OK);
  EXPECT_FALSE(std::filesystem::exists(DeviceFile(12)));
}

TEST_F(XcLibraryTest, ChangesAreWholeAndSerialised) {
  Create();
  // Writers on separate connections at once: every write lands (no lost update).
  std::vector<std::thread> writers;
  // Thread t writes files 100 + 10t + i, so thread 2 writes 120 to 124; none overlap, and all
  // twenty must read back afterwards.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      XC_HANDLE key = Connect(0, "1234");
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(WriteFile(key, 100 + t * 10 + i, "data"), XC_OK);
      xc_.XC_DisconnectEkey(key);
    });
  for (std::thread& t : writers)
    t.join();
  XC_HANDLE key = Connect(0, "1234");
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 5; ++i) {
      std::string data;
      EXPECT_EQ(ReadFile(key, 100 + t * 10 + i, &data), XC_OK) << t << " " << i;
    }
  xc_.XC_DisconnectEkey(key);
  // No new file is left beside the device.
  for (const auto& entry : std::filesystem::directory_iterator(tp_.home() + "/mwkey")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "device-0.key" || name == "device-0.lock") << name;
  }

  // A device cut short (a torn copy) is refused, not read in part.
  const std::string whole = ReadAll(DeviceFile(0));
  // Half of the file is written back over it to mimic an interrupted copy.
  std::ofstream(DeviceFile(0), std::ios::binary) << whole.substr(0, whole.size() / 2);
  XC_HANDLE damaged = 0;
  EXPECT_EQ(xc_.XC_ConnectEkey(0, &damaged), XC_ERR_DAMAGED);
}

// The PIN check's cost comes from the device file: a file asking for billions of rounds (each
// check would take the best part of an hour) is damaged, not obeyed.
TEST_F(XcLibraryTest, ADeviceAskingForEndlessPinRoundsIsDamaged) {
  Create();
  const std::string whole = ReadAll(DeviceFile(0));
  // Relies on the device file holding a line "pin 100000 "; with its leading newline that span is
  // exactly the 12 characters replaced below.
  const std::size_t pin = whole.find("\npin 100000 ");
  ASSERT_NE(pin, std::string::npos);
  std::string endless = whole;
  // 2147483647 is the largest 32-bit int, far more rounds than the library accepts.
  endless.replace(pin, 12, "\npin 2147483647 ");
  std::ofstream(DeviceFile(0), std::ios::binary) << endless;
  XC_HANDLE key = 0;
  EXPECT_EQ(xc_.XC_ConnectEkey(0, &key), XC_ERR_DAMAGED);
  // Ten times the rounds the library writes is still read.
  std::string slower = whole;
  // Ten times the written count still connects, so the refusal lies above 1000000 rounds.
  slower.replace(pin, 12, "\npin 1000000 ");
  std::ofstream(DeviceFile(0), std::ios::binary) << slower;
  EXPECT_EQ(xc_.XC_ConnectEkey(0, &key), XC_OK);
  xc_.XC_DisconnectEkey(key);
}

} // namespace
} // namespace veq::test
