// The seal server clients: CGetESealServerData fetches the server time over HTTP and talks to
// the seal server through the management client component (user check, fingerprint data,
// upload flag, uploads, the server source's seal data). Its operations never show a message:
// they leave the last failure's text in error() for the caller to show.
#pragma once

#include <cstdint>
#include <string>

namespace veq::sources {

// Settings of the machine product key (ANSI names).
inline constexpr const char* kDefaultServerUrlSetting = "DefaultServerURL";
inline constexpr const char* kDefaultServerUrl = "https://127.0.0.1:8443/";

// The URL behind the default server entry: "DefaultServerURL", else kDefaultServerUrl.
std::string DefaultServerUrl();
// The entry the settings dialog offers for the default server, ANSI.
std::string DefaultServerEntry();
// The URL handed to the management client for a server text the user picked or typed (ANSI):
// the default server's URL for the default server name followed by a non-empty "(...)", the
// text itself otherwise.
std::string ServerUrl(const std::string& server_text);

class CGetESealServerData {
public:
  // The body of the answer at `url` as text (to_file 0), or written to `local_path` (to_file
  // 1, ANSI path; the result is then empty). Empty on failure, with the failing step in the
  // error text.
  std::string Download(const std::string& url, int to_file, const std::string& local_path);
  // The time of the page "TimeStampURL" names, seconds since 1970; 0 when unavailable.
  std::int64_t GetServerTime();
  // 1 when the server knows the user with this password (and, when `expected_id` is not
  // empty, the user's identifier is it).
  int CheckUserRights(const std::string& server, const std::string& user,
                      const std::string& password, const std::string& expected_id);
  // The user's fingerprint data; empty on failure.
  std::string GetFingerprintData(const std::string& server, const std::string& user,
                                 const std::string& password);
  // 1 when the server wants sealed documents uploaded; 0 when not or on failure.
  int GetUploadFlag(const std::string& server);
  // Sends the file to the server with the user's login, status and flag texts. 1 or 0.
  int UploadFile(const std::string& server, const std::string& user, const std::string& password,
                 const std::string& status, const std::string& local_path, const std::string& flag);
  // The server source's seal data text for the user (fields each followed by the entity
  // separator: marker, sealing time, count, then nine fields per seal); empty on failure.
  std::string GetSealData(const std::string& server, const std::string& user,
                          const std::string& password);

  // A detached signature (CMS DER) over `statement` by the server's key for the user's seal
  // whose certificate is `certificate_der`; empty on failure.
  std::string SignStatement(const std::string& server, const std::string& user,
                            const std::string& password, const std::string& certificate_der,
                            const std::string& statement);

  // The message of the last failure, ANSI.
  const std::string& error() const { return error_; }

private:
  std::string error_;
};

} // namespace veq::sources
