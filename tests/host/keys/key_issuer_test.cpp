// KeyIssuer on a real MWKey device (our device library) and a real SoftHSM2 token, each read
// back the way the seal system reads a key: through the XC_* calls, through PKCS#11.
#include "host/keys/key_issuer.h"
#include "host/keys/pkcs11_issuing.h"
#include "platform/text/text.h"
#include "src/crypto/signing.h"
#include "tests/host/keys/key_readers.h"
#include "tests/support/test_key_pair.h"
#include "tests/support/test_platform.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using keys::KeyKind;
using keys::KeyName;
using namespace platform::pkcs11;

// This translation unit's own copy, in an anonymous namespace, built once and shared by all its
// tests.
const TestKeyPair& Sealer() {
  static const TestKeyPair pair =
      MakeTestKeyPair({{"C", "CN"}, {"O", "诺瓦尔科技"}, {"OU", "电子签章部"}, {"CN", "张三"}});
  return pair;
}

keys::CertificateMaterial Material() {
  // The DER certificate and PKCS#8 DER key are handed to the issuer directly, with no PEM or
  // PKCS#12 parsing.
  return {Sealer().certificate_der, Sealer().private_key_pkcs8_der};
}

keys::SealDataRequest SealData() {
  keys::SealDataRequest request;
  // Users are converted to ANSI before they reach the issuer. The times are the same seconds the
  // command test shows for 2026-01-01 and 2027-01-01. No third seal is included.
  request.users = text::Utf8ToAnsi("张三,李四");
  request.valid_from = 1767196800;
  request.valid_to = 1798732800;
  request.files = {{keys::kFirstSealFile, "first seal bytes"},
                   {keys::kSecondSealFile, "second seal bytes"},
                   {keys::kSignatureFile, "VEQInk ink text"},
                   {keys::kWatermarkFile, "watermark bytes"}};
  return request;
}

// The descriptor the system expects for a key id and SealData(), field by field.
std::string ExpectedDescriptor(const std::string& key_id) {
  std::string text;
  // Every element is spelled as std::string so the braced list deduces one
  // std::initializer_list<std::string>. Mixing in bare literals would make deduction fail.
  for (const std::string& field :
       {text::Utf8ToAnsi("Norvale电子签章系统 - Kelvadorin - 2004"), key_id, std::string("1"),
        text::Utf8ToAnsi("张三,李四"), std::string("1767196800"), std::string("1798732800"),
        std::string("0"), std::string("0")})
    text += field + "\r\n--END--\r\n";
  return text;
}

class KeyIssuerTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so tp_ exists before home_ and softhsm_ use it. They
  // are destroyed in reverse, which restores both variables. The issuer and the readers both run
  // in this process and read these variables from it.
  TestPlatform tp_;
  ScopedEnvironment home_{"VEQ_HOME", tp_.home()};
  ScopedEnvironment softhsm_{"SOFTHSM2_CONF", WriteSoftHsmConfig(tp_.path("softhsm"))};
};

TEST_F(KeyIssuerTest, AnMwkeyIssuedWithSealDataReadsBackThroughTheDeviceCalls) {
  KeyName name;
  std::string key_id;
  {
    // The issuer lives in its own block, so it is destroyed before the readers below connect to
    // the device.
    keys::KeyIssuer issuer;
    // In order: kind, no device number (the first free one, 0, is taken), label, user PIN and
    // officer PIN.
    ASSERT_TRUE(issuer.Init({KeyKind::kMwkey, std::nullopt, "Seal key", "1234", "87654321"}, &name,
                            &key_id))
        << issuer.LastError();
    EXPECT_EQ(name, (KeyName{KeyKind::kMwkey, 0}));
    EXPECT_EQ(key_id.size(), 16u);
    ASSERT_TRUE(issuer.ImportCertificate(name, "1234", Material())) << issuer.LastError();
    ASSERT_TRUE(issuer.PutSealData(name, "1234", SealData())) << issuer.LastError();

    keys::KeyContents contents;
    ASSERT_TRUE(issuer.Show(name, "1234", &contents)) << issuer.LastError();
    EXPECT_EQ(contents.key_id, key_id);
    // Eight descriptor fields and five files: the descriptor plus the four seal files. files[1] is
    // the first seal.
    ASSERT_EQ(contents.descriptor_fields.size(), 8u);
    EXPECT_EQ(contents.descriptor_fields[1], key_id);
    ASSERT_EQ(contents.files.size(), 5u);
    EXPECT_EQ(contents.files[1].index, keys::kFirstSealFile);
    EXPECT_EQ(contents.files[1].size, std::string("first seal bytes").size());

    std::vector<keys::KeySummary> listed;
    std::vector<std::string> notes;
    issuer.List(&listed, &notes);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].name, name);
    EXPECT_EQ(listed[0].key_id, key_id);
    EXPECT_EQ(listed[0].label, "Seal key");
    EXPECT_EQ(listed[0].state, "ready");
    EXPECT_EQ(listed[0].certificates, std::vector<std::string>{"张三"});
  }

  XcReader reader;
  ASSERT_EQ(reader.Open(0, "1234"), XC_OK);
  EXPECT_EQ(reader.KeyId(), key_id);
  auto descriptor = reader.StoredFile(keys::kDescriptorFile);
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(Decrypt(key_id, *descriptor), ExpectedDescriptor(key_id));
  EXPECT_EQ(Decrypt(key_id, reader.StoredFile(keys::kFirstSealFile).value_or("")),
            "first seal bytes");
  EXPECT_EQ(Decrypt(key_id, reader.StoredFile(keys::kSecondSealFile).value_or("")),
            "second seal bytes");
  EXPECT_EQ(Decrypt(key_id, reader.StoredFile(keys::kSignatureFile).value_or("")),
            "VEQInk ink text");
  // No third seal was written, so opening its file fails.
  EXPECT_FALSE(reader.StoredFile(keys::kThirdSealFile));
  // The files are bound to this key: another key id cannot read them.
  EXPECT_EQ(Decrypt("0000000000000000", *descriptor), "<not readable>");
  EXPECT_EQ(reader.Certificate(0, 2), Sealer().certificate_der);
  const std::string digest_info = Sha256DigestInfo("sealed");
  EXPECT_TRUE(
      VerifiesWithCertificate(Sealer().certificate_der, digest_info, reader.Sign(0, digest_info)));

  // Opened without the PIN, the key shows its certificate and no file.
  XcReader listing;
  // An empty PIN skips the PIN step. The certificate is still readable, but no key file can be
  // opened.
  ASSERT_EQ(listing.Open(0, ""), XC_OK);
  EXPECT_EQ(listing.Certificate(0, 2), Sealer().certificate_der);
  EXPECT_FALSE(listing.StoredFile(keys::kDescriptorFile));
}

TEST_F(KeyIssuerTest, NewSealDataReplacesTheWholeSeal) {
  keys::KeyIssuer issuer;
  KeyName name;
  std::string key_id;
  // Device 4 is asked for and given. An mwkey Init accepts an empty officer PIN.
  ASSERT_TRUE(issuer.Init({KeyKind::kMwkey, 4, "Seal key", "1234", ""}, &name, &key_id));
  EXPECT_EQ(name, (KeyName{KeyKind::kMwkey, 4}));
  ASSERT_TRUE(issuer.PutSealData(name, "1234", SealData()));
  keys::SealDataRequest third = SealData();
  third.files = {{keys::kThirdSealFile, "third seal bytes"}};
  // The second call carries only the third seal. Show then lists nothing but the descriptor and
  // that file, so the earlier seal files are gone.
  ASSERT_TRUE(issuer.PutSealData(name, "1234", third));
  keys::KeyContents contents;
  ASSERT_TRUE(issuer.Show(name, "1234", &contents));
  std::vector<int> indexes;
  for (const keys::KeyFileInfo& file : contents.files)
    indexes.push_back(file.index);
  // Nothing of the first seal set is offered any more.
  EXPECT_EQ(indexes, (std::vector<int>{keys::kDescriptorFile, keys::kThirdSealFile}));

  // A key file written by hand, and removed.
  ASSERT_TRUE(issuer.WriteKeyFile(name, "1234", keys::kFingerprintFile, "finger"));
  bool existed = false;
  // DeleteKeyFile succeeds both times and reports through existed whether the file was there. A
  // missing file is not an error at this level.
  ASSERT_TRUE(issuer.DeleteKeyFile(name, "1234", keys::kFingerprintFile, &existed));
  EXPECT_TRUE(existed);
  ASSERT_TRUE(issuer.DeleteKeyFile(name, "1234", keys::kFingerprintFile, &existed));
  EXPECT_FALSE(existed);

  keys::SealDataRequest backwards = SealData();
  // valid_to one second before valid_from is refused.
  backwards.valid_to = backwards.valid_from - 1;
  EXPECT_FALSE(issuer.PutSealData(name, "1234", backwards));
  // A wrong PIN is refused, and the message reports the tries left.
  EXPECT_FALSE(issuer.PutSealData(name, "9999", SealData()));
  EXPECT_NE(issuer.LastError().find("wrong PIN (5 tries left)"), std::string::npos)
      << issuer.LastError();
  // Device 4 is already issued, so Init on it is refused. A 3-byte PIN is below the 4-byte
  // minimum.
  EXPECT_FALSE(issuer.Init({KeyKind::kMwkey, 4, "again", "1234", ""}, &name, &key_id));
  EXPECT_FALSE(issuer.Init({KeyKind::kMwkey, 5, "short pin", "123", ""}, &name, &key_id));
}

TEST_F(KeyIssuerTest, ATokenIssuedWithSealDataReadsBackThroughPkcs11) {
  KeyName name;
  std::string key_id;
  {
    keys::KeyIssuer issuer;
    EXPECT_FALSE(
        issuer.Init({KeyKind::kPkcs11, std::nullopt, "No officer", "123456", ""}, &name, &key_id));
    ASSERT_TRUE(issuer.Init({KeyKind::kPkcs11, std::nullopt, "Token one", "123456", "87654321"},
                            &name, &key_id))
        << issuer.LastError();
    EXPECT_EQ(name.kind, KeyKind::kPkcs11);
    EXPECT_EQ(key_id.size(), 16u);
    // An issued token is never initialised again by accident.
    KeyName again;
    std::string again_id;
    // Re-initialising the slot just issued is refused, with "initialised already" in the error.
    EXPECT_FALSE(issuer.Init({KeyKind::kPkcs11, name.number, "Over", "123456", "87654321"}, &again,
                             &again_id));
    EXPECT_NE(issuer.LastError().find("initialised already"), std::string::npos);

    ASSERT_TRUE(issuer.ImportCertificate(name, "123456", Material())) << issuer.LastError();
    // Importing again replaces the pair instead of adding a second one.
    ASSERT_TRUE(issuer.ImportCertificate(name, "123456", Material())) << issuer.LastError();
    ASSERT_TRUE(issuer.PutSealData(name, "123456", SealData())) << issuer.LastError();
    EXPECT_FALSE(issuer.PutSealData(name, "654321", SealData()));
    EXPECT_NE(issuer.LastError().find("wrong PIN"), std::string::npos) << issuer.LastError();
  }

  Pkcs11Reader reader;
  const auto slots = reader.Slots();
  ASSERT_NE(std::find(slots.begin(), slots.end(), name.number), slots.end());
  const CK_TOKEN_INFO info = reader.TokenInfo(name.number);
  EXPECT_EQ(keys::TokenSerial(info), key_id);
  // The key id is the token serial. The label is padded with spaces to 32 bytes, the fixed PKCS#11
  // label width: "Token one" is 9 bytes plus 23 spaces.
  EXPECT_EQ(keys::TokenLabel(info), "Token one" + std::string(23, ' '));

  // Without a login: the certificate, and no data object.
  ASSERT_EQ(reader.Open(name.number, ""), CKR_OK);
  EXPECT_TRUE(reader.FindData("10").empty());
  auto certs = reader.FindClass(CKO_CERTIFICATE);
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(reader.Attribute(certs[0], CKA_VALUE), Sealer().certificate_der);
  EXPECT_EQ(reader.Attribute(certs[0], CKA_SUBJECT), keys::SubjectDer(Sealer().certificate_der));
  EXPECT_EQ(reader.Attribute(certs[0], CKA_LABEL), "张三");
  const std::string id = reader.Attribute(certs[0], CKA_ID);
  // The certificate's CKA_ID is derived from its public key. The private key carries the same id.
  EXPECT_EQ(id, keys::PublicKeyId(Sealer().certificate_der));

  ASSERT_EQ(reader.Open(name.number, "123456"), CKR_OK);
  auto descriptor = reader.FindData("10");
  ASSERT_EQ(descriptor.size(), 1u);
  // A single byte 1 is CK_TRUE, so the descriptor is a private, persistent token object.
  EXPECT_EQ(reader.Attribute(descriptor[0], CKA_PRIVATE), std::string(1, '\1'));
  EXPECT_EQ(reader.Attribute(descriptor[0], CKA_TOKEN), std::string(1, '\1'));
  EXPECT_EQ(Decrypt(key_id, reader.Attribute(descriptor[0], CKA_VALUE)),
            ExpectedDescriptor(key_id));
  // Label "14" is second seal index 4 plus 10. No object carries label "15".
  auto second_seal = reader.FindData("14");
  ASSERT_EQ(second_seal.size(), 1u);
  EXPECT_EQ(Decrypt(key_id, reader.Attribute(second_seal[0], CKA_VALUE)), "second seal bytes");
  EXPECT_TRUE(reader.FindData("15").empty());

  auto private_keys = reader.FindClass(CKO_PRIVATE_KEY);
  ASSERT_EQ(private_keys.size(), 1u);
  EXPECT_EQ(reader.Attribute(private_keys[0], CKA_ID), id);
  EXPECT_EQ(reader.Attribute(private_keys[0], CKA_SIGN), std::string(1, '\1'));
  EXPECT_EQ(reader.Attribute(private_keys[0], CKA_PRIVATE), std::string(1, '\1'));
  // The key stays inside the token.
  EXPECT_EQ(reader.Attribute(private_keys[0], CKA_PRIVATE_EXPONENT), "<unavailable>");
  const std::string digest_info = Sha256DigestInfo("sealed");
  EXPECT_TRUE(VerifiesWithCertificate(Sealer().certificate_der, digest_info,
                                      reader.SignRsaPkcs(private_keys[0], digest_info)));
}

TEST_F(KeyIssuerTest, ListShowsBothKindsAndWhatIsLocked) {
  keys::KeyIssuer issuer;
  KeyName mwkey, token;
  std::string mwkey_id, token_id;
  ASSERT_TRUE(issuer.Init({KeyKind::kMwkey, std::nullopt, "Blank", "1234", ""}, &mwkey, &mwkey_id));
  ASSERT_TRUE(issuer.Init({KeyKind::kPkcs11, std::nullopt, "Token", "123456", "87654321"}, &token,
                          &token_id));
  // XC_PIN_TRIES wrong PINs lock the device. After that even the right PIN is refused.
  for (int i = 0; i < XC_PIN_TRIES; ++i)
    EXPECT_FALSE(issuer.WriteKeyFile(mwkey, "0000", 7, "x"));
  EXPECT_NE(issuer.LastError().find("locked"), std::string::npos) << issuer.LastError();
  EXPECT_FALSE(issuer.WriteKeyFile(mwkey, "1234", 7, "x"));

  std::vector<keys::KeySummary> listed;
  std::vector<std::string> notes;
  ASSERT_TRUE(issuer.List(&listed, &notes));
  // Each test has its own token folder, so exactly these two keys are listed, device first and
  // then token, with no notes.
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, mwkey);
  EXPECT_EQ(listed[0].state, "locked");
  EXPECT_TRUE(listed[0].certificates.empty());
  EXPECT_EQ(listed[1].name, token);
  EXPECT_EQ(listed[1].key_id, token_id);
  EXPECT_EQ(listed[1].state, "ready");
}

TEST_F(KeyIssuerTest, AMissingModuleIsNamedNotFatal) {
  // Both module paths point at files that do not exist.
  keys::KeyIssuer issuer("/nonexistent/libxcsp_eclib.so", "/nonexistent/libtoken.so");
  std::vector<keys::KeySummary> listed;
  std::vector<std::string> notes;
  // List still succeeds, with one note per module that failed to load. The first note names the
  // device library.
  ASSERT_TRUE(issuer.List(&listed, &notes));
  EXPECT_TRUE(listed.empty());
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("/nonexistent/libxcsp_eclib.so"), std::string::npos);
  KeyName name;
  std::string key_id;
  EXPECT_FALSE(
      issuer.Init({KeyKind::kPkcs11, std::nullopt, "x", "123456", "87654321"}, &name, &key_id));
  // Init then fails, and the error names the token module.
  EXPECT_NE(issuer.LastError().find("/nonexistent/libtoken.so"), std::string::npos);
}

} // namespace
} // namespace veq::test
