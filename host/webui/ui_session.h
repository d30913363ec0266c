// One document served to the page: the word processor's side of `veqseal ui`. It publishes
// the seals (their places, pictures drawn by the controls, states in words and tooltips) and
// the pages, then carries out the page's events one at a time on the thread that owns the
// document: a click on a seal, its context menu, a drag of a seal (the move command from the
// seal's own menu, then the drop), until the page closes or the session is stopped.
#pragma once

#include "host/hosting/hosted_document.h"
#include "host/webui/browser_driver.h"
#include "host/webui/page_renderer.h"
#include "host/webui/ui_channel.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace veq::host::webui {

// The document's bytes as saving would write them now, for laying out its pages.
std::string DocumentBytes(const docx::DocxFile& file);

class UiSession {
public:
  UiSession(hosting::HostedDocument& document, UiChannel& channel, BrowserDriver& driver,
            PageRenderer& renderer);

  // Serves until the page closes, goes away or the channel is stopped. Errors of one event
  // are shown on the page and the session goes on.
  void Run();
  // The pages of the document as it stands: the renderer's result for its current key. Safe
  // from any thread (the renderer calls it when a rendering ends).
  void PublishPages();

private:
  // Carries out one event; false when the session ends with it.
  bool Handle(const PageEvent& event);
  void Drag(int seal, int dx, int dy);
  // Publishes the seals and asks for the pages of the document as it now stands.
  void PublishDocument();

  hosting::HostedDocument& document_;
  UiChannel& channel_;
  BrowserDriver& driver_;
  PageRenderer& renderer_;
  std::mutex pages_mutex_;
  std::string pages_key_;
};

} // namespace veq::host::webui
