// HTTP for the system in the platform's own terms (WinINet): a session opened with an agent
// name, a URL opened on it, its raw response headers queried, its body read in chunks, every
// handle closed; a failing call answers FALSE or null and leaves a last-error code. Beside it,
// one JSON POST for the seal server components, which speak JSON over HTTP(S).
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <memory>
#include <string>

using HINTERNET = void*;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

// Last-error codes of the Internet calls (the platform's numbers).
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

namespace veq::platform {

// What a JSON POST gave: the HTTP status and the body as the server sent it.
struct HttpResponse {
  long status = 0;
  std::string body;
};

class Internet {
public:
  virtual ~Internet() = default;

  // InternetOpen: a session. Only the preconfigured or direct access without proxy is offered.
  virtual HINTERNET Open(const std::string& agent, DWORD access_type, DWORD flags) = 0;
  // InternetOpenUrl: performs the request (GET, HTTP or HTTPS only) and keeps its answer for
  // the queries and reads below. Any status the server answers succeeds, as it does there.
  virtual HINTERNET OpenUrl(HINTERNET session, const std::string& url, const std::string& headers,
                            DWORD flags, DWORD_PTR context) = 0;
  // HttpQueryInfo: HTTP_QUERY_RAW_HEADERS_CRLF (the status line and every header, each ended
  // by CRLF, then an empty line) or HTTP_QUERY_STATUS_CODE, NUL-terminated. A buffer too small
  // (or null) fails with ERROR_INSUFFICIENT_BUFFER and sets *length to the bytes needed,
  // the NUL included; on success *length is the text's length without it.
  virtual BOOL QueryInfo(HINTERNET request, DWORD info_level, void* buffer, DWORD* length) = 0;
  // InternetReadFile: up to `to_read` bytes of the body; *read = 0 at its end.
  virtual BOOL ReadFile(HINTERNET request, void* buffer, DWORD to_read, DWORD* read) = 0;
  // InternetCloseHandle, for sessions and requests alike.
  virtual BOOL CloseHandle(HINTERNET handle) = 0;
  // The code the last failing call left (GetLastError).
  virtual DWORD LastError() = 0;

  // POSTs `json` (UTF-8) to the URL with Content-Type application/json. False when no answer
  // came at all (LastError() tells why); any status the server answers is true.
  virtual bool PostJson(const std::string& url, const std::string& json,
                        HttpResponse* response) = 0;
  // POSTs `body` with the given Content-Type (a time-stamp query, say); as PostJson. A
  // facility without it answers no request.
  virtual bool PostBytes(const std::string& url, const std::string& content_type,
                         const std::string& body, HttpResponse* response) {
    (void)url, (void)content_type, (void)body, (void)response;
    return false;
  }
};

// Over libcurl: HTTP and HTTPS only (the peer's certificate is verified), redirects followed
// within those, answers kept in memory up to a limit.
std::unique_ptr<Internet> MakeCurlInternet();

} // namespace veq::platform
