/*
 * Serves the page's HTTP calls with cpp-httplib. Every request first passes a token check in the
 * pre-routing handler, and only then reaches a route. Each route reads from the UiChannel or the
 * PageRenderer, or hands answers and events to the channel. Start installs the routes, binds and
 * runs the listener on its own thread. Stop ends it and joins that thread.
 */
#include "host/webui/ui_server.h"

#include "host/webui/file_browser.h"
#include "host/webui/page_assets.h"

#include <chrono>
#include <cstdint>
#include <httplib.h>
#include <random>
#include <thread>

namespace veq::host::webui {

namespace {

using nlohmann::json;

// A long poll answers at the latest after this, so proxies and timers never cut it.
constexpr auto kPollWait = std::chrono::seconds(15);

// The replace error handler turns invalid UTF-8 in strings into replacement characters instead of
// throwing. no-store keeps every poll from being served out of a cache.
void SendJson(httplib::Response& response, const json& body) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void SendPng(httplib::Response& response, const std::optional<std::string>& png) {
  if (!png) {
    // A missing picture is a bare 404 with no body.
    response.status = 404;
    return;
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(*png, "image/png");
}

// Only plain decimal digits count: "12" gives 12, while "1a", "" or a missing parameter give 0. A
// number grown near the 64-bit limit also gives 0.
std::uint64_t NumberParam(const httplib::Request& request, const char* name) {
  if (!request.has_param(name))
    return 0;
  const std::string text = request.get_param_value(name);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 10)
      return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<json> JsonBody(const httplib::Request& request) {
  // Parses without exceptions; malformed text or any non-object gives nothing.
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return std::nullopt;
  return body;
}

// Splits on ';' and drops empty pieces: "*.docx;;*.doc" gives "*.docx" and "*.doc". The ';'
// appended to the text flushes the last piece.
std::vector<std::string> Patterns(const std::string& text) {
  std::vector<std::string> patterns;
  std::string pattern;
  for (char c : text + ";") {
    if (c == ';') {
      if (!pattern.empty())
        patterns.push_back(pattern);
      pattern.clear();
    } else {
      pattern += c;
    }
  }
  return patterns;
}

} // namespace

std::string MakeAccessToken() {
  std::random_device random;
  std::string token;
  const char* digits = "0123456789abcdef";
  // Four 32-bit draws, each written a byte at a time from the low end, with the low nibble first,
  // make 4 × 4 × 2 = 32 hex digits.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = random();
    for (int j = 0; j < 4; ++j) {
      token += digits[word & 0xF];
      token += digits[(word >> 4) & 0xF];
      word >>= 8;
    }
  }
  return token;
}

bool TokenMatches(const std::string& given, const std::string& token) {
  // An empty token never matches, so a server without one refuses every request.
  if (given.size() != token.size() || token.empty())
    return false;
  unsigned char difference = 0;
  // XORs every position into one byte and never stops early, so the time taken does not depend on
  // where the strings differ.
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

UiServer::UiServer(UiChannel& channel, PageRenderer& renderer, std::string token,
                   std::string start_folder)
    : channel_(channel), renderer_(renderer), token_(std::move(token)),
      start_folder_(std::move(start_folder)), server_(std::make_unique<httplib::Server>()) {}

UiServer::~UiServer() {
  Stop();
}

std::string UiServer::Url() const {
  // The token rides in the query, where the pre-routing handler looks for it.
  return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + token_;
}

bool UiServer::Start(int port, std::string* error) {
  Route();
  // Port 0 asks the system for a free port; a failed bind leaves -1.
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                    : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return false;
  }
  listener_ = std::thread([this] {
    // listen_after_bind blocks until Stop.
    if (!server_->listen_after_bind())
      listen_failed_ = true;
  });
  // A stop before the listener runs would be lost and leave it listening for ever.
  while (!server_->is_running() && !listen_failed_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void UiServer::Stop() {
  if (server_)
    server_->stop();
  // The joinable guard makes the join happen once, when Stop is called explicitly and again by the
  // destructor.
  if (listener_.joinable())
    listener_.join();
}

void UiServer::Route() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // A missing "t" reads as an empty string, which never matches.
        if (TokenMatches(request.get_param_value("t"), token_))
          return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        response.set_content("403 forbidden: this session's access token is missing or wrong\n",
                             "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(PageHtml(), "text/html; charset=utf-8");
  });
  server.Get("/api/poll", [this](const httplib::Request& request, httplib::Response& response) {
    // Without `since` the value is 0, and the version starts at 1, so a page's first poll returns
    // at once.
    SendJson(response, channel_.Poll(NumberParam(request, "since"), kPollWait));
  });
  server.Post("/api/answer", [this](const httplib::Request& request, httplib::Response& response) {
    auto body = JsonBody(request);
    // The whole body, id included, goes over as the answer.
    if (!body || !(*body)["id"].is_number_unsigned()) {
      response.status = 400;
      return;
    }
    const bool taken = channel_.Answer((*body)["id"].get<std::uint64_t>(), *body);
    // 409 tells the page that its answer came for a request no longer waiting.
    response.status = taken ? 200 : 409;
    SendJson(response, {{"taken", taken}});
  });
  server.Post("/api/event", [this](const httplib::Request& request, httplib::Response& response) {
    auto body = JsonBody(request);
    auto event = body ? ParsePageEvent(*body) : std::nullopt;
    if (!event) {
      response.status = 400;
      return;
    }
    channel_.PostEvent(*event);
    SendJson(response, {{"taken", true}});
  });
  server.Get("/api/seal", [this](const httplib::Request& request, httplib::Response& response) {
    // A missing or malformed "n" asks for seal 0.
    SendPng(response, channel_.SealPicture(static_cast<int>(NumberParam(request, "n"))));
  });
  server.Get("/api/page", [this](const httplib::Request& request, httplib::Response& response) {
    SendPng(response, renderer_.Page(request.get_param_value("key"),
                                     static_cast<int>(NumberParam(request, "n"))));
  });
  server.Get("/api/picture", [this](const httplib::Request& request, httplib::Response& response) {
    // Ids start at 1, so a missing id finds no picture.
    SendPng(response, channel_.RequestPicture(NumberParam(request, "id")));
  });
  server.Get("/api/files", [this](const httplib::Request& request, httplib::Response& response) {
    // The folder and the ';'-separated patterns come from the query; the dialog's start folder is
    // passed along with them.
    SendJson(response, ListFolder(request.get_param_value("folder"), start_folder_,
                                  Patterns(request.get_param_value("patterns"))));
  });
}

} // namespace veq::host::webui
