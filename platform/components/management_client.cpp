// The management client component: checks users, fetches fingerprint data and seal data,
// uploads sealed documents and asks whether the server wants them, each one JSON POST to the
// seal server. Any answer but 200 with the expected field is an empty answer: the system's own
// messages then say what failed.
#include "platform/components/management_client.h"

#include "platform/components/component_base.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/inet/internet.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/base64.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace veq::components {

namespace {

using nlohmann::json;

// Ends every field of the seal data text, the header fields included, so an empty field is just
// this terminator.
constexpr const char* kFieldEnd = "\r\n--END--\r\n";

std::string Utf8Of(BSTR text) {
  return text::WideToUtf8(com::BstrView(text));
}

// The answer's JSON object when the server answered 200 with one; nullopt otherwise.
std::optional<json> Post(BSTR url, std::string_view path, const json& request) {
  // With no internet facility installed, every request fails, and each method then answers "".
  if (!platform::Current().inet)
    return std::nullopt;
  platform::HttpResponse response;
  // A text that is no UTF-8 (a damaged name) is sent with replacement characters, never thrown.
  if (!platform::Current().inet->PostJson(
          JoinUrl(Utf8Of(url), path), request.dump(-1, ' ', false, json::error_handler_t::replace),
          &response))
    return std::nullopt;
  // Any status other than 200, redirects included, counts as no answer.
  if (response.status != 200)
    return std::nullopt;
  // Parsing with exceptions off turns a malformed body into a discarded value rather than a throw.
  // Answers that are arrays or plain values are also refused.
  json answer = json::parse(response.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object())
    return std::nullopt;
  return answer;
}

// The text field of an answer, or "" when it is missing or no text.
std::string TextField(const std::optional<json>& answer, const char* name) {
  // A field that holds a number or an object also yields "", not its text.
  if (!answer || !answer->contains(name) || !(*answer)[name].is_string())
    return {};
  return (*answer)[name].get<std::string>();
}

// Returns E_POINTER for a null out-pointer. Otherwise the new BSTR is detached, so the caller owns
// it.
HRESULT Answer(const std::string& utf8, BSTR* out) {
  if (!out)
    return E_POINTER;
  *out = com::Bstr(text::Utf8ToWide(utf8)).Detach();
  return S_OK;
}

// The login fields shared by most requests. Callers add their own fields to this object.
json Login(BSTR user, BSTR password, BSTR access_code) {
  return json{
      {"access_code", Utf8Of(access_code)}, {"user", Utf8Of(user)}, {"password", Utf8Of(password)}};
}

class ManageClient : public com::DualObject<ManageClient, IESealManageClient>, LiveObject {
public:
  // IDispatch: the named methods, arguments as texts, the result as the call's value.
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }

  // The "ident" field of the answer, or "" for any failure along the way.
  HRESULT CheckUserRights(BSTR url, BSTR user, BSTR password, BSTR access_code,
                          BSTR* ident) override {
    return Answer(
        TextField(Post(url, "/api/check-user", Login(user, password, access_code)), "ident"),
        ident);
  }

  HRESULT GetFingerprintData(BSTR url, BSTR user, BSTR password, BSTR access_code,
                             BSTR* fingerprint) override {
    return Answer(
        TextField(Post(url, "/api/fingerprint", Login(user, password, access_code)), "fingerprint"),
        fingerprint);
  }

  HRESULT UploadFile(BSTR url, BSTR user, BSTR password, BSTR status, BSTR local_path, BSTR flag,
                     BSTR access_code, BSTR* result) override {
    // This is checked before the file is read, so a null result pointer costs no file access.
    if (!result)
      return E_POINTER;
    // The path is the system's ANSI text turned wide; the file system wants it native.
    const std::string path = text::AnsiToUtf8(text::WideToAnsi(com::BstrView(local_path)));
    std::optional<std::string> content = platform::Current().files->ReadAll(path);
    // An unreadable file answers "" without contacting the server.
    if (!content)
      return Answer("", result);
    // When the path holds no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the
    // whole path is kept. For example, "C:\docs\a.pdf" gives "a.pdf".
    const std::string file_name = path.substr(path.find_last_of("/\\") + 1);
    json request = Login(user, password, access_code);
    request["status"] = Utf8Of(status);
    request["file_name"] = file_name;
    request["flag"] = Utf8Of(flag);
    // The file's bytes go into the JSON as Base64, since they may be binary.
    request["content_base64"] = platform::Base64Encode(*content);
    // Only the exact text "OK" passes through; any other result becomes "".
    return Answer(TextField(Post(url, "/api/upload", request), "result") == "OK" ? "OK" : "",
                  result);
  }

  HRESULT GetUploadFlag(BSTR url, BSTR access_code, BSTR* flag) override {
    // This request carries only the access code, with no user login.
    const std::optional<json> answer =
        Post(url, "/api/upload-flag", json{{"access_code", Utf8Of(access_code)}});
    // A boolean "upload" is not an integer to nlohmann, so true yields "". Any nonzero integer
    // answers "1"; for example, 2 gives "1".
    if (!answer || !answer->contains("upload") || !(*answer)["upload"].is_number_integer())
      return Answer("", flag);
    return Answer((*answer)["upload"].get<long long>() != 0 ? "1" : "0", flag);
  }

  HRESULT GetSealData(BSTR url, BSTR user, BSTR password, BSTR access_code, BSTR* text) override {
    const std::optional<json> answer =
        Post(url, "/api/seal-data", Login(user, password, access_code));
    std::optional<std::string> data = answer ? SealDataText(*answer) : std::nullopt;
    return Answer(data.value_or(""), text);
  }

  HRESULT SignStatement(BSTR url, BSTR user, BSTR password, BSTR access_code, BSTR certificate,
                        BSTR statement, BSTR* signed_data) override {
    json request = Login(user, password, access_code);
    request["certificate"] = Utf8Of(certificate);
    request["statement"] = Utf8Of(statement);
    return Answer(TextField(Post(url, "/api/sign-statement", request), "signed_data"), signed_data);
  }

  static const com::DispatchTable<ManageClient>& Members();

private:
  // The seal data text of a seal-data answer (UTF-8); nullopt when the answer is damaged or
  // a picture cannot be encrypted.
  static std::optional<std::string> SealDataText(const json& answer) {
    // Produces the marker, the time, the seal count, and then nine fields per seal. So one seal
    // gives 3 + 9 = 12 terminators.
    if (!answer.contains("seals") || !answer["seals"].is_array())
      return std::nullopt;
    long long time = 0;
    if (answer.contains("time") && answer["time"].is_number_integer())
      time = answer["time"].get<long long>();
    // One library and one key are made here and reused for every field of every seal.
    crypto::CryptoLibrary library;
    const std::string key = crypto::SystemKey();
    std::string out = std::string(kSealDataMarker) + kFieldEnd;
    // A missing, non-integer or negative time is written as "0".
    out += std::to_string(time < 0 ? 0 : time) + kFieldEnd;
    // The count is written before the seals are read. Any bad seal discards the whole text, so the
    // count never disagrees with the fields.
    out += std::to_string(answer["seals"].size()) + kFieldEnd;
    for (const json& seal : answer["seals"]) {
      if (!seal.is_object())
        return std::nullopt;
      auto text_of = [&](const char* name) {
        return seal.contains(name) && seal[name].is_string() ? seal[name].get<std::string>()
                                                             : std::string();
      };
      // A data field: the bytes the server sent, as the system keeps every such block.
      auto encrypted = [&](const char* name) -> std::optional<std::string> {
        // Text that is not valid Base64 fails the whole seal data. A block that decodes to no
        // bytes stays an empty field and is not encrypted. Otherwise the block is encrypted under
        // the system key, and that can also fail.
        std::optional<std::string> bytes = platform::Base64Decode(text_of(name));
        if (!bytes)
          return std::nullopt;
        if (bytes->empty())
          return std::string();
        return library.EncryptToText(key, *bytes);
      };
      std::optional<std::string> fields[6];
      fields[0] = encrypted("seal_image");
      const bool ink = seal.contains("signature_is_ink") && seal["signature_is_ink"].is_boolean() &&
                       seal["signature_is_ink"].get<bool>();
      // The ink flag must be a real JSON boolean; anything else counts as false and the signature
      // is encrypted.
      if (ink) {
        // An ink signature is its ink text already.
        fields[1] = platform::Base64Decode(text_of("signature"));
      } else {
        fields[1] = encrypted("signature");
      }
      fields[2] = encrypted("watermark");
      fields[3] = encrypted("certificate");
      fields[4] = encrypted("sign_data");
      // Each of the five fields that were read must have succeeded before anything of this seal is
      // appended.
      for (int i = 0; i < 5; ++i) {
        if (!fields[i])
          return std::nullopt;
      }
      out += text_of("name") + kFieldEnd;
      out += *fields[0] + kFieldEnd;
      out += *fields[1] + kFieldEnd;
      out += *fields[2] + kFieldEnd;
      out += std::string(kFieldEnd) + kFieldEnd; // watermarks 2 and 3: the server keeps one
      out += *fields[3] + kFieldEnd;
      out += *fields[4] + kFieldEnd;
      out += text_of("extra") + kFieldEnd;
    }
    return out;
  }
};

// Methods 12, 13 and 22, which take four texts and return one, all call through this member
// pointer. Each argument is held in a Bstr only for the length of the call.
HRESULT CallText4(ManageClient& self, com::Invocation& call,
                  HRESULT (ManageClient::*method)(BSTR, BSTR, BSTR, BSTR, BSTR*)) {
  com::Bstr a = TextArgument(call, 0), b = TextArgument(call, 1), c = TextArgument(call, 2),
            d = TextArgument(call, 3);
  BSTR out = nullptr;
  HRESULT hr = (self.*method)(a.Get(), b.Get(), c.Get(), d.Get(), &out);
  return ReturnText(call, hr, out);
}

const com::DispatchTable<ManageClient>& ManageClient::Members() {
  // Built once, on the first call. The dispids equal the interface positions 12, 13 and 20 to 23.
  // The reserved positions have no entries, so they cannot be called by name.
  static const com::DispatchTable<ManageClient> table{
      {12, u"CheckUserRights", DISPATCH_METHOD, 4, 4,
       [](ManageClient& self, com::Invocation& call) {
         return CallText4(self, call, &ManageClient::CheckUserRights);
       }},
      {13, u"GetFingerprintData", DISPATCH_METHOD, 4, 4,
       [](ManageClient& self, com::Invocation& call) {
         return CallText4(self, call, &ManageClient::GetFingerprintData);
       }},
      {20, u"UploadFile", DISPATCH_METHOD, 7, 7,
       [](ManageClient& self, com::Invocation& call) {
         // UploadFile and SignStatement take too many arguments for CallText4. Their lambdas
         // unpack the arguments in declaration order instead.
         com::Bstr args[7];
         for (int i = 0; i < 7; ++i)
           args[i] = TextArgument(call, static_cast<std::size_t>(i));
         BSTR out = nullptr;
         HRESULT hr = self.UploadFile(args[0].Get(), args[1].Get(), args[2].Get(), args[3].Get(),
                                      args[4].Get(), args[5].Get(), args[6].Get(), &out);
         return ReturnText(call, hr, out);
       }},
      {21, u"GetUploadFlag", DISPATCH_METHOD, 2, 2,
       [](ManageClient& self, com::Invocation& call) {
         com::Bstr a = TextArgument(call, 0), b = TextArgument(call, 1);
         BSTR out = nullptr;
         HRESULT hr = self.GetUploadFlag(a.Get(), b.Get(), &out);
         return ReturnText(call, hr, out);
       }},
      {22, u"GetSealData", DISPATCH_METHOD, 4, 4,
       [](ManageClient& self, com::Invocation& call) {
         return CallText4(self, call, &ManageClient::GetSealData);
       }},
      {23, u"SignStatement", DISPATCH_METHOD, 6, 6,
       [](ManageClient& self, com::Invocation& call) {
         com::Bstr args[6];
         for (int i = 0; i < 6; ++i)
           args[i] = TextArgument(call, static_cast<std::size_t>(i));
         BSTR out = nullptr;
         HRESULT hr = self.SignStatement(args[0].Get(), args[1].Get(), args[2].Get(), args[3].Get(),
                                         args[4].Get(), args[5].Get(), &out);
         return ReturnText(call, hr, out);
       }},
  };
  return table;
}

} // namespace

HRESULT CreateManageClient(REFIID iid, void** object) {
  // An interface the object does not support fails in QueryInterface, and that failure is returned
  // as it is.
  return com::MakeObject<ManageClient>()->QueryInterface(iid, object);
}

} // namespace veq::components
