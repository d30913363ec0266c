// The web server of `veqseal ui`: on 127.0.0.1 only, every request carrying the session's
// random access token (query "t") or refused with 403, so other local users cannot drive the
// session. It serves the page (embedded in the binary) and the page's calls, which only read
// what the UiChannel and the PageRenderer hold or hand the page's answers and events over.
#pragma once

#include "host/webui/page_renderer.h"
#include "host/webui/ui_channel.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace veq::host::webui {

// 32 hex digits from the system's random source.
std::string MakeAccessToken();

// True when `given` is `token`, compared in time that does not depend on where they differ.
bool TokenMatches(const std::string& given, const std::string& token);

class UiServer {
public:
  // `start_folder` is where the open-file dialog starts.
  UiServer(UiChannel& channel, PageRenderer& renderer, std::string token, std::string start_folder);
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and serves on threads of its own. False with
  // `error` set when the port cannot be had.
  bool Start(int port, std::string* error);
  // Stops serving and waits for the threads.
  void Stop();

  int Port() const { return port_; }
  // http://127.0.0.1:PORT/?t=TOKEN
  std::string Url() const;

private:
  void Route();

  UiChannel& channel_;
  PageRenderer& renderer_;
  std::string token_;
  std::string start_folder_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> listen_failed_{false};
  int port_ = 0;
};

} // namespace veq::host::webui
