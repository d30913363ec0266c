// `veqseal ui` as one piece: the channel between the page and the word processor, the
// Driver that plays the person at the browser, the pages' renderer, the web server and the
// session loop. SIGINT and SIGTERM end the session cleanly: they are taken by a thread of
// their own from the moment the front end exists, so make it before any other thread.
#pragma once

#include "host/hosting/hosted_document.h"
#include "host/webui/browser_driver.h"
#include "host/webui/page_renderer.h"
#include "host/webui/ui_channel.h"
#include "host/webui/ui_server.h"
#include "host/webui/ui_session.h"

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

namespace veq::host::webui {

class BrowserFrontEnd {
public:
  BrowserFrontEnd();
  ~BrowserFrontEnd();
  BrowserFrontEnd(const BrowserFrontEnd&) = delete;
  BrowserFrontEnd& operator=(const BrowserFrontEnd&) = delete;

  // The Driver to install in the Platform before the document opens.
  std::unique_ptr<platform::Driver> MakeDriver();
  // Starts serving `document` on 127.0.0.1:port (0: a free one); pages are cached under
  // `cache_folder`, the open-file dialog starts in `start_folder`. False with `error` set.
  bool Start(hosting::HostedDocument& document, int port, const std::string& cache_folder,
             const std::string& start_folder, std::string* error);
  std::string Url() const;
  // Serves until the page closes or goes away, or a stop signal comes; then the server stops.
  void Serve();

private:
  UiChannel channel_;
  sigset_t old_mask_{};
  std::atomic<bool> done_{false};
  std::thread signal_watch_;
  BrowserDriver* driver_ = nullptr; // owned by the Platform
  std::unique_ptr<PageRenderer> renderer_;
  std::unique_ptr<UiSession> session_;
  std::unique_ptr<UiServer> server_;
};

} // namespace veq::host::webui
