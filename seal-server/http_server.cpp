#include "seal-server/http_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <memory>
#include <pthread.h>
#include <thread>

namespace veqserver {
namespace {

void Send(httplib::Response& out, const Response& response) {
  out.status = response.status;
  out.set_content(response.body, response.content_type.c_str());
}

std::string HostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

bool ServeUntilStopped(SealService& service, const ListenOptions& options, std::string& error) {
  // Every thread started from here on (the server's workers) leaves the stop signals to the
  // waiting thread below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-answer is that request's failure, not the server's end.
  std::signal(SIGPIPE, SIG_IGN);

  const bool tls = !options.tls_cert.empty();
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    auto secure =
        std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
    if (!secure->is_valid()) {
      error = "cannot use the TLS certificate " + options.tls_cert + " and key " + options.tls_key;
      return false;
    }
    server = std::move(secure);
  } else {
    server = std::make_unique<httplib::Server>();
  }

  server->set_payload_max_length(options.max_body);
  server->set_read_timeout(30, 0);
  server->set_write_timeout(30, 0);
  server->Get("/time", [&service](const httplib::Request&, httplib::Response& out) {
    Send(out, service.Time());
  });
  server->Post("/tsa", [&service](const httplib::Request& in, httplib::Response& out) {
    Send(out, service.TimeStamp(in.get_header_value("Content-Type"), in.body));
  });
  server->Post(R"(/api/[a-z\-]+)", [&service](const httplib::Request& in, httplib::Response& out) {
    Send(out, service.Post(in.path, in.body, in.remote_addr));
  });
  // Statuses the library answers by itself (404, 405, 413...) get the same JSON error body.
  server->set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (!out.body.empty())
      return;
    const char* text = out.status == 413   ? "request body too large"
                       : out.status == 404 ? "no such page"
                                           : "request refused";
    Send(out, ErrorResponse(out.status, text));
  });

  const int port = options.port == 0
                       ? server->bind_to_any_port(options.host)
                       : (server->bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) {
    error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
    return false;
  }
  std::printf("listening on %s://%s:%d\n", tls ? "https" : "http", HostForUrl(options.host).c_str(),
              port);
  std::fflush(stdout);

  std::atomic<bool> listener_ended{false};
  std::thread stopper([&server, &listener_ended, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // A stop asked for before the listener runs would be forgotten by the library: a signal
    // that comes right after the "listening" line waits until the listener is there to stop.
    while (!listener_ended && !server->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->stop();
  });
  const bool served = server->listen_after_bind();
  listener_ended = true;
  if (!served) {
    // The listener failed on its own: wake the waiting thread so it can end.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  if (!served)
    error = "the server stopped unexpectedly";
  return served;
}

} // namespace veqserver
