// Downloads through the Internet facility and the server time read from the time page.
#include "platform/inet/internet.h"
#include "src/sources/server_data.h"
#include "tests/sources/server_fixture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace veq::test {
namespace {

using sources::CGetESealServerData;

// Uses the shared fixture alone: the fake server, the components and the settings helpers.
class ServerTimeTest : public SealServerTest {};

// Midnight of 2010-01-02 in the test zone (UTC+8).
constexpr std::int64_t kMidnight20100102 = 1262390400 - 8 * 3600;

// The time page URL is the TimeStampURL setting. The cases cover the accepted layouts and the
// range limits.
TEST_F(ServerTimeTest, TimePageFormatsAndBounds) {
  PointTimeStampAt(server_.url() + "time");
  // Leading blanks and line breaks are skipped. Text of 19 or more characters is read as date and
  // time from its first 19 characters; shorter text is read from its first 10 only. Times are
  // local (UTC+8), so 03:04:05 adds 3*3600 + 4*60 + 5 = 11045 to the midnight value. Years outside
  // 1971 through 2037, and any field that is out of range, signed or not two digits wide, give 0.
  const struct {
    const char* page;
    std::int64_t expected;
  } cases[] = {
      {"2010-01-02", kMidnight20100102},
      {"2010-01-02 03:04:05", kMidnight20100102 + 3 * 3600 + 4 * 60 + 5},
      {"  \r\n2010-01-02 03:04:05\r\n", kMidnight20100102 + 3 * 3600 + 4 * 60 + 5},
      {"2010-01-02 03:04:05.123 CST", kMidnight20100102 + 3 * 3600 + 4 * 60 + 5},
      {"2010-01-02xx", kMidnight20100102}, // shorter than 19: the first 10 count
      {"1970-01-02", 0},                   // before 1971
      {"1971-01-01", 31536000 - 8 * 3600},
      {"2037-12-31", 2145830400 - 8 * 3600},
      {"2038-01-01", 0},
      {"2010-13-01", 0},
      {"2010-00-10", 0},
      {"2010-01-32", 0},
      {"2010-01-00", 0},
      {"2010-1-2", 0},
      {"garbage", 0},
      {"", 0},
      {"2010-01-02 garbage!!", 0}, // 19 characters that are no time
      // Fields with a sign or beyond their range are no date (the conversion would carry them
      // into a neighbouring day, month or year).
      {"1971-01--1", 0},
      {"2010--1-02", 0},
      {"2010-01-02 -1:00:00", 0},
      {"2010-01-02 03:-4:05", 0},
      {"2037-12-31 99:00:00", 0},
      {"2010-01-02 03:60:05", 0},
      {"2010-01-02 24:00:00", 0},
      {"2010-01-02 23:59:59", kMidnight20100102 + 86399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    server_.SetTimeText(c.page);
    // A fresh client per case, so nothing carries over between pages.
    CGetESealServerData data;
    EXPECT_EQ(data.GetServerTime(), c.expected);
  }
}

// Without a TimeStampURL the answer is 0 and no request reaches the server, whether the setting is
// absent or empty.
TEST_F(ServerTimeTest, NoTimeStampUrlAsksNobody) {
  CGetESealServerData data;
  EXPECT_EQ(data.GetServerTime(), 0);
  PointTimeStampAt("");
  EXPECT_EQ(data.GetServerTime(), 0);
  EXPECT_EQ(server_.hits("/time"), 0);
}

TEST_F(ServerTimeTest, UnreachableServerGivesZeroAndTheStep) {
  std::string url;
  {
    // The fake server closes its port when it leaves scope, leaving a URL nobody answers.
    FakeSealServer gone;
    url = gone.url() + "time";
  } // nobody listens on its port any more
  PointTimeStampAt(url);
  CGetESealServerData data;
  EXPECT_EQ(data.GetServerTime(), 0);
  // The message names the step that failed, InternetOpenUrl, with the error number in hex.
  EXPECT_EQ(data.error(), Ansi("处理InternetOpenUrl时产生了错误。错误号: 2efd。"));
}

TEST_F(ServerTimeTest, DownloadRefusesWhatIsNoWebAddress) {
  CGetESealServerData data;
  // A file URL is refused at the InternetOpenUrl step, before anything is read.
  EXPECT_EQ(data.Download("file:///etc/passwd", 0, ""), "");
  EXPECT_EQ(data.error(), Ansi("处理InternetOpenUrl时产生了错误。错误号: 2ee6。"));
}

TEST_F(ServerTimeTest, DownloadToTextStopsAtNulAndToFileKeepsEveryByte) {
  std::string body;
  // 10000 bytes exceed three 3200-byte reads (9600), so the read loop has to fetch a fourth chunk.
  for (int i = 0; i < 10000; ++i)
    body += static_cast<char>('a' + i % 26);
  server_.SetTimeText(body); // longer than three chunks
  CGetESealServerData data;
  // Mode 0 answers the body as text.
  EXPECT_EQ(data.Download(server_.url() + "time", 0, ""), body);

  const std::string path = test_platform_.path("download.bin");
  // Mode 1 writes the body to the path and answers empty.
  EXPECT_EQ(data.Download(server_.url() + "time", 1, path), "");
  EXPECT_EQ(platform::Current().files->ReadAll(path).value_or(""), body);

  server_.SetTimeText(std::string("abc\0def", 7));
  // Text mode stops at the first NUL, while file mode keeps all seven bytes.
  EXPECT_EQ(data.Download(server_.url() + "time", 0, ""), "abc");
  EXPECT_EQ(data.Download(server_.url() + "time", 1, path), "");
  EXPECT_EQ(platform::Current().files->ReadAll(path).value_or(""), std::string("abc\0def", 7));
}

TEST_F(ServerTimeTest, DownloadIntoAFolderThatIsMissingStops) {
  CGetESealServerData data;
  // A path in a missing folder stops the download with an error naming CreateFile.
  EXPECT_EQ(data.Download(server_.url() + "time", 1, test_platform_.path("no/such/file")), "");
  EXPECT_NE(data.error().find("CreateFile"), std::string::npos);
}

// The facility in its own terms: the raw headers are asked for their size first.
TEST_F(ServerTimeTest, RawHeadersComeSizeFirst) {
  platform::Internet& inet = *platform::Current().inet;
  HINTERNET session = inet.Open("VEQHTTPDOWNLOAD", INTERNET_OPEN_TYPE_PRECONFIG, 0);
  ASSERT_NE(session, nullptr);
  HINTERNET request = inet.OpenUrl(session, server_.url() + "time", "", INTERNET_FLAG_RELOAD, 1);
  ASSERT_NE(request, nullptr);
  DWORD length = 0;
  // A null buffer asks for the size: the call fails with ERROR_INSUFFICIENT_BUFFER and sets
  // length.
  EXPECT_FALSE(inet.QueryInfo(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length));
  EXPECT_EQ(inet.LastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::string headers(length, '\0');
  ASSERT_TRUE(inet.QueryInfo(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length));
  // The second call reports the bytes it wrote, so resizing trims the spare room.
  headers.resize(length);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  EXPECT_TRUE(inet.CloseHandle(request));
  EXPECT_TRUE(inet.CloseHandle(session));
  // Closing a handle that is already closed fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(inet.CloseHandle(session));
  EXPECT_EQ(inet.LastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// An Internet that serves one body and records every call, failing the step it is told to.
class RecordingInternet : public platform::Internet {
public:
  HINTERNET Open(const std::string& agent, DWORD access_type, DWORD flags) override {
    calls.push_back("Open " + agent + " " + std::to_string(access_type) + " " +
                    std::to_string(flags));
    // Handles are the addresses of two members, so CloseHandle tells the session from the request
    // by comparing pointers.
    return Step("Open") ? &session_ : nullptr;
  }
  HINTERNET OpenUrl(HINTERNET, const std::string& url, const std::string& headers, DWORD flags,
                    DWORD_PTR context) override {
    calls.push_back("OpenUrl " + url + " [" + headers + "] " + std::to_string(flags) + " " +
                    std::to_string(context));
    return Step("OpenUrl") ? &request_ : nullptr;
  }
  BOOL QueryInfo(HINTERNET, DWORD level, void* buffer, DWORD* length) override {
    calls.push_back("QueryInfo " + std::to_string(level) + (buffer ? " buffer" : " size"));
    const std::string headers = "HTTP/1.1 200 OK\r\n\r\n";
    if (!buffer) {
      *length = static_cast<DWORD>(headers.size() + 1);
      // 12150 is 0x2f76, the number the "QueryInfo size" case expects.
      last_error = fail == "QueryInfo size" ? 12150 : ERROR_INSUFFICIENT_BUFFER;
      return FALSE;
    }
    if (!Step("QueryInfo buffer"))
      return FALSE;
    std::memcpy(buffer, headers.c_str(), headers.size() + 1);
    return TRUE;
  }
  BOOL ReadFile(HINTERNET, void* buffer, DWORD to_read, DWORD* read) override {
    calls.push_back("ReadFile " + std::to_string(to_read));
    // The first read always succeeds, so a "ReadFile" failure hits the second read.
    if (at_ > 0 && !Step("ReadFile"))
      return FALSE;
    *read = static_cast<DWORD>(std::min<std::size_t>(to_read, body.size() - at_));
    std::memcpy(buffer, body.data() + at_, *read);
    at_ += *read;
    return TRUE;
  }
  BOOL CloseHandle(HINTERNET handle) override {
    calls.push_back(handle == &session_ ? "Close session" : "Close request");
    return TRUE;
  }
  DWORD LastError() override { return last_error; }
  // Download never posts, so this answers false.
  bool PostJson(const std::string&, const std::string&, platform::HttpResponse*) override {
    return false;
  }

  std::string body = std::string(7000, 'x');
  std::string fail; // the step that fails
  DWORD last_error = 0;
  std::vector<std::string> calls;

private:
  bool Step(const std::string& step) {
    if (fail != step)
      return true;
    // 12345 is 0x3039, the number in most of the expected messages.
    last_error = 12345;
    return false;
  }
  int session_ = 0;
  int request_ = 0;
  std::size_t at_ = 0;
};

// Each case fails one step and checks two things: the message naming that step, and that every
// handle opened so far is closed, request before session. 2147483648 is 0x80000000
// (INTERNET_FLAG_RELOAD) and 22 is HTTP_QUERY_RAW_HEADERS_CRLF; "HttpQueryInfo 1" and "2" tell the
// size query from the buffer query.
TEST_F(ServerTimeTest, DownloadCallsInOrderAndNamesTheFailingStep) {
  const struct {
    const char* fail;
    const char* message; // UTF-8; "" when it succeeds
    std::vector<std::string> calls;
  } cases[] = {
      {"",
       "",
       {"Open VEQHTTPDOWNLOAD 0 0", "OpenUrl http://h/t [] 2147483648 1", "QueryInfo 22 size",
        "QueryInfo 22 buffer", "ReadFile 3200", "ReadFile 3200", "ReadFile 3200", "ReadFile 3200",
        "Close request", "Close session"}},
      {"Open", "处理InternetOpen时产生了错误。错误号: 3039。", {"Open VEQHTTPDOWNLOAD 0 0"}},
      {"OpenUrl",
       "处理InternetOpenUrl时产生了错误。错误号: 3039。",
       {"Open VEQHTTPDOWNLOAD 0 0", "OpenUrl http://h/t [] 2147483648 1", "Close session"}},
      {"QueryInfo size",
       "处理HttpQueryInfo 1时产生了错误。错误号: 2f76。",
       {"Open VEQHTTPDOWNLOAD 0 0", "OpenUrl http://h/t [] 2147483648 1", "QueryInfo 22 size",
        "Close request", "Close session"}},
      {"QueryInfo buffer",
       "处理HttpQueryInfo 2时产生了错误。错误号: 3039。",
       {"Open VEQHTTPDOWNLOAD 0 0", "OpenUrl http://h/t [] 2147483648 1", "QueryInfo 22 size",
        "QueryInfo 22 buffer", "Close request", "Close session"}},
      {"ReadFile",
       "处理InternetReadFile时产生了错误。错误号: 3039。",
       {"Open VEQHTTPDOWNLOAD 0 0", "OpenUrl http://h/t [] 2147483648 1", "QueryInfo 22 size",
        "QueryInfo 22 buffer", "ReadFile 3200", "ReadFile 3200", "Close request", "Close session"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    auto inet = std::make_unique<RecordingInternet>();
    RecordingInternet& recorded = *inet;
    recorded.fail = c.fail;
    // Swapping the Platform's Internet makes CGetESealServerData go through the recorder. recorded
    // stays valid while the platform holds the object.
    test_platform_.platform().inet = std::move(inet);
    CGetESealServerData data;
    const std::string text = data.Download("http://h/t", 0, "");
    // A success answers the whole 7000-byte body, and a failure answers empty text.
    EXPECT_EQ(text, *c.message ? "" : recorded.body);
    EXPECT_EQ(data.error(), Ansi(c.message));
    EXPECT_EQ(recorded.calls, c.calls);
  }
}

} // namespace
} // namespace veq::test
