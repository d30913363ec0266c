/*
 * Holds the `veqseal ui` pieces and the order they need. The constructor blocks SIGINT and SIGTERM
 * in the calling thread, so every thread started later inherits the block, and a watch thread
 * takes those signals with sigtimedwait and stops the channel. Start fails unless MakeDriver ran
 * first, then makes the renderer, the session and the server. Serve runs the session and then
 * stops the channel and the server. The destructor takes the pieces down and restores the old
 * signal mask.
 */
#include "host/webui/browser_front_end.h"

#include <ctime>
#include <pthread.h>

namespace veq::host::webui {

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

} // namespace

BrowserFrontEnd::BrowserFrontEnd() {
  // Every thread started from here on leaves the stop signals to the watch below.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, &old_mask_);
  // Ignoring SIGPIPE makes a write to a closed connection fail with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  signal_watch_ = std::thread([this, signals] {
    // Waiting in 200 ms slices lets the loop see done_, so the destructor's join waits at most
    // about one slice.
    const timespec slice{0, 200 * 1000 * 1000};
    while (!done_) {
      if (sigtimedwait(&signals, nullptr, &slice) > 0)
        channel_.Stop();
    }
  });
}

BrowserFrontEnd::~BrowserFrontEnd() {
  if (server_)
    server_->Stop();
  server_.reset();
  // The renderer's thread calls into the session: it goes first.
  renderer_.reset();
  session_.reset();
  done_ = true;
  signal_watch_.join();
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

std::unique_ptr<platform::Driver> BrowserFrontEnd::MakeDriver() {
  auto driver = std::make_unique<BrowserDriver>(channel_);
  driver_ = driver.get();
  return driver;
}

bool BrowserFrontEnd::Start(hosting::HostedDocument& document, int port,
                            const std::string& cache_folder, const std::string& start_folder,
                            std::string* error) {
  if (!driver_) {
    *error = "the browser's driver was not installed";
    return false;
  }
  renderer_ = std::make_unique<PageRenderer>(cache_folder, [this] {
    if (session_)
      session_->PublishPages();
  });
  session_ = std::make_unique<UiSession>(document, channel_, *driver_, *renderer_);
  server_ = std::make_unique<UiServer>(channel_, *renderer_, MakeAccessToken(), start_folder);
  return server_->Start(port, error);
}

std::string BrowserFrontEnd::Url() const {
  return server_ ? server_->Url() : std::string();
}

void BrowserFrontEnd::Serve() {
  if (!session_)
    return;
  session_->Run();
  channel_.Stop();
  server_->Stop();
}

} // namespace veq::host::webui
