#include "host/webui/ui_session.h"

#include "host/docx/zip_archive.h"
#include "platform/com/com.h"
#include "platform/platform.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/window_manager.h"
#include "src/control/identity.h"
#include "src/entity/entity_text.h"
#include "src/entity/seal_state.h"
#include "src/operations/tooltip.h"
#include "src/resources/menus.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <thread>

namespace veq::host::webui {

namespace {

using nlohmann::json;

// How long the loop waits for an event before it looks whether the page went away.
constexpr auto kEventWait = std::chrono::seconds(1);
// How long a closed page has to come back before the session ends.
constexpr auto kReloadGrace = std::chrono::seconds(2);

// The seal's entity through its automation property; nothing when it cannot be read.
std::optional<entity::SealEntity> ReadEntity(hosting::HostedDocument& document, int seal) {
  com::ComPtr<IDispatch> control = document.Dispatch(seal);
  if (!control)
    return std::nullopt;
  com::Variant value;
  if (FAILED(com::DispatchGet(control.Get(), control::DISPID_VEQ_SEALENTITY, &value)))
    return std::nullopt;
  entity::SealEntity seal_entity;
  if (!entity::ParseEntityText(seal_entity, text::WideToAnsi(value.AsWide())))
    return std::nullopt;
  return seal_entity;
}

// Where the seal stands on the page now: its window's place in the document window (a drag
// moves the window), or its place in the document when it has no window.
RECT PageRect(hosting::HostedDocument& document, int seal) {
  platform::WindowManager& windows = *platform::Current().windows;
  RECT page{0, 0, 0, 0};
  RECT rect{0, 0, 0, 0};
  HWND window = document.SealWindow(seal);
  if (window && windows.GetWindowRect(document.window(), &page) &&
      windows.GetWindowRect(window, &rect)) {
    return RECT{rect.left - page.left, rect.top - page.top, rect.right - page.left,
                rect.bottom - page.top};
  }
  return document.SealRect(seal);
}

// What the page knows a seal's control part by: plain hex, whatever bytes the document's own
// part name holds.
std::string PartTag(const std::string& part) {
  return ContentKey(part);
}

// Points on a page as pixels of its picture (drawn at 96 dots per inch).
int PagePixels(double points) {
  return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

// The inline seals, for the renderer to find on the pages: floating ones keep their place.
std::vector<InlineSeal> InlineSeals(const document::Document& model) {
  std::vector<InlineSeal> seals;
  for (const document::SealControl& seal : model.seals) {
    if (seal.floating)
      continue;
    double width = seal.width, height = seal.height;
    if (width <= 0 || height <= 0) {
      width = seal.cx * 72.0 / 2540.0;
      height = seal.cy * 72.0 / 2540.0;
    }
    seals.push_back(InlineSeal{seal.part_name, width, height});
  }
  return seals;
}

std::string ColourText(COLORREF colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

} // namespace

std::string DocumentBytes(const docx::DocxFile& file) {
  std::vector<docx::ZipEntry> entries;
  for (const std::string& name : file.PartNames()) {
    if (auto bytes = file.PartBytes(name))
      entries.push_back(docx::MakeZipEntry(name, std::move(*bytes)));
  }
  return docx::WriteZip(entries);
}

UiSession::UiSession(hosting::HostedDocument& document, UiChannel& channel, BrowserDriver& driver,
                     PageRenderer& renderer)
    : document_(document), channel_(channel), driver_(driver), renderer_(renderer) {}

void UiSession::PublishPages() {
  std::string key;
  {
    std::lock_guard<std::mutex> lock(pages_mutex_);
    key = pages_key_;
  }
  json pages = {{"key", key}, {"ready", false}, {"count", 0}, {"error", ""}};
  if (auto result = renderer_.Result(key)) {
    pages["ready"] = true;
    pages["count"] = result->pages.size();
    pages["error"] = result->error;
    // Each page's size, so the page lays them out before their pictures come, and where the
    // inline seals stand on them, in page pixels.
    json sizes = json::array();
    for (const std::string& png : result->pages) {
      const auto [width, height] = PngSize(png);
      sizes.push_back({width, height});
    }
    json places = json::object();
    for (const auto& [part, place] : result->places)
      places[PartTag(part)] = {{"page", place.page},
                               {"x", PagePixels(place.left)},
                               {"y", PagePixels(place.top)},
                               {"width", PagePixels(place.width)},
                               {"height", PagePixels(place.height)}};
    pages["sizes"] = std::move(sizes);
    pages["places"] = std::move(places);
  }
  channel_.SetPages(std::move(pages));
}

void UiSession::PublishDocument() {
  json seals = json::array();
  std::map<int, std::string> pictures;
  for (int i = 0; i < static_cast<int>(document_.SealCount()); ++i) {
    const RECT rect = PageRect(document_, i);
    json seal = {{"index", i},
                 {"x", rect.left},
                 {"y", rect.top},
                 {"width", rect.right - rect.left},
                 {"height", rect.bottom - rect.top},
                 {"floating", document_.model().seals[static_cast<std::size_t>(i)].floating},
                 {"part", PartTag(document_.model().seals[static_cast<std::size_t>(i)].part_name)}};
    if (auto e = ReadEntity(document_, i)) {
      const entity::SealState state = entity::GetSealState(*e);
      const operations::TooltipContent tooltip = operations::BuildTooltip(*e);
      seal["state"] = text::AnsiToUtf8(entity::SealStateLabel(state));
      seal["state_code"] = static_cast<int>(state);
      seal["invalid"] = e->Invalid != 0;
      seal["sealed"] = e->SealTime > 0 && !e->DocDigest.empty();
      seal["signer"] = text::AnsiToUtf8(e->UserName);
      seal["tooltip"] = text::AnsiToUtf8(tooltip.text);
      seal["tooltip_colour"] = ColourText(tooltip.colour);
    }
    std::string error;
    if (auto png = document_.RenderPng(i, &error)) {
      seal["picture"] = ContentKey(*png);
      pictures[i] = std::move(*png);
    }
    seals.push_back(std::move(seal));
  }
  const std::string path = document_.file().path();
  channel_.Publish(
      {{"name", std::filesystem::path(path).filename().string()}, {"path", path}, {"seals", seals}},
      std::move(pictures));
  const std::string key =
      renderer_.Request(DocumentBytes(document_.file()), InlineSeals(document_.model()));
  {
    std::lock_guard<std::mutex> lock(pages_mutex_);
    pages_key_ = key;
  }
  PublishPages();
}

void UiSession::Drag(int seal, int dx, int dy) {
  // The move command from the seal's own menu, as a person picks it: grayed for a sealed
  // seal, and it may first fix the drag setting with a message instead of moving.
  const RECT rect = document_.SealRect(seal);
  driver_.PickNextMenuCommand(resources::ID_SEAL_MOVE);
  const int asked = driver_.RequestsAsked();
  document_.RightClick(seal, (rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
  document_.Pump();
  if (!driver_.LastPickTaken()) {
    driver_.ClearPending();
    channel_.SetNotice("This seal cannot be moved: the move command is grayed in its menu.");
    return;
  }
  if (driver_.RequestsAsked() != asked) {
    driver_.ClearPending();
    channel_.SetNotice("The seal did not enter its move mode; drag it again.");
    return;
  }
  driver_.AnswerNextDrag(platform::DragAnswer{dx, dy});
  document_.Click(seal);
  document_.Pump();
  driver_.ClearPending();
}

bool UiSession::Handle(const PageEvent& event) {
  if (event.kind == PageEvent::Kind::kClose) {
    // A reload closes the page and opens it again at once: only a page that stays away ends
    // the session.
    const auto closed = UiChannel::Clock::now();
    while (UiChannel::Clock::now() - closed < kReloadGrace && !channel_.Stopping()) {
      if (channel_.PolledAfter(closed))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  if (event.seal < 0 || event.seal >= static_cast<int>(document_.SealCount())) {
    channel_.SetNotice("There is no seal " + std::to_string(event.seal + 1) + ".");
    return true;
  }
  channel_.SetNotice("");
  switch (event.kind) {
  case PageEvent::Kind::kClick:
    document_.Click(event.seal);
    document_.Pump();
    break;
  case PageEvent::Kind::kContextMenu:
    document_.RightClick(event.seal, event.x, event.y);
    document_.Pump();
    break;
  case PageEvent::Kind::kDrag:
    Drag(event.seal, event.dx, event.dy);
    break;
  case PageEvent::Kind::kClose:
    break;
  }
  return true;
}

void UiSession::Run() {
  PublishDocument();
  while (!channel_.Stopping() && !channel_.PageGone()) {
    std::optional<PageEvent> event = channel_.NextEvent(kEventWait);
    if (!event)
      continue;
    bool go_on = true;
    try {
      go_on = Handle(*event);
    } catch (const std::exception& e) {
      // A session that ended refuses requests (nobody is there to answer); anything else is
      // shown and the person goes on.
      go_on = !channel_.Stopping() && !channel_.PageGone();
      channel_.SetNotice(e.what());
    }
    document_.SyncWithDocument();
    PublishDocument();
    if (!go_on)
      break;
  }
}

} // namespace veq::host::webui
