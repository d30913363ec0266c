/*
 * Forwards each GET and POST that reaches a loopback port to the target server, and copies back
 * the status, body and content type. The constructor binds the port and runs the accept loop on a
 * thread of its own; the destructor stops that loop and joins the thread. Per-path hit counts and
 * one-shot hooks live in Impl behind one mutex. The handler thread and the test's calls to
 * BeforePath and hits() both use them.
 */
#include "tests/support/http_relay.h"

#include <chrono>
#include <httplib.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace veq::test {

struct HttpRelay::Impl {
  httplib::Server server;
  std::thread thread;
  std::string target;
  int port = 0;
  // Guards hooks and hits. It is mutable so that the const hits() can lock it.
  mutable std::mutex mutex;
  std::map<std::string, std::function<void()>> hooks;
  std::map<std::string, int> hits;

  void Relay(const httplib::Request& request, httplib::Response& response) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      // The hit is counted before the hook runs and before forwarding, so a request that ends in
      // 502 still counts.
      ++hits[request.path];
      auto found = hooks.find(request.path);
      if (found != hooks.end()) {
        // The hook is moved out and erased under the lock, so it fires once. It runs after the
        // lock is released, so a hook that blocks, such as one that stops the server, does not
        // hold up other requests or hits().
        hook = std::move(found->second);
        hooks.erase(found);
      }
    }
    if (hook)
      hook();
    httplib::Client client(target);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Headers headers;
    // Only these two headers go through; cookies and any other headers are dropped.
    for (const char* name : {"Accept", "Authorization"}) {
      if (request.has_header(name))
        headers.emplace(name, request.get_header_value(name));
    }
    const std::string content_type = request.get_header_value("Content-Type");
    // request.target keeps the query string. A POST with no Content-Type is sent as text/plain.
    httplib::Result result = request.method == "GET"
                                 ? client.Get(request.target, headers)
                                 : client.Post(request.target, headers, request.body,
                                               content_type.empty() ? "text/plain" : content_type);
    // A refused connection or a timeout leaves no result at all, and that becomes 502.
    if (!result) {
      response.status = 502;
      response.set_content("the server does not answer", "text/plain");
      return;
    }
    response.status = result->status;
    response.set_content(result->body, result->get_header_value("Content-Type"));
  }
};

HttpRelay::HttpRelay(const std::string& target) : impl_(std::make_unique<Impl>()) {
  impl_->target = target;
  if (!impl_->target.empty() && impl_->target.back() == '/')
    impl_->target.pop_back();
  // The handlers hold `this`, so the relay must stay at one address while it listens.
  auto relay = [this](const httplib::Request& request, httplib::Response& response) {
    impl_->Relay(request, response);
  };
  // The regex ".*" routes every path. Methods other than GET and POST are not routed.
  impl_->server.Get(".*", relay);
  impl_->server.Post(".*", relay);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0)
    throw std::runtime_error("the relay cannot listen on 127.0.0.1");
  // The server is stopped in the destructor, and the thread is joined there.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the accept loop runs would be lost: wait for it.
  while (!impl_->server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpRelay::~HttpRelay() {
  impl_->server.stop();
  if (impl_->thread.joinable())
    impl_->thread.join();
}

std::string HttpRelay::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void HttpRelay::BeforePath(const std::string& path, std::function<void()> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->hooks[path] = std::move(hook);
}

int HttpRelay::hits(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->hits.find(path);
  return found == impl_->hits.end() ? 0 : found->second;
}

} // namespace veq::test
