// The management client's operations through the component runtime against a fake seal
// server: every message, the access code, the argument order, the server address rules.
#include "platform/com/com.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/text/base64.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/sources/fingerprint_data.h"
#include "src/sources/server_data.h"
#include "tests/sources/server_fixture.h"

#include <vector>

namespace veq::test {
namespace {

using sources::CGetESealServerData;

// Adds only Server(). The users, the fake server and the registered components all come from
// SealServerTest's SetUp, so every test here starts with two users: the first fixture user
// (password "secret", ID-0001, fingerprint FP-DATA-ZHANG) and "li" (password "pw", ID-0002, no
// fingerprint).
class ServerClientsTest : public SealServerTest {
protected:
  // The fake server's URL as the user would have typed it.
  std::string Server() const { return server_.url(); }
};

// ServerUrl swaps in the default server's URL only when the entry starts with the default server's
// name and has a parenthesised part with text in it, as in the first two cases; text after the
// closing parenthesis does not matter. An empty part, an unclosed or reversed pair, another name,
// a plain URL and the empty string all come back unchanged.
TEST_F(ServerClientsTest, ServerUrlNamesTheDefaultServerOnlyWithAPlaceInParentheses) {
  // With no DefaultServerURL machine setting written yet, the default entry resolves to this
  // loopback address.
  const std::string fallback = "https://127.0.0.1:8443/";
  const struct {
    const char* text;
    const char* expected; // nullptr: the default server's URL
  } cases[] = {
      {"Norvale在线电子签章服务器(南京)", nullptr},
      {"Norvale在线电子签章服务器(x)后缀", nullptr},
      {"Norvale在线电子签章服务器", "Norvale在线电子签章服务器"},
      {"Norvale在线电子签章服务器()", "Norvale在线电子签章服务器()"},
      {"Norvale在线电子签章服务器(南京", "Norvale在线电子签章服务器(南京"},
      {"Norvale在线电子签章服务器)(", "Norvale在线电子签章服务器)("},
      {"其他服务器(南京)", "其他服务器(南京)"},
      {"http://seal.example/", "http://seal.example/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // ServerUrl takes and returns ANSI text, so both the input and the expected value go through
    // Ansi. The fallback is plain ASCII and needs no conversion.
    EXPECT_EQ(sources::ServerUrl(Ansi(c.text)), c.expected ? Ansi(c.expected) : fallback);
  }
  EXPECT_EQ(sources::DefaultServerEntry(), Ansi("Norvale在线电子签章服务器(南京)"));
  // Once DefaultServerURL is written it replaces the fallback, so the setting is read after this
  // write and not fixed earlier.
  SetMachineValue(control::ProductKeyPath(), "DefaultServerURL", "http://seal.example:1/");
  EXPECT_EQ(sources::ServerUrl(sources::DefaultServerEntry()), "http://seal.example:1/");
}

TEST_F(ServerClientsTest, DefaultServerEntryReachesTheConfiguredServer) {
  // Pointing the setting at the fake server shows that CheckUserRights resolves the default entry
  // to the configured URL before connecting: a 1 can only come from the fake server accepting the
  // first fixture user.
  SetMachineValue(control::ProductKeyPath(), "DefaultServerURL", server_.url());
  CGetESealServerData data;
  EXPECT_EQ(data.CheckUserRights(sources::DefaultServerEntry(), Ansi("张三"), "secret", ""), 1)
      << data.error();
}

// An empty expected id skips the identifier check. A wrong password and an unknown user get the
// same not-found message, so the answer does not tell which of the two was wrong.
TEST_F(ServerClientsTest, CheckUserRightsOutcomes) {
  const struct {
    const char* user;
    const char* password;
    const char* expected_id;
    int result;
    const char* message; // UTF-8, "" when it passes
  } cases[] = {
      {"张三", "secret", "", 1, ""},
      {"张三", "secret", "ID-0001", 1, ""},
      {"张三", "secret", "ID-0002", 0, "用户标识符不正确..."},
      {"张三", "wrong", "", 0, "用户不存在..."},
      {"nobody", "secret", "", 0, "用户不存在..."},
      {"li", "pw", "ID-0002", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.expected_id);
    // A fresh client per case keeps error() to this call's outcome. Cases that pass follow cases
    // that fail, and their empty message is only certain on a new object.
    CGetESealServerData data;
    EXPECT_EQ(data.CheckUserRights(Server(), Ansi(c.user), c.password, c.expected_id), c.result);
    EXPECT_EQ(data.error(), Ansi(c.message));
  }
}

TEST_F(ServerClientsTest, ALockedUserIsNotFound) {
  // The fake server locks the user after three bad passwords.
  server_.SetLockAfter(3);
  CGetESealServerData data;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(data.CheckUserRights(Server(), "li", "bad", ""), 0);
  // Locked now: even the right password is refused.
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 0);
  // A locked user gets the same not-found message as an unknown one.
  EXPECT_EQ(data.error(), Ansi("用户不存在..."));
}

TEST_F(ServerClientsTest, TheAccessCodeIsTheSetting) {
  // The fake server now expects "other" as the access code. The client sends the ServerAccessCode
  // value under KeysSettingsPath, so until that setting matches, even correct credentials are
  // refused with the not-found message.
  server_.SetAccessCode("other");
  CGetESealServerData data;
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 0);
  EXPECT_EQ(data.error(), Ansi("用户不存在..."));
  SetMachineValue(crypto::KeysSettingsPath(), "ServerAccessCode", "other");
  // The same client object succeeds after the setting changes, so the access code is looked up per
  // call and not at construction.
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 1);
}

TEST_F(ServerClientsTest, AServerErrorIsAnEmptyAnswer) {
  // HTTP 500 and 503 answers count as empty answers. Each operation reports its own failure
  // message, the same text a refused login or refused fingerprint request gives, and nothing
  // mentions the status code.
  server_.FailPath("/api/check-user", 500);
  server_.FailPath("/api/fingerprint", 500);
  server_.FailPath("/api/upload-flag", 503);
  CGetESealServerData data;
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 0);
  EXPECT_EQ(data.error(), Ansi("用户不存在..."));
  EXPECT_EQ(data.GetFingerprintData(Server(), Ansi("张三"), "secret"), "");
  EXPECT_EQ(data.error(), Ansi("用户的指纹数据失败..."));
  // On failure the upload flag is 0, the same as the default flag in UploadFlag below, so only
  // error() tells a failure from a server that wants no upload.
  EXPECT_EQ(data.GetUploadFlag(Server()), 0);
  EXPECT_EQ(data.error(), Ansi("获取签章服务器是否需要上传文件标记失败..."));
}

TEST_F(ServerClientsTest, FingerprintData) {
  CGetESealServerData data;
  EXPECT_EQ(data.GetFingerprintData(Server(), Ansi("张三"), "secret"), "FP-DATA-ZHANG");
  EXPECT_EQ(data.error(), "");
  // A wrong password answers an empty string plus the fingerprint failure message.
  EXPECT_EQ(data.GetFingerprintData(Server(), Ansi("张三"), "wrong"), "");
  EXPECT_EQ(data.error(), Ansi("用户的指纹数据失败..."));
}

TEST_F(ServerClientsTest, UploadFlag) {
  CGetESealServerData data;
  // The fake server's flag starts at 0. The empty error shows that 0 here is a real answer, not a
  // failure.
  EXPECT_EQ(data.GetUploadFlag(Server()), 0);
  EXPECT_EQ(data.error(), "");
  server_.SetUploadFlag(1);
  EXPECT_EQ(data.GetUploadFlag(Server()), 1);
  EXPECT_EQ(data.error(), "");
}

TEST_F(ServerClientsTest, UploadFileSendsTheFileWithItsTexts) {
  const std::string path = test_platform_.path("合同.docx");
  // The explicit length keeps the embedded NUL and the bytes after it, so the upload is checked to
  // carry binary content whole and not as C text.
  const std::string content("PK\x03\x04 document\0bytes", 20);
  ASSERT_TRUE(platform::Current().files->WriteAll(path, content));
  CGetESealServerData data;
  // The arguments are server, user, password, status text, file path and flag. The user, status
  // and path are passed as ANSI, like the rest of the client's text.
  EXPECT_EQ(
      data.UploadFile(Server(), Ansi("张三"), "secret", Ansi("原始签章"), Ansi(path.c_str()), "1"),
      1)
      << data.error();
  const std::vector<FakeSealServer::Upload> uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // The fake server records UTF-8, so the client converts the ANSI user and status back before
  // sending.
  EXPECT_EQ(uploads[0].user, "张三");
  EXPECT_EQ(uploads[0].status, "原始签章");
  EXPECT_EQ(uploads[0].flag, "1");
  // Only the base name of the path reaches the server, not the test folder.
  EXPECT_EQ(uploads[0].file_name, "合同.docx");
  EXPECT_EQ(uploads[0].content, content);

  // A wrong password and a missing file both end in the same upload failure message.
  EXPECT_EQ(data.UploadFile(Server(), Ansi("张三"), "wrong", "s", Ansi(path.c_str()), "1"), 0);
  EXPECT_EQ(data.error(), Ansi("上传文件失败..."));
  EXPECT_EQ(data.UploadFile(Server(), Ansi("张三"), "secret", "s",
                            Ansi(test_platform_.path("missing.docx").c_str()), "1"),
            0);
  EXPECT_EQ(data.error(), Ansi("上传文件失败..."));
  // The count stays at one, so neither failed call left a recorded upload.
  EXPECT_EQ(server_.uploads().size(), 1u);
}

TEST_F(ServerClientsTest, SealDataKeepsEveryBlockAsTheSystemKeepsIt) {
  const std::string image = "\x89PNG seal image";
  const std::string certificate = "0\x82 DER";
  const std::string ink = "RWKInk Dataabcdef";
  // The server answers JSON with base64 fields. GetSealData turns that answer into the
  // separator-delimited text that ParseServerSealData reads in server_seal_data_test.
  server_.SetSealDataAnswer(
      R"({"time": 1262361600, "seals": [{"name": "公章", "seal_image": ")" +
      platform::Base64Encode(image) + R"(", "signature": ")" + platform::Base64Encode(ink) +
      R"(", "signature_is_ink": true, "watermark": "", "certificate": ")" +
      platform::Base64Encode(certificate) + R"(", "sign_data": "", "extra": "附加"}]})");
  CGetESealServerData data;
  const std::string text = data.GetSealData(Server(), Ansi("张三"), "secret");
  ASSERT_FALSE(text.empty()) << data.error();
  std::vector<std::string> fields;
  const std::string separator = "\r\n--END--\r\n";
  // Splitting demands the separator after every field, the last one included. Text without a
  // trailing separator fails the ASSERT instead of losing a field.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find(separator, at);
    ASSERT_NE(end, std::string::npos) << "every field ends with the separator";
    fields.push_back(text.substr(at, end - at));
    at = end + separator.size();
  }
  // There are three header fields (marker, time, seal count) plus nine per seal, so this one seal
  // gives 3 + 9 = 12, matching Seal() in server_seal_data_test.
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[0], "VEQESealServerData");
  EXPECT_EQ(fields[1], "1262361600");
  EXPECT_EQ(fields[2], "1");
  // Names and the extra text come back in ANSI.
  EXPECT_EQ(fields[3], Ansi("公章"));
  crypto::CryptoLibrary library;
  // The seal image and the certificate are stored encrypted with the system key. value_or("")
  // turns a failed decryption into a mismatch instead of an exception.
  EXPECT_EQ(library.DecryptText(crypto::SystemKey(), fields[4]).value_or(""), image);
  // With signature_is_ink set, the signature comes back as its decoded bytes, not encrypted.
  EXPECT_EQ(fields[5], ink);
  // The empty watermark and sign_data stay empty. Fields 7 and 8 have no source in the answer and
  // are empty too.
  EXPECT_EQ(fields[6], "");
  EXPECT_EQ(fields[7], "");
  EXPECT_EQ(fields[8], "");
  EXPECT_EQ(library.DecryptText(crypto::SystemKey(), fields[9]).value_or(""), certificate);
  EXPECT_EQ(fields[10], "");
  EXPECT_EQ(fields[11], Ansi("附加"));

  // A refused login answers empty, with the seal data failure message.
  EXPECT_EQ(data.GetSealData(Server(), Ansi("张三"), "wrong"), "");
  EXPECT_EQ(data.error(), Ansi("获取签章服务器的印章数据失败..."));
}

// Without the component every operation names it.
TEST_F(ServerClientsTest, MissingComponent) {
  // Unregistering the components makes creating the management client fail. Every operation then
  // returns its failure value with the message naming the client component, and separate objects
  // keep each message to its own call.
  ASSERT_EQ(UnregisterSealServerComponents(), S_OK);
  const std::string message = Ansi("初始化VEQESealManageClient失败...");
  CGetESealServerData data;
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 0);
  EXPECT_EQ(data.error(), message);
  CGetESealServerData data2;
  EXPECT_EQ(data2.GetFingerprintData(Server(), "li", "pw"), "");
  EXPECT_EQ(data2.error(), message);
  CGetESealServerData data3;
  EXPECT_EQ(data3.GetUploadFlag(Server()), 0);
  EXPECT_EQ(data3.error(), message);
  CGetESealServerData data4;
  EXPECT_EQ(data4.UploadFile(Server(), "li", "pw", "s", "x", "1"), 0);
  EXPECT_EQ(data4.error(), message);
  CGetESealServerData data5;
  EXPECT_EQ(data5.GetSealData(Server(), "li", "pw"), "");
  EXPECT_EQ(data5.error(), message);
}

// A management client whose every call fails, served by the host in place of ours.
class FailingClient : public com::ComObject<IESealManageClient> {
public:
  // Only the typed methods' results matter here, so all the dispatch members answer E_NOTIMPL.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // The Reserved numbers follow each method's position in the interface. That puts CheckUserRights
  // at 12, the dispatch id TheClientIsDual calls.
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  // Every real operation answers E_FAIL, so the client reaches the call itself and reports that
  // step.
  HRESULT CheckUserRights(BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT GetFingerprintData(BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT UploadFile(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT GetUploadFlag(BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT GetSealData(BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT SignStatement(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
};

TEST_F(ServerClientsTest, FailingCallsGiveTheirOwnMessages) {
  com::ScopedComInit init;
  // The factory takes the place of the registered component for CLSID_ESealManageClient in this
  // process, so every client the code under test creates is a FailingClient.
  auto factory = com::MakeObject<com::FunctionClassFactory>([](REFIID iid, void** object) {
    // Each creation makes a fresh FailingClient, and QueryInterface hands back whichever interface
    // was asked for.
    return com::MakeObject<FailingClient>()->QueryInterface(iid, object);
  });
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(components::CLSID_ESealManageClient, factory.Get(),
                                  CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // One object serves all five calls. Each failure overwrites error() with a message naming the
  // function that failed, distinct from the not-found and initialisation messages.
  CGetESealServerData data;
  EXPECT_EQ(data.CheckUserRights(Server(), "li", "pw", ""), 0);
  EXPECT_EQ(data.error(), Ansi("执行“检测用户权限”函数失败..."));
  EXPECT_EQ(data.GetFingerprintData(Server(), "li", "pw"), "");
  EXPECT_EQ(data.error(), Ansi("执行“获取指定用户的指纹数据”函数失败..."));
  EXPECT_EQ(data.GetUploadFlag(Server()), 0);
  EXPECT_EQ(data.error(), Ansi("执行“获取签章服务器是否需要上传文件标记”函数失败..."));
  EXPECT_EQ(data.UploadFile(Server(), "li", "pw", "s", "x", "1"), 0);
  EXPECT_EQ(data.error(), Ansi("执行“上传文件”函数失败..."));
  EXPECT_EQ(data.GetSealData(Server(), "li", "pw"), "");
  EXPECT_EQ(data.error(), Ansi("执行“获取签章服务器的印章数据”函数失败..."));
  // Revoking the registration lets later creations reach the registered component again.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Automation callers reach the same methods by dispatch id (the position).
TEST_F(ServerClientsTest, TheClientIsDual) {
  com::ScopedComInit init;
  com::ComPtr<IDispatch> client;
  // The client is created by ProgId and asked for IDispatch, as an automation caller would do.
  ASSERT_EQ(com::CreateInstanceByProgId(components::kManageClientProgId, CLSCTX_INPROC_SERVER,
                                        IID_IDispatch, client.PutVoid()),
            S_OK);
  com::Variant ident;
  // Dispatch id 12 reaches CheckUserRights with four arguments in order: the server URL as wide
  // text, the user, the password and a fourth value. Its result is the user's identifier, ID-0002
  // for li.
  ASSERT_EQ(com::DispatchCall(client.Get(), 12,
                              {com::Variant(text::Utf8ToWide(server_.url())), com::Variant(u"li"),
                               com::Variant(u"pw"), com::Variant(u"8302617")},
                              &ident),
            S_OK);
  EXPECT_EQ(ident.AsAnsi(), "ID-0002");
  com::ComPtr<IESealManageClient> typed;
  // The same object also answers the typed interface, whose reserved methods answer E_NOTIMPL.
  ASSERT_EQ(client.As(&typed), S_OK);
  EXPECT_EQ(typed->Reserved8(), E_NOTIMPL);
}

// Records each call in order so the test can check the sequence. open_result and valid choose what
// Open and ValidateSealData answer, and ReadFileText always answers KEY-FP.
class RecordingKey : public sources::FingerprintKey {
public:
  int Open(const std::string& password) override {
    calls.push_back("Open " + password);
    return open_result;
  }
  int ValidateSealData(const std::string& user, std::int64_t moment) override {
    calls.push_back("ValidateSealData " + user + " " + std::to_string(moment));
    return valid;
  }
  std::string ReadFileText(int file_number) override {
    calls.push_back("ReadFileText " + std::to_string(file_number));
    return "KEY-FP";
  }
  void Close() override { calls.push_back("Close"); }
  std::vector<std::string> calls;
  int open_result = 1;
  int valid = 1;
};

TEST_F(ServerClientsTest, FingerprintSources) {
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromServer, Server(), Ansi("张三"),
                                         "secret"),
            "FP-DATA-ZHANG");

  // The key: validated at the server's time, file 10 read, closed in every case.
  PointTimeStampAt(server_.url() + "time");
  // The time page's text parses to 1262361600, the kMidnight20100102 value in server_time_test,
  // and that is the moment ValidateSealData receives below.
  server_.SetTimeText("2010-01-02");
  RecordingKey key;
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromKey, "", "li", "1234", &key),
            "KEY-FP");
  // The order is: open with the password, validate the user at the server time, read file 10,
  // close.
  EXPECT_EQ(key.calls, (std::vector<std::string>{"Open 1234", "ValidateSealData li 1262361600",
                                                 "ReadFileText 10", "Close"}));
  key.calls.clear();
  // A failed validation answers empty, and Close is still the last call.
  key.valid = 0;
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromKey, "", "li", "1234", &key), "");
  EXPECT_EQ(key.calls.back(), "Close");
  key.calls.clear();
  // A failed Open skips validation and reading but still calls Close.
  key.open_result = 0;
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromKey, "", "li", "1234", &key), "");
  EXPECT_EQ(key.calls, (std::vector<std::string>{"Open 1234", "Close"}));
  // Without a key object the call answers empty here.
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromKey, "", "li", "1234"), "");

  // The local file: MyFinger.txt in the home folder unless the setting names another.
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromFile, "", "li", "x"), "");
  ASSERT_TRUE(platform::Current().files->WriteAll(test_platform_.path("MyFinger.txt"), "FILE-FP"));
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromFile, "", "li", "x"), "FILE-FP");
  ASSERT_TRUE(platform::Current().files->WriteAll(test_platform_.path("other.txt"), "OTHER"));
  // The FingerprintFile machine setting takes precedence over MyFinger.txt, which still exists.
  SetMachineValue(control::ProductKeyPath(), "FingerprintFile", test_platform_.path("other.txt"));
  EXPECT_EQ(sources::ReadFingerprintData(sources::kFingerprintFromFile, "", "li", "x"), "OTHER");
}

} // namespace
} // namespace veq::test
