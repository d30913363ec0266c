// Named stores of the current user: order, replacement, removal, keys kept private, names
// that must not leave the stores folder, and the facts a context carries.
#include "platform/cryptoapi/cert_api.h"
#include "tests/platform/cryptoapi/test_certificates.h"
#include "tests/support/test_platform.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace veq::platform {
namespace {

// Fixture for the store tests. api() reaches the certificate facility through Current(), so it
// depends on platform_ having put one in place, and platform_ is declared before the certificates.
// Alice and Carol both use key 0 and differ only in serial, while Bob uses key 1, so a test can
// tell whether a key belongs to a certificate.
class CertStoreTest : public ::testing::Test {
protected:
  CertApi& api() { return *Current().certs; }

  // Returns the subjects in the order the store enumerates them. The store is closed with the
  // check flag before returning, so each call sees only what is already stored.
  std::vector<std::string> SubjectsIn(const std::string& name) {
    HCERTSTORE store = api().OpenSystemStore(name);
    EXPECT_NE(store, nullptr);
    std::vector<std::string> subjects;
    for (const CertContextPtr& c : api().EnumCertificates(store))
      subjects.push_back(c->subject);
    api().CloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG);
    return subjects;
  }

  test::CertTestPlatform platform_;
  test::TestCertificate alice_ = test::MakeTestCertificate("Alice", 0, 1);
  test::TestCertificate bob_ = test::MakeTestCertificate("Bob", 1, 2);
  test::TestCertificate carol_ = test::MakeTestCertificate("Carol", 0, 3);
};

// A handle closes only once: the second close returns false. Enumerating the closed handle
// afterwards is still expected to give an empty list.
TEST_F(CertStoreTest, NewStoreOpensEmpty) {
  HCERTSTORE store = api().OpenSystemStore("MY");
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(api().EnumCertificates(store).empty());
  EXPECT_TRUE(api().CloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
  EXPECT_FALSE(api().CloseStore(store, 0)) << "a handle closes once";
  EXPECT_TRUE(api().EnumCertificates(store).empty());
}

// Adding Alice a second time keeps her in position 0 and she gains a private key. Deleting Bob
// then leaves Alice and Carol in their first order. A second delete of the same context returns
// false.
TEST_F(CertStoreTest, KeepsInsertionOrderAcrossReplaceAndDelete) {
  HCERTSTORE store = api().OpenSystemStore("MY");
  ASSERT_TRUE(api().AddCertificate(store, alice_.der, ""));
  ASSERT_TRUE(api().AddCertificate(store, bob_.der, bob_.key_pem));
  ASSERT_TRUE(api().AddCertificate(store, carol_.der, ""));
  // Adding Alice again with her key replaces her in place.
  ASSERT_TRUE(api().AddCertificate(store, alice_.der, alice_.key_pem));

  std::vector<CertContextPtr> all = api().EnumCertificates(store);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->der, alice_.der);
  EXPECT_TRUE(all[0]->has_private_key);
  EXPECT_EQ(all[1]->der, bob_.der);
  EXPECT_TRUE(all[1]->has_private_key);
  EXPECT_EQ(all[2]->der, carol_.der);
  EXPECT_FALSE(all[2]->has_private_key);

  EXPECT_TRUE(api().DeleteCertificate(store, *all[1]));
  EXPECT_FALSE(api().DeleteCertificate(store, *all[1])) << "already gone";
  api().CloseStore(store, 0);

  // Another instance reads the same folder: the store outlives the process's objects.
  std::unique_ptr<CertApi> other = MakeDefaultCertApi();
  // "my" in lower case opens the store that was filled as "MY", so store names are matched without
  // regard to case. "Root" and "ROOT" in the next test rely on the same rule.
  HCERTSTORE again = other->OpenSystemStore("my");
  std::vector<CertContextPtr> left = other->EnumCertificates(again);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]->der, alice_.der);
  EXPECT_EQ(left[1]->der, carol_.der);
  other->CloseStore(again, 0);
}

TEST_F(CertStoreTest, StoresAreSeparate) {
  HCERTSTORE my = api().OpenSystemStore("MY");
  ASSERT_TRUE(api().AddCertificate(my, alice_.der, ""));
  api().CloseStore(my, 0);
  HCERTSTORE other = api().OpenSystemStore("Root");
  ASSERT_TRUE(api().AddCertificate(other, bob_.der, ""));
  api().CloseStore(other, 0);
  EXPECT_EQ(SubjectsIn("MY").size(), 1u);
  EXPECT_EQ(SubjectsIn("ROOT").size(), 1u);
  EXPECT_NE(SubjectsIn("MY"), SubjectsIn("ROOT"));
}

// Each name is refused: it is empty, is a dot name, or contains a separator. Stores live under
// certstores/<name>, so "../MY" would resolve to the MY folder in the home. Checking that this
// folder does not exist shows the refused name created nothing there.
TEST_F(CertStoreTest, RefusesNamesThatAreNotStoreNames) {
  for (const char* name : {"", ".", "..", "../MY", "a/b", "a\\b"})
    EXPECT_EQ(api().OpenSystemStore(name), nullptr) << name;
  EXPECT_FALSE(std::filesystem::exists(platform_.path("MY")));
}

TEST_F(CertStoreTest, RefusesWhatDoesNotFit) {
  HCERTSTORE store = api().OpenSystemStore("MY");
  EXPECT_FALSE(api().AddCertificate(store, "not a certificate", ""));
  // Alice's certificate uses key 0 and Bob's key is key 1, so this pair does not match and is
  // refused.
  EXPECT_FALSE(api().AddCertificate(store, alice_.der, bob_.key_pem)) << "key of another";
  EXPECT_FALSE(api().AddCertificate(store, alice_.der, "not a key"));
  EXPECT_TRUE(api().EnumCertificates(store).empty());
  api().CloseStore(store, 0);
}

// A stored private key lies in its own ".key" file next to the store. Masking with 0777 drops the
// file-type bits. The result must be exactly 0600, meaning the owner may read and write and no one
// else has any access. Exactly one such file must exist.
TEST_F(CertStoreTest, KeyFileIsPrivateToTheUser) {
  HCERTSTORE store = api().OpenSystemStore("MY");
  ASSERT_TRUE(api().AddCertificate(store, alice_.der, alice_.key_pem));
  api().CloseStore(store, 0);
  int keys = 0;
  for (const auto& entry : std::filesystem::directory_iterator(platform_.path("certstores/MY"))) {
    if (entry.path().extension() != ".key")
      continue;
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ++keys;
  }
  EXPECT_EQ(keys, 1);
}

TEST_F(CertStoreTest, ContextCarriesCertificateFacts) {
  test::TestCertificate dated =
      test::MakeTestCertificate({{"CN", "Dated"}}, 1100000000, 1200000000);
  CertContextPtr context = api().CreateCertificateContext(kCertMessageEncoding, dated.der);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->encoding, kCertMessageEncoding);
  EXPECT_EQ(context->der, dated.der);
  EXPECT_EQ(context->subject, "CN=Dated");
  EXPECT_EQ(context->not_before, 1100000000);
  EXPECT_EQ(context->not_after, 1200000000);
  EXPECT_FALSE(context->has_private_key);
  // A single byte appended after the certificate is enough to refuse it, so the input must be one
  // whole certificate with nothing after it.
  EXPECT_FALSE(api().CreateCertificateContext(kCertMessageEncoding, dated.der + "x"));
  EXPECT_FALSE(api().CreateCertificateContext(kCertMessageEncoding, ""));
}

// VerifyTimeValidity returns -1 before not_before, 1 after not_after, and 0 inside the period,
// with both ends included. With bounds 1000 and 2000, the moments 1000 and 2000 give 0, 999 gives
// -1 and 2001 gives 1.
TEST(TimeValidity, EndsOfThePeriodAreValid) {
  CertContext certificate;
  certificate.not_before = 1000;
  certificate.not_after = 2000;
  struct Case {
    std::int64_t moment;
    LONG expected;
  } cases[] = {{0, -1}, {999, -1}, {1000, 0}, {1500, 0}, {2000, 0}, {2001, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(VerifyTimeValidity(c.moment, certificate), c.expected) << c.moment;
}

} // namespace
} // namespace veq::platform
