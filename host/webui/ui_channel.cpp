/*
 * Joins the word processor's thread and the server's threads through one mutex and one condition
 * variable. Every change under the lock bumps the version and wakes every waiter, so long polls,
 * Ask and NextEvent all wait on the same signal. Ask posts one request with a fresh id and blocks
 * until Answer hands over a reply, the session stops or the page goes quiet. Poll records that the
 * page is alive and returns a snapshot of everything published. Page events queue in arrival order
 * until NextEvent takes them.
 */
#include "host/webui/ui_channel.h"

#include <utility>

namespace veq::host::webui {

namespace {

// Waits in slices so that a page that went away is noticed while nothing else happens.
constexpr auto kWaitSlice = std::chrono::milliseconds(500);

// A missing or non-integer field reads as 0, so "x": 3.5 gives 0.
int IntField(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_number_integer() ? it->get<int>() : 0;
}

} // namespace

std::optional<PageEvent> ParsePageEvent(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("type") || !body["type"].is_string())
    return std::nullopt;
  const std::string type = body["type"].get<std::string>();
  PageEvent event;
  if (type == "click")
    event.kind = PageEvent::Kind::kClick;
  else if (type == "menu")
    event.kind = PageEvent::Kind::kContextMenu;
  else if (type == "drag")
    event.kind = PageEvent::Kind::kDrag;
  else if (type == "close")
    event.kind = PageEvent::Kind::kClose;
  else
    return std::nullopt;
  // A missing seal becomes -1, so the check below refuses every kind but kClose when it lacks one.
  event.seal = body.contains("seal") ? IntField(body, "seal") : -1;
  event.x = IntField(body, "x");
  event.y = IntField(body, "y");
  event.dx = IntField(body, "dx");
  event.dy = IntField(body, "dy");
  if (event.kind != PageEvent::Kind::kClose && event.seal < 0)
    return std::nullopt;
  return event;
}

void UiChannel::Changed() {
  // The version only grows; Poll returns once it passes the page's `since`.
  ++version_;
  changed_.notify_all();
}

bool UiChannel::PageGoneLocked() const {
  // Before the first poll page_seen_ is false, so a page that never opened never counts as gone.
  return page_seen_ && Clock::now() - last_seen_ > page_timeout_;
}

bool UiChannel::PageGone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return PageGoneLocked();
}

bool UiChannel::PolledAfter(Clock::time_point moment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return page_seen_ && last_seen_ > moment;
}

std::optional<nlohmann::json> UiChannel::Ask(nlohmann::json request, std::string picture_png) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_)
    return std::nullopt;
  // Ids start at 1 and never repeat on a channel; Answer and RequestPicture match on this id.
  const std::uint64_t id = next_request_id_++;
  request["id"] = id;
  request_ = std::move(request);
  request_picture_ = std::move(picture_png);
  // Drops any answer left over from an earlier request.
  answer_.reset();
  Changed();
  // Waits in slices because the page going away is a matter of the clock, not of a notification.
  while (!answer_ && !stopping_ && !PageGoneLocked())
    changed_.wait_for(lock, kWaitSlice);
  std::optional<nlohmann::json> answer = std::move(answer_);
  answer_.reset();
  // Clearing the request and announcing it lets the next poll hide the question.
  request_ = nullptr;
  request_picture_.clear();
  Changed();
  // Stopping wins even over an answer that arrived.
  if (stopping_)
    return std::nullopt;
  return answer;
}

void UiChannel::Publish(nlohmann::json document_state, std::map<int, std::string> seal_pictures) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = std::move(document_state);
  seal_pictures_ = std::move(seal_pictures);
  Changed();
}

void UiChannel::SetPages(nlohmann::json pages) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_ = std::move(pages);
  Changed();
}

void UiChannel::SetProgress(nlohmann::json progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = std::move(progress);
  Changed();
}

void UiChannel::SetNotice(const std::string& text_utf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  notice_ = text_utf8;
  Changed();
}

std::optional<PageEvent> UiChannel::NextEvent(Clock::duration wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point until = Clock::now() + wait;
  // Each wait ends at the deadline or one slice ahead, whichever is sooner; with a 1 s wait, that
  // is two slices of 500 ms.
  while (events_.empty() && !stopping_ && Clock::now() < until)
    changed_.wait_until(lock, std::min(until, Clock::now() + kWaitSlice));
  if (stopping_ || events_.empty())
    return std::nullopt;
  PageEvent event = events_.front();
  // The oldest event goes first.
  events_.erase(events_.begin());
  return event;
}

nlohmann::json UiChannel::Poll(std::uint64_t since, Clock::duration wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every poll counts as a sign of life, even one that times out unchanged.
  page_seen_ = true;
  last_seen_ = Clock::now();
  // The predicate keeps a spurious wake from returning early; after `wait` the snapshot is
  // returned anyway.
  changed_.wait_for(lock, wait, [&] { return version_ > since || stopping_; });
  return nlohmann::json{{"version", version_},  {"document", document_}, {"pages", pages_},
                        {"request", request_},  {"progress", progress_}, {"notice", notice_},
                        {"stopping", stopping_}};
}

bool UiChannel::Answer(std::uint64_t id, nlohmann::json answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refuses a second answer to the same request and an answer to any id but the one waiting.
  if (request_.is_null() || answer_ || request_["id"].get<std::uint64_t>() != id)
    return false;
  answer_ = std::move(answer);
  Changed();
  return true;
}

void UiChannel::PostEvent(const PageEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  Changed();
}

std::optional<std::string> UiChannel::SealPicture(int seal) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = seal_pictures_.find(seal);
  if (it == seal_pictures_.end())
    return std::nullopt;
  return it->second;
}

std::optional<std::string> UiChannel::RequestPicture(std::uint64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty picture counts as none.
  if (request_.is_null() || request_["id"].get<std::uint64_t>() != id || request_picture_.empty())
    return std::nullopt;
  return request_picture_;
}

void UiChannel::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // stopping_ is never reset, so the session cannot restart on this channel.
  stopping_ = true;
  Changed();
}

bool UiChannel::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

} // namespace veq::host::webui
