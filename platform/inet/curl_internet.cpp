// The Internet facility over libcurl. A request is performed whole when its URL is opened; the
// headers and body are then served from memory, so the caller's chunked reads and header
// queries see what the server sent. libcurl is opened at the first request, not linked: a
// command that never goes online does not load it, nor the many libraries it brings along.
#include "platform/inet/internet.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>
#include <set>

namespace veq::platform {

namespace {

// An answer larger than this is refused rather than held in memory.
constexpr std::size_t kMaxAnswerBytes = 64u << 20;
// Limits the connection phase only. Going past it ends the request with CURLE_OPERATION_TIMEDOUT,
// which is reported as ERROR_INTERNET_TIMEOUT.
constexpr long kConnectTimeoutSeconds = 15;
// A server that sends nothing for this long is given up.
constexpr long kStallSeconds = 60;
// A chain longer than this fails the request. Its code is not listed in ErrorOf, so it becomes
// ERROR_INTERNET_INTERNAL_ERROR.
constexpr long kMaxRedirects = 5;

// A session handle points to one of these, and its agent is passed to every request opened on it.
struct Session {
  std::string agent;
};

// The libcurl functions we call, bound at the first request.
class CurlApi {
public:
  CurlApi() = default;
  CurlApi(const CurlApi&) = delete;
  CurlApi& operator=(const CurlApi&) = delete;
  // The library stays loaded to the end of the process: what it set up at start may be in
  // use by atexit handlers of the libraries it brought.
  ~CurlApi() {
    if (initialised_)
      global_cleanup();
  }

  // Loads and initialises libcurl once; false when it is missing or refuses.
  bool Ready() {
    if (tried_)
      return initialised_;
    tried_ = true;
    // tried_ is set before loading, so a missing or unusable library is looked for only once and
    // later calls return false at once. RTLD_LOCAL keeps libcurl's symbols out of the global
    // namespace.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return false;
    const bool bound = Bind(library, &global_init, "curl_global_init") &&
                       Bind(library, &global_cleanup, "curl_global_cleanup") &&
                       Bind(library, &easy_init, "curl_easy_init") &&
                       Bind(library, &easy_setopt, "curl_easy_setopt") &&
                       Bind(library, &easy_perform, "curl_easy_perform") &&
                       Bind(library, &easy_getinfo, "curl_easy_getinfo") &&
                       Bind(library, &easy_cleanup, "curl_easy_cleanup") &&
                       Bind(library, &slist_append, "curl_slist_append") &&
                       Bind(library, &slist_free_all, "curl_slist_free_all");
    // When a symbol is missing, global_init is never called and initialised_ stays false. The
    // destructor then skips global_cleanup, so cleanup runs only after a successful init.
    initialised_ = bound && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised_;
  }

  // These stay null until Ready() returns true. Perform calls them only after that check.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;

private:
  // Each member's type comes from the libcurl declaration, so calls through it are checked against
  // the header's prototypes.
  template <typename Function>
  static bool Bind(void* library, Function* function, const char* name) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
  }

  bool tried_ = false;
  bool initialised_ = false;
};

// A request handle points to one of these. read_offset is where the next ReadFile starts; it only
// grows and never passes body.size().
struct Request {
  std::string headers; // raw, CRLF, the last response's only
  std::string body;
  long status = 0;
  std::size_t read_offset = 0;
};

// Both callbacks receive this through their user pointer. The strings belong to Perform's caller
// and must outlive easy_perform.
struct Transfer {
  std::string* headers;
  std::string* body;
  bool too_large = false;
};

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Returning fewer bytes than were offered makes libcurl abort with CURLE_WRITE_ERROR, which
  // callers report as ERROR_OUTOFMEMORY. Example: with 67,108,860 bytes kept, a 16-byte chunk
  // would pass 67,108,864 and is refused.
  if (transfer->body->size() + bytes > kMaxAnswerBytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body->append(data, bytes);
  return bytes;
}

std::size_t KeepHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // libcurl passes one header line per call, CRLF included, so appending the lines rebuilds the
  // raw block. After a 301 followed by a 200, only the 200 block remains.
  std::string line(data, bytes);
  // A redirect or an interim answer starts a new header block: only the last one counts.
  if (line.rfind("HTTP/", 0) == 0)
    transfer->headers->clear();
  if (transfer->headers->size() + bytes > kMaxAnswerBytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->headers->append(line);
  return bytes;
}

// Anything not listed becomes ERROR_INTERNET_INTERNAL_ERROR, including CURLE_FAILED_INIT from a
// library that could not be loaded.
DWORD ErrorOf(CURLcode code) {
  switch (code) {
  case CURLE_UNSUPPORTED_PROTOCOL:
    return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  case CURLE_URL_MALFORMAT:
    return ERROR_INTERNET_INVALID_URL;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return ERROR_INTERNET_NAME_NOT_RESOLVED;
  case CURLE_COULDNT_CONNECT:
    return ERROR_INTERNET_CANNOT_CONNECT;
  case CURLE_OPERATION_TIMEDOUT:
    return ERROR_INTERNET_TIMEOUT;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
    return ERROR_INTERNET_SECURE_FAILURE;
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
    return ERROR_INTERNET_CONNECTION_RESET;
  case CURLE_OUT_OF_MEMORY:
    return ERROR_OUTOFMEMORY;
  default:
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Handles are raw pointers to Session or Request objects, owned through the two sets. Each method
// checks membership in the matching set before casting, so an unknown or already closed handle
// fails with ERROR_INVALID_HANDLE.
class CurlInternet : public Internet {
public:
  CurlInternet() = default;
  // Frees every handle the caller never closed.
  ~CurlInternet() override {
    for (void* handle : sessions_)
      delete static_cast<Session*>(handle);
    for (void* handle : requests_)
      delete static_cast<Request*>(handle);
  }

  // The flags are ignored. Any access type that would use a proxy fails with
  // ERROR_INVALID_PARAMETER.
  HINTERNET Open(const std::string& agent, DWORD access_type, DWORD) override {
    if (access_type != INTERNET_OPEN_TYPE_PRECONFIG && access_type != INTERNET_OPEN_TYPE_DIRECT)
      return Fail(ERROR_INVALID_PARAMETER);
    auto* session = new Session{agent};
    sessions_.insert(session);
    return session;
  }

  HINTERNET OpenUrl(HINTERNET session, const std::string& url, const std::string& headers, DWORD,
                    DWORD_PTR) override {
    // The sets are separate, so a request handle passed here as a session also fails.
    if (!sessions_.count(session))
      return Fail(ERROR_INVALID_HANDLE);
    auto request = std::make_unique<Request>();
    // The whole exchange happens here. `headers` is sent as one extra request header line, and the
    // flags and context are ignored. On failure the unique_ptr frees the partly filled Request.
    CURLcode code = Perform(url, static_cast<Session*>(session)->agent, headers, nullptr,
                            &request->headers, &request->body, &request->status);
    if (code != CURLE_OK)
      return Fail(code == CURLE_WRITE_ERROR ? ERROR_OUTOFMEMORY : ErrorOf(code));
    // A handle is registered only after a successful transfer, so every registered request has its
    // whole answer.
    requests_.insert(request.get());
    return request.release();
  }

  BOOL QueryInfo(HINTERNET handle, DWORD info_level, void* buffer, DWORD* length) override {
    if (!requests_.count(handle) || !length)
      return FailCall(ERROR_INVALID_HANDLE);
    const auto* request = static_cast<Request*>(handle);
    std::string value;
    if (info_level == HTTP_QUERY_RAW_HEADERS_CRLF)
      value = request->headers;
    else if (info_level == HTTP_QUERY_STATUS_CODE)
      value = std::to_string(request->status);
    else
      return FailCall(ERROR_HTTP_HEADER_NOT_FOUND);
    // Example: 50 bytes of headers need 51. Given a length of 40, *length becomes 51 and the call
    // fails. Given 51, all 51 bytes are copied and *length becomes 50.
    const DWORD needed = static_cast<DWORD>(value.size() + 1);
    if (!buffer || *length < needed) {
      *length = needed;
      return FailCall(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, value.c_str(), needed);
    *length = needed - 1;
    return TRUE;
  }

  BOOL ReadFile(HINTERNET handle, void* buffer, DWORD to_read, DWORD* read) override {
    if (!requests_.count(handle) || !read || (!buffer && to_read))
      return FailCall(ERROR_INVALID_HANDLE);
    auto* request = static_cast<Request*>(handle);
    // Once the body is used up, count is 0, *read is 0 and the call still returns TRUE, which the
    // caller takes as the end.
    const std::size_t left = request->body.size() - request->read_offset;
    const std::size_t count = std::min<std::size_t>(left, to_read);
    if (count)
      std::memcpy(buffer, request->body.data() + request->read_offset, count);
    request->read_offset += count;
    *read = static_cast<DWORD>(count);
    return TRUE;
  }

  // Closing a session leaves the requests opened on it usable, since each Request holds its own
  // answer.
  BOOL CloseHandle(HINTERNET handle) override {
    if (sessions_.erase(handle)) {
      delete static_cast<Session*>(handle);
      return TRUE;
    }
    if (requests_.erase(handle)) {
      delete static_cast<Request*>(handle);
      return TRUE;
    }
    return FailCall(ERROR_INVALID_HANDLE);
  }

  // Successful calls do not reset it, so it means something only right after a failure.
  DWORD LastError() override { return last_error_; }

  bool PostJson(const std::string& url, const std::string& json, HttpResponse* response) override {
    return PostBytes(url, "application/json", json, response);
  }

  bool PostBytes(const std::string& url, const std::string& content_type, const std::string& body,
                 HttpResponse* response) override {
    std::string headers;
    HttpResponse answer;
    // Every POST uses this fixed agent. The response headers are collected because Perform needs a
    // place for them, and are then dropped.
    CURLcode code = Perform(url, "VEQHTTPCLIENT", "Content-Type: " + content_type, &body, &headers,
                            &answer.body, &answer.status);
    if (code != CURLE_OK) {
      Fail(code == CURLE_WRITE_ERROR ? ERROR_OUTOFMEMORY : ErrorOf(code));
      return false;
    }
    // `response` may be null, and it is left untouched when the POST fails.
    if (response)
      *response = std::move(answer);
    return true;
  }

private:
  // Fail serves the calls that return a handle and FailCall those that return BOOL. Both record
  // the code for LastError.
  std::nullptr_t Fail(DWORD error) {
    last_error_ = error;
    return nullptr;
  }
  BOOL FailCall(DWORD error) {
    last_error_ = error;
    return FALSE;
  }

  // One whole request: GET, or POST of `post_body` when given.
  CURLcode Perform(const std::string& url, const std::string& agent,
                   const std::string& extra_header, const std::string* post_body,
                   std::string* headers, std::string* body, long* status) {
    if (!curl_.Ready())
      return CURLE_FAILED_INIT;
    // Each call gets a new easy handle that is cleaned up at its end, so no connection is shared
    // between calls.
    CURL* curl = curl_.easy_init();
    if (!curl)
      return CURLE_FAILED_INIT;
    Transfer transfer{headers, body};
    // The list stays null without an extra header, and curl_slist_free_all accepts null.
    curl_slist* header_list = nullptr;
    if (!extra_header.empty())
      header_list = curl_.slist_append(header_list, extra_header.c_str());
    curl_.easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The URL comes from settings and from what a person types: nothing but the web.
    curl_.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Limiting redirect targets as well keeps a redirect from moving a web URL onto another
    // scheme.
    curl_.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_.easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_.easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // Keeps libcurl from using signals, for instance for name lookup timeouts, which matters when
    // requests run outside the main thread.
    curl_.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // A transfer slower than 1 byte per second for kStallSeconds ends with
    // CURLE_OPERATION_TIMEDOUT.
    curl_.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Never a cached answer: what the server says now.
    curl_.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_.easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
    curl_.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_.easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepHeader);
    curl_.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (header_list)
      curl_.easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    if (post_body) {
      // libcurl does not copy these bytes, and post_body stays alive until easy_perform returns.
      // The size is set explicitly so that a body containing NUL bytes is sent whole.
      curl_.easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->data());
      curl_.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(post_body->size()));
    }
    CURLcode code = curl_.easy_perform(curl);
    // The status is read only on success. After a failure it keeps its earlier value, which is 0
    // in a new Request or HttpResponse.
    if (code == CURLE_OK)
      curl_.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    // The list is freed only now, because libcurl uses it throughout the transfer.
    curl_.slist_free_all(header_list);
    curl_.easy_cleanup(curl);
    return code;
  }

  // curl_ is loaded on the first request and shared by every request. The sets are both the
  // ownership record and the check for valid handles.
  CurlApi curl_;
  std::set<void*> sessions_;
  std::set<void*> requests_;
  DWORD last_error_ = ERROR_SUCCESS;
};

} // namespace

// Building the facility loads nothing: libcurl is opened only by the first request.
std::unique_ptr<Internet> MakeCurlInternet() {
  return std::make_unique<CurlInternet>();
}

} // namespace veq::platform
