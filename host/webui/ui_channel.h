// The meeting point of the word processor's thread and the web server's threads. The word
// processor owns the document and every window, so it alone acts on them: it publishes what
// the page shows (the seals, the pages, the progress), takes the page's events one at a time,
// and while the system waits for the person it posts one request and blocks until the page
// answers it. The server's threads only read what was published and hand over answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::webui {

// What the person did on the page, outside any request.
struct PageEvent {
  enum class Kind { kClick, kContextMenu, kDrag, kClose };
  Kind kind = Kind::kClick;
  int seal = -1;      // 0-based
  int x = 0, y = 0;   // kContextMenu: the position in the seal, in pixels
  int dx = 0, dy = 0; // kDrag: how far the seal was dragged, in pixels
};

// Reads an event from its JSON form ({"type": "click"|"menu"|"drag"|"close", "seal", "x",
// "y", "dx", "dy"}); nothing when it is not one.
std::optional<PageEvent> ParsePageEvent(const nlohmann::json& body);

class UiChannel {
public:
  using Clock = std::chrono::steady_clock;

  // A page that polled once and then not for `page_timeout` has gone (closed without saying).
  explicit UiChannel(Clock::duration page_timeout = std::chrono::seconds(30))
      : page_timeout_(page_timeout) {}

  // --- the word processor's thread -------------------------------------------------------
  // Shows `request` (a JSON object; its "id" is set here) with an optional picture, and waits
  // for the page's answer. Nothing when the session is stopping or the page went away.
  std::optional<nlohmann::json> Ask(nlohmann::json request, std::string picture_png = {});
  // Replaces what the page shows of the document; `seal_pictures` by seal index (PNG).
  void Publish(nlohmann::json document_state, std::map<int, std::string> seal_pictures);
  // The document's pages ({"key", "ready", "count", "error"}); from any thread.
  void SetPages(nlohmann::json pages);
  // The progress window: null hides it.
  void SetProgress(nlohmann::json progress);
  // A line the page shows to the person (an error of the word processor, not of the system).
  void SetNotice(const std::string& text_utf8);
  // The next event, waiting up to `wait`; nothing on time-out or when stopping.
  std::optional<PageEvent> NextEvent(Clock::duration wait);

  // --- the server's threads --------------------------------------------------------------
  // The page's view: {"version", "document", "pages", "request", "progress", "notice",
  // "stopping"},
  // returned as soon as the version passes `since` or after `wait`.
  nlohmann::json Poll(std::uint64_t since, Clock::duration wait);
  // The page answers request `id`; false when no such request is waiting.
  bool Answer(std::uint64_t id, nlohmann::json answer);
  void PostEvent(const PageEvent& event);
  std::optional<std::string> SealPicture(int seal) const;
  // The picture of request `id`, while it is the one waiting.
  std::optional<std::string> RequestPicture(std::uint64_t id) const;

  // --- both ------------------------------------------------------------------------------
  // Ends the session: waits in Ask and NextEvent return nothing from now on.
  void Stop();
  bool Stopping() const;
  // The page polled once and has not for the page time-out since.
  bool PageGone() const;
  // A poll began after `moment` (a page that closed came back, as a reload does).
  bool PolledAfter(Clock::time_point moment) const;

private:
  void Changed(); // with mutex_ held

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t version_ = 1;
  std::uint64_t next_request_id_ = 1;
  nlohmann::json document_ = nlohmann::json::object();
  std::map<int, std::string> seal_pictures_;
  nlohmann::json request_; // null when nothing is asked
  std::string request_picture_;
  std::optional<nlohmann::json> answer_;
  nlohmann::json pages_ = nlohmann::json::object();
  nlohmann::json progress_;
  std::string notice_;
  std::vector<PageEvent> events_;
  bool stopping_ = false;
  bool PageGoneLocked() const;

  Clock::duration page_timeout_;
  bool page_seen_ = false;
  Clock::time_point last_seen_{};
};

} // namespace veq::host::webui
