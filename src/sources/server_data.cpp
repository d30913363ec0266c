/*
 * Clients of the seal server side. Each server operation goes through CallManageClient: it makes a
 * ManageClient, which initialises the runtime and creates the management component by ProgID, runs
 * one call, turns the BSTR answer into ANSI, and on failure leaves a ServerText message in error_.
 * Each method then gives an empty answer its own message. Server texts pass through ServerUrl, so
 * the default server entry reaches the component as DefaultServerUrl. GetServerTime instead
 * downloads the TimeStampURL page with Download and parses its leading date with TimeOfPage; a
 * failure at any step there becomes 0.
 */
#include "src/sources/server_data.h"

#include "platform/com/com.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/inet/internet.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/base64.h"
#include "platform/text/text.h"
#include "src/control/control_settings.h"
#include "src/crypto/system_keys.h"
#include "src/resources/server_texts.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace veq::sources {

namespace {

using resources::LoadServerText;
using resources::ServerText;

// The agent name given to the internet session Download opens.
constexpr const char* kDownloadAgent = "VEQHTTPDOWNLOAD";
// Bytes asked for per read; the chunk buffer holds one more for a terminating NUL.
constexpr DWORD kChunkBytes = 3200;
constexpr std::size_t kTimeStampUrlBuffer = 2048; // bytes, the NUL included

// The management client for one call, with the component runtime initialised around it.
class ManageClient {
public:
  // init_ is declared before client_, so the runtime is initialised before this body creates the
  // component.
  ManageClient() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(components::kManageClientProgId, &clsid);
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                            components::IID_IESealManageClient, client_.PutVoid());
    // Leaves get() null on failure; CallManageClient treats that as the component being
    // unavailable.
    if (FAILED(hr))
      client_ = nullptr;
  }
  ~ManageClient() { client_ = nullptr; } // released before the runtime is uninitialised

  IESealManageClient* get() const { return client_.Get(); }

private:
  com::ScopedComInit init_;
  com::ComPtr<IESealManageClient> client_;
};

com::Bstr Wide(const std::string& ansi) {
  return com::Bstr::FromAnsi(ansi);
}

// The answer of a call as ANSI; nullopt when the call failed.
std::optional<std::string> AnswerOf(HRESULT hr, BSTR answer) {
  // Owned before the result is checked, so the answer is freed whether or not the call succeeded.
  const com::Bstr owned = com::Bstr::Attach(answer);
  if (FAILED(hr))
    return std::nullopt;
  return owned.Ansi();
}

// One call of the management client: the component made for it, the call, its answer as ANSI.
// Nothing when the component cannot be made or the call fails, with the matching message in
// `error` (`call_failed` for the call).
std::optional<std::string>
CallManageClient(ServerText call_failed, std::string* error,
                 const std::function<HRESULT(IESealManageClient&, BSTR*)>& call) {
  // A fresh component and runtime initialisation for every call, both released when this function
  // returns.
  ManageClient client;
  if (!client.get()) {
    *error = LoadServerText(ServerText::kManageClientFailed);
    return std::nullopt;
  }
  BSTR answer = nullptr;
  const HRESULT hr = call(*client.get(), &answer); // before `answer` is read
  std::optional<std::string> text = AnswerOf(hr, answer);
  // A successful call with an empty answer is not a failure here; each caller decides what empty
  // means.
  if (!text)
    *error = LoadServerText(call_failed);
  return text;
}

std::string DownloadError(const char* step, DWORD code) {
  const std::string format = LoadServerText(ServerText::kDownloadStepFailed);
  // Leaves 64 bytes beyond the format for the step name and code; snprintf cuts anything longer.
  std::vector<char> buffer(format.size() + 64);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), step, static_cast<unsigned>(code));
  return buffer.data();
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return {};
  // For "  ab \n", first is 2 and the last non-blank is 3, giving substr(2, 2) == "ab".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Seconds since 1970 of a time page's text, 0 for anything but a valid date in range.
std::int64_t TimeOfPage(const std::string& page) {
  // A page of 19 or more characters is read as date and time from its first 19, a shorter one as a
  // date from its first 10: 12 characters give a 10-character date, while 8 characters stay 8 long
  // and fall to the final else, giving 0.
  const std::string text = page.size() >= 19 ? page.substr(0, 19) : page.substr(0, 10);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() == 19) {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6)
      return 0;
  } else if (text.size() == 10) {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3)
      return 0;
  } else {
    return 0;
  }
  // Years outside 1971 to 2037, months above 12 and days above 31 give 0.
  if (year == 0 || month == 0 || day == 0 || year < 1971 || year > 2037 || month > 12 || day > 31)
    return 0;
  // The numbers are read with their sign, and the conversion below would carry any field out of
  // its range into the next: "1971-01--1" would be a day of 1970, "2037-12-31 99:00:00" a day of
  // 2038. A field outside the calendar's is no date.
  if (month < 1 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return 0;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1; // the zone's rules decide
  const std::time_t seconds = std::mktime(&local);
  // mktime reports a time it cannot represent as -1, which becomes 0 like any other failure.
  return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

} // namespace

std::string DefaultServerUrl() {
  std::optional<std::string> value = platform::ReadStringValue(
      HKEY_LOCAL_MACHINE, control::ProductKeyPath(), kDefaultServerUrlSetting);
  // An empty registry value is treated like a missing one.
  return value && !value->empty() ? *value : kDefaultServerUrl;
}

std::string DefaultServerEntry() {
  return LoadServerText(ServerText::kDefaultServerEntry);
}

std::string ServerUrl(const std::string& server_text) {
  const std::string name = LoadServerText(ServerText::kDefaultServerName);
  // Only texts that begin with the default server name are rewritten; any other text is already
  // the URL.
  if (server_text.rfind(name, 0) != 0)
    return server_text;
  // Parentheses are single bytes that no GBK character contains, so a byte search is safe.
  const std::size_t open = server_text.find('(');
  if (open == std::string::npos)
    return server_text;
  const std::size_t close = server_text.find(')', open + 1);
  // The parentheses must enclose at least one byte: the name followed by "()" is returned as it
  // stands, the name followed by "(x)" gives DefaultServerUrl.
  if (close == std::string::npos || close == open + 1)
    return server_text;
  return DefaultServerUrl();
}

std::string CGetESealServerData::Download(const std::string& url, int to_file,
                                          const std::string& local_path) {
  platform::Internet* inet = platform::Current().inet.get();
  // No internet service at all is reported as an InternetOpen failure.
  if (!inet) {
    error_ = DownloadError("InternetOpen", ERROR_INVALID_HANDLE);
    return {};
  }
  HINTERNET session = inet->Open(kDownloadAgent, INTERNET_OPEN_TYPE_PRECONFIG, 0);
  if (!session) {
    error_ = DownloadError("InternetOpen", inet->LastError());
    return {};
  }
  std::string result;
  // Only the first failing step is kept; both handles are closed before its message is written to
  // error_.
  const char* failed_step = nullptr;
  DWORD failed_code = 0;
  HINTERNET request = inet->OpenUrl(session, url, "", INTERNET_FLAG_RELOAD, 1);
  if (!request) {
    failed_step = "InternetOpenUrl";
    failed_code = inet->LastError();
  } else {
    DWORD length = 0;
    bool headers_read = false;
    // The first query only sizes the headers, so ERROR_INSUFFICIENT_BUFFER is the expected failure
    // here; any other error stops the download.
    if (!inet->QueryInfo(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length) &&
        inet->LastError() != ERROR_INSUFFICIENT_BUFFER) {
      failed_step = "HttpQueryInfo 1";
      failed_code = inet->LastError();
    } else {
      // One byte beyond the reported length, so the headers stay NUL-terminated.
      std::vector<char> headers(length + 1, '\0');
      if (inet->QueryInfo(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length)) {
        headers_read = true;
      } else {
        failed_step = "HttpQueryInfo 2";
        failed_code = inet->LastError();
      }
    }
    if (headers_read) {
      const std::string native_path = text::AnsiToUtf8(local_path);
      platform::FileSystem& files = *platform::Current().files;
      bool file_ready = true;
      // The file is emptied first so each chunk below can be appended to it.
      if (to_file) {
        file_ready = files.WriteAll(native_path, "");
        if (!file_ready) {
          failed_step = "CreateFile";
          failed_code = ERROR_ACCESS_DENIED;
        }
      }
      char chunk[kChunkBytes + 1];
      while (file_ready) {
        // Clearing the buffer leaves a NUL after the bytes read: a read of 100 bytes leaves
        // chunk[100] NUL, a full read of 3200 leaves chunk[3200] NUL.
        std::fill(std::begin(chunk), std::end(chunk), '\0');
        DWORD read = 0;
        if (!inet->ReadFile(request, chunk, kChunkBytes, &read)) {
          failed_step = "InternetReadFile";
          failed_code = inet->LastError();
          break;
        }
        // A read of zero bytes marks the end of the body.
        if (read == 0)
          break;
        if (to_file) {
          if (!files.Append(native_path, std::string(chunk, read))) {
            failed_step = "WriteFile";
            failed_code = ERROR_WRITE_FAULT;
            break;
          }
        } else {
          result += chunk; // a text ends at its first NUL
        }
      }
    }
    inet->CloseHandle(request);
  }
  inet->CloseHandle(session);
  if (failed_step) {
    error_ = DownloadError(failed_step, failed_code);
    return {};
  }
  // In file mode success also returns empty; only error_ tells it apart from failure.
  return to_file ? std::string() : result;
}

std::int64_t CGetESealServerData::GetServerTime() {
  std::optional<std::string> url =
      platform::ReadStringValue(HKEY_LOCAL_MACHINE, control::CompanyKeyPath(), "TimeStampURL");
  // Lengths of 2048 or more are skipped, so a URL has at most 2047 characters.
  if (!url || url->empty() || url->size() >= kTimeStampUrlBuffer)
    return 0;
  // A failed download returns empty, which Trim keeps empty and TimeOfPage turns into 0.
  return TimeOfPage(Trim(Download(*url, 0, "")));
}

int CGetESealServerData::CheckUserRights(const std::string& server, const std::string& user,
                                         const std::string& password,
                                         const std::string& expected_id) {
  const std::optional<std::string> ident =
      CallManageClient(ServerText::kCheckUserFailed, &error_, [&](auto& client, BSTR* answer) {
        return client.CheckUserRights(Wide(ServerUrl(server)).Get(), Wide(user).Get(),
                                      Wide(password).Get(), Wide(crypto::ServerAccessCode()).Get(),
                                      answer);
      });
  // The failure message is already in error_.
  if (!ident)
    return 0;
  if (ident->empty()) {
    error_ = LoadServerText(ServerText::kUserMissing);
    return 0;
  }
  // With an empty expected_id any non-empty identifier is accepted.
  if (!expected_id.empty() && *ident != expected_id) {
    error_ = LoadServerText(ServerText::kUserIdentWrong);
    return 0;
  }
  return 1;
}

std::string CGetESealServerData::GetFingerprintData(const std::string& server,
                                                    const std::string& user,
                                                    const std::string& password) {
  const std::optional<std::string> data =
      CallManageClient(ServerText::kFingerprintFailed, &error_, [&](auto& client, BSTR* answer) {
        return client.GetFingerprintData(Wide(ServerUrl(server)).Get(), Wide(user).Get(),
                                         Wide(password).Get(),
                                         Wide(crypto::ServerAccessCode()).Get(), answer);
      });
  if (!data)
    return {};
  if (data->empty())
    error_ = LoadServerText(ServerText::kFingerprintMissing);
  return *data;
}

int CGetESealServerData::GetUploadFlag(const std::string& server) {
  const std::optional<std::string> flag =
      CallManageClient(ServerText::kUploadFlagFailed, &error_, [&](auto& client, BSTR* answer) {
        return client.GetUploadFlag(Wide(ServerUrl(server)).Get(),
                                    Wide(crypto::ServerAccessCode()).Get(), answer);
      });
  if (!flag)
    return 0;
  if (flag->empty()) {
    error_ = LoadServerText(ServerText::kUploadFlagMissing);
    return 0;
  }
  // Only an answer parsed as exactly 1 counts: "1" gives 1, while "2" gives 0 with no error text.
  return text::ParseInt(*flag) == 1 ? 1 : 0;
}

int CGetESealServerData::UploadFile(const std::string& server, const std::string& user,
                                    const std::string& password, const std::string& status,
                                    const std::string& local_path, const std::string& flag) {
  const std::optional<std::string> result =
      CallManageClient(ServerText::kUploadFailed, &error_, [&](auto& client, BSTR* answer) {
        return client.UploadFile(Wide(ServerUrl(server)).Get(), Wide(user).Get(),
                                 Wide(password).Get(), Wide(status).Get(), Wide(local_path).Get(),
                                 Wide(flag).Get(), Wide(crypto::ServerAccessCode()).Get(), answer);
      });
  if (!result)
    return 0;
  if (result->empty()) {
    error_ = LoadServerText(ServerText::kUploadMissing);
    return 0;
  }
  // Any non-empty answer counts as a successful upload.
  return 1;
}

std::string CGetESealServerData::GetSealData(const std::string& server, const std::string& user,
                                             const std::string& password) {
  const std::optional<std::string> data =
      CallManageClient(ServerText::kSealDataFailed, &error_, [&](auto& client, BSTR* answer) {
        return client.GetSealData(Wide(ServerUrl(server)).Get(), Wide(user).Get(),
                                  Wide(password).Get(), Wide(crypto::ServerAccessCode()).Get(),
                                  answer);
      });
  if (!data)
    return {};
  // An empty answer returns empty like a failed call, but with its own message in error_.
  if (data->empty())
    error_ = LoadServerText(ServerText::kSealDataMissing);
  return *data;
}

std::string CGetESealServerData::SignStatement(const std::string& server, const std::string& user,
                                               const std::string& password,
                                               const std::string& certificate_der,
                                               const std::string& statement) {
  const std::optional<std::string> answer =
      CallManageClient(ServerText::kSealDataFailed, &error_, [&](auto& client, BSTR* out) {
        return client.SignStatement(Wide(ServerUrl(server)).Get(), Wide(user).Get(),
                                    Wide(password).Get(), Wide(crypto::ServerAccessCode()).Get(),
                                    Wide(platform::Base64Encode(certificate_der)).Get(),
                                    Wide(platform::Base64Encode(statement)).Get(), out);
      });
  // An empty answer leaves error_ unchanged.
  if (!answer || answer->empty())
    return {};
  // An answer that is not valid Base64 also gives an empty result.
  return platform::Base64Decode(*answer).value_or(std::string());
}

} // namespace veq::sources
