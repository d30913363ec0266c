// An Internet facility whose every answer is the current input: what the targets that parse
// a server's answers install in the shared Platform, so no socket is opened per input.
#pragma once

#include "platform/inet/internet.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace veq::fuzz {

class AnsweringInternet : public platform::Internet {
public:
  // What every request answers from now on.
  void Answer(long status, std::string body) {
    status_ = status;
    body_ = std::move(body);
  }

  HINTERNET Open(const std::string&, DWORD, DWORD) override { return this; }
  HINTERNET OpenUrl(HINTERNET, const std::string&, const std::string&, DWORD, DWORD_PTR) override {
    read_ = 0;
    return &read_;
  }
  BOOL QueryInfo(HINTERNET, DWORD info_level, void* buffer, DWORD* length) override {
    const std::string text = info_level == HTTP_QUERY_STATUS_CODE
                                 ? std::to_string(status_)
                                 : "HTTP/1.1 " + std::to_string(status_) + " Answer\r\n\r\n";
    if (!buffer || *length < text.size() + 1) {
      *length = static_cast<DWORD>(text.size() + 1);
      last_error_ = ERROR_INSUFFICIENT_BUFFER;
      return FALSE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<DWORD>(text.size());
    return TRUE;
  }
  BOOL ReadFile(HINTERNET, void* buffer, DWORD to_read, DWORD* read) override {
    const std::size_t count = std::min<std::size_t>(to_read, body_.size() - read_);
    std::memcpy(buffer, body_.data() + read_, count);
    read_ += count;
    *read = static_cast<DWORD>(count);
    return TRUE;
  }
  BOOL CloseHandle(HINTERNET) override { return TRUE; }
  DWORD LastError() override { return last_error_; }
  bool PostJson(const std::string&, const std::string&, platform::HttpResponse* response) override {
    response->status = status_;
    response->body = body_;
    return true;
  }

private:
  long status_ = 200;
  std::string body_;
  std::size_t read_ = 0;
  DWORD last_error_ = 0;
};

// The facility installed in the shared Platform (made on first use).
inline AnsweringInternet& SharedInternet(platform::Platform& platform) {
  static AnsweringInternet* internet = [&] {
    auto made = std::make_unique<AnsweringInternet>();
    AnsweringInternet* kept = made.get();
    platform.inet = std::move(made);
    return kept;
  }();
  return *internet;
}

} // namespace veq::fuzz
