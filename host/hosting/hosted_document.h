// A document open in the word processor with its seal controls running in it.
//
// Opening a document shows it: a document window titled "NAME - Microsoft Word" is made and
// brought to the foreground (a control takes its container title from the foreground window),
// and every seal control in the document is created through the component runtime by its
// class id, given a client site, loaded from the persisted properties "_cx", "_cy" and
// "VEQSealEntity", activated in place at its place in the window and painted once. The host
// then plays what a person or a macro does (clicks, menus, automation calls), pumps the
// messages and timers, and saves when a control said it changed or the document changed.
//
// The controls are reached only through their COM interfaces, as the word processor reaches
// them: the host never knows the control's own class.
#pragma once

#include "host/docx/docx_file.h"
#include "platform/com/com.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::hosting {

class SealSite;

// Where a new seal goes.
struct SealPlacement {
  bool floating = false;
  float left = 0, top = 0; // points, floating only
  int paragraph = 0;       // body paragraph (0-based): the anchor, or inline at its end
};

// The document window's geometry: where a page's writing area starts inside it, in pixels.
// Seals stand at their place on the page relative to that corner, so no seal window ever
// sits on the screen's own corner (a drag from there would not count as one).
inline constexpr int kDocumentWindowLeft = 40;
inline constexpr int kDocumentWindowTop = 80;
inline constexpr int kDocumentWindowWidth = 816;
inline constexpr int kDocumentWindowHeight = 1056;
inline constexpr int kPageMarginPixels = 96;

class HostedDocument {
public:
  // Opens the document and hosts every seal in it. Returns null with `error` set to one line
  // when the document cannot be read or a seal control cannot be created; the file is never
  // changed by opening it. Needs an installed Platform with the component runtime, windows
  // and drawing, on a thread that initialised the runtime.
  static std::unique_ptr<HostedDocument> Open(const std::string& path, std::string* error);
  // Hosts the seals of a document someone else keeps open (the automation surface's
  // document), in a window titled `window_title` (ANSI). The file must outlive the host.
  // `before_call` is set before the first control is made (see SetBeforeCall).
  static std::unique_ptr<HostedDocument> Host(docx::DocxFile& file, const std::string& window_title,
                                              std::function<void(int, IDispatch*)> before_call,
                                              std::string* error);
  ~HostedDocument();
  HostedDocument(const HostedDocument&) = delete;
  HostedDocument& operator=(const HostedDocument&) = delete;

  docx::DocxFile& file() { return *file_; }
  const std::string& window_title() const { return window_title_; }
  const document::Document& model() const { return file_->model(); }
  HWND window() const { return window_; }
  std::size_t SealCount() const { return seals_.size(); }

  // The seal's control window (null when it is not active), its rectangle in the document
  // window's client pixels, and its interfaces.
  HWND SealWindow(int seal) const;
  RECT SealRect(int seal) const;
  com::ComPtr<IUnknown> Control(int seal) const;
  // The control's automation interface, for macros and for the automation surface. The
  // before-call hook runs first, so the caller's seal context is set.
  com::ComPtr<IDispatch> Dispatch(int seal);

  // Inserts a new seal control as a person inserting it would: the control is created, asks
  // its own size, is activated and painted once (its first paint writes its default entity
  // text), and the document gains the control with that text, size and picture. Returns the
  // new seal's index in document order, or -1 with `error` set.
  int InsertSeal(const SealPlacement& placement, std::string* error);

  // Mouse input as the platform delivers it: queued to the control's window, then pumped.
  // Positions are in the control's client pixels; Click uses the control's centre.
  void Click(int seal);
  void RightClick(int seal, int x, int y);
  // Delivers everything queued, due or marked for painting; returns how many messages went.
  // Seals that left the document meanwhile (removed through automation) are let go.
  std::size_t Pump();

  // Follows the document's seals after an edit the host did not make: controls of seals that
  // are gone are released, seals new to the host are hosted, and the order follows the
  // document. Seals are matched by their control part. True when the hosted list changed.
  bool SyncWithDocument();

  // The host changed the seal itself (for instance through its automation property): it is
  // saved with the document.
  void MarkChanged(int seal);
  // The control asked to be saved (or reports itself dirty).
  bool SealChanged(int seal) const;
  // A seal changed or the document has unsaved edits.
  bool NeedsSave() const;

  // The seal as the document shows it: drawn by the control onto a white page of its size.
  std::optional<std::string> RenderPng(int seal, std::string* error);

  // Writes every changed seal's properties and picture into the document and saves it
  // (atomically). False with `error` set when it fails; the file is then the old one.
  bool Save(std::string* error);
  // Writes every changed seal's properties and picture into the document model only (a save
  // through the automation surface does this before it writes the file); the seals then
  // count as saved, and the document as changed until it is written. False with `error` set
  // when a seal would not give its properties.
  bool WriteSeals(std::string* error);

  // Deactivates and releases every control and destroys the windows. Also done by the
  // destructor.
  void Close();

  // Runs before the host calls into a seal's control, with the seal's index and automation
  // interface (the automation surface keeps its current seal there).
  using SealCallHook = std::function<void(int seal, IDispatch* control)>;
  void SetBeforeCall(SealCallHook hook) { before_call_ = std::move(hook); }
  // Runs whenever seals were inserted, released or renumbered, so whoever keeps seal indices
  // (the automation surface) can take them anew.
  void SetSealsChanged(std::function<void()> hook) { seals_changed_ = std::move(hook); }
  // How the document itself is written once the seals' properties are in it; by default the
  // file is saved directly. The automation surface saves through its Document, so its
  // before-save event fires.
  using FileSaver = std::function<bool(std::string* error)>;
  void SetFileSaver(FileSaver saver) { file_saver_ = std::move(saver); }

private:
  struct HostedSeal {
    std::string part_name;
    com::ComPtr<IUnknown> control;
    com::ComPtr<SealSite> site;
    RECT rect{0, 0, 0, 0};
  };

  HostedDocument() = default;
  // Makes the window and hosts every seal of file_.
  bool HostAll(std::string* error);
  bool CreateWindow();
  // Creates, loads, activates and paints the control of model seal `index`.
  bool HostSeal(int index, std::string* error);
  // Creates a control from the registry and gives it a client site.
  bool CreateControl(HostedSeal* seal, std::string* error);
  void Activate(HostedSeal* seal);
  RECT PlaceOf(const document::SealControl& seal) const;
  void BeforeCall(int seal);
  // Draws the control onto a white bitmap of the seal's size; the PNG of it when asked.
  bool Paint(const HostedSeal& seal, std::string* png, std::string* error);
  void RepaintChangedViews();
  void ReleaseSeal(HostedSeal* seal);
  bool ValidIndex(int seal) const;

  std::unique_ptr<docx::DocxFile> owned_file_; // null when someone else keeps the file
  docx::DocxFile* file_ = nullptr;
  std::string window_title_;
  HWND window_ = nullptr;
  std::vector<HostedSeal> seals_;
  SealCallHook before_call_;
  std::function<void()> seals_changed_;
  FileSaver file_saver_;
  // The last PNG made and the pixels it was made from: a seal drawn again the same (inserted,
  // then written on save) is not compressed again. The encoder gives the same bytes for the
  // same pixels, so this changes nothing but the time; one picture is kept, not one a seal.
  int last_png_width_ = 0;
  std::vector<std::uint32_t> last_png_pixels_;
  std::string last_png_;
};

// "0x80040154" and a short meaning where one is known.
std::string DescribeHResult(HRESULT hr);

} // namespace veq::host::hosting
