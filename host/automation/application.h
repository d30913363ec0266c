// The word processor's automation surface: the running Application of this process and its
// open Documents, reachable by IDispatch with the word processor's dispatch ids. The objects
// below a document (sections, ranges, fields, shapes, form fields, notes...) are made on
// demand over the document model and hold only indices, so they always read the document as
// it stands after the latest edit.
//
// The host drives the application through the C++ members (open, close, save, window
// activation, right click, selection change, quit); each of them fires the application event
// the word processor fires at that moment to the sinks advised on the connection point of
// DIID_ApplicationEvents.
#pragma once

#include "host/docx/docx_file.h"
#include "platform/com/com.h"
#include "src/word/application_events.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veq::host::automation {

// {000209FF-0000-0000-C000-000000000046}, the class registered as "Word.Application".
inline constexpr CLSID CLSID_WordApplication = {
    0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr const char* kWordProgId = "Word.Application";
// The process name callers count to know how many word processors run.
inline constexpr const char* kWordProcessName = "WINWORD.EXE";
inline constexpr const char16_t* kWordVersion = u"11.0";

// Dispatch ids of the application events, as the word processor publishes them.
using veq::word::ApplicationEvent;
using enum veq::word::ApplicationEvent;

class Application;

// One open document.
class Document final : public com::DispatchObject<Document> {
public:
  static const com::DispatchTable<Document>& Members();

  Document(Application* application, std::unique_ptr<docx::DocxFile> file);

  docx::DocxFile& file() { return *file_; }
  const document::Document& model() const { return file_->model(); }
  // The application that holds the document; null once it was closed.
  Application* application() const { return application_; }

  // The full path, the file name and the title of the document's window
  // ("name - Microsoft Word"), which seal controls take as their container title.
  std::u16string FullName() const;
  std::u16string Name() const;
  std::u16string WindowTitle() const;

  // The live control object of a seal (index into model().seals), which OLEFormat.Object of
  // the seal's shape returns. The hosting layer registers each control it creates.
  void SetSealControl(int seal, IDispatch* control);
  com::ComPtr<IDispatch> SealControl(int seal) const;
  // Removes a seal's control from the document; registered controls of later seals move
  // down with their indices.
  bool RemoveSeal(int seal);

  // Fires DocumentBeforeSave and saves unless a sink cancelled. False with `error` set when
  // the save was cancelled or failed.
  bool Save(std::string* error);
  // Runs just before the file is written: the host puts its controls' state into the file
  // then, as the word processor asks every embedded control to save itself. False (with the
  // error set) stops the save.
  using ControlsWriter = std::function<bool(std::string* error)>;
  void SetControlsWriter(ControlsWriter writer) { controls_writer_ = std::move(writer); }

  // Hooks of the application.
  void Detach() { application_ = nullptr; }
  DWORD& running_cookie() { return running_cookie_; }

private:
  ~Document() override = default;

  Application* application_;
  std::unique_ptr<docx::DocxFile> file_;
  std::map<int, com::ComPtr<IDispatch>> seal_controls_;
  ControlsWriter controls_writer_;
  DWORD running_cookie_ = 0;
};

// Which seal the host is about to call into: the companion answers for it, since a control
// that calls the companion does not say who it is.
struct SealContext {
  com::ComPtr<Document> document;
  int seal = -1;
  bool removed = false; // the seal was removed from the document since the context was set
};

class Application final : public com::DispatchObject<Application, IConnectionPointContainer> {
public:
  static const com::DispatchTable<Application>& Members();
  static com::ComPtr<Application> Create();

  // IConnectionPointContainer: the application events.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
  com::ConnectionPoint& events() const { return *points_.Get(IID_ApplicationEvents()); }

  // Makes this the running word processor of the process: "Word.Application" and its class in
  // the registry, the class object served to CoCreateInstance / CoGetClassObject, the active
  // object in the running object table, and "WINWORD.EXE" among the process names. Documents
  // opened later are entered in the running object table too.
  HRESULT Register();
  // Undoes Register and takes the documents out of the running object table. Also done by
  // Quit. The application keeps itself alive while registered.
  void Revoke();
  bool registered() const { return class_cookie_ != 0; }
  // Writes HKCR\Word.Application\CLSID and HKCR\CLSID\{...}\ProgID. No InprocServer32: the
  // class is served by the running host only.
  static HRESULT RegisterProgId();

  // Opens a document, makes it the active one and fires DocumentOpen and DocumentChange.
  // Null with `error` set when the file cannot be read. A document opened for reading (as the
  // word processor's read-only open) is shared with other readers and never saved over.
  com::ComPtr<Document> Open(const std::string& path, std::string* error,
                             docx::Access access = docx::Access::kWrite);
  // Fires DocumentBeforeClose; false when a sink cancelled. With `save_changes` a changed
  // document is saved first (false with `error` when that fails: the document stays open).
  bool Close(Document* document, bool save_changes, std::string* error);
  const std::vector<com::ComPtr<Document>>& documents() const { return documents_; }
  Document* ActiveDocument() const { return active_.Get(); }
  Document* FindByWindowTitle(std::u16string_view title) const;

  // The user's actions in the document window, as events.
  void ActivateWindow(Document* document); // WindowDeactivate, WindowActivate, DocumentChange
  bool BeforeRightClick();                 // true when a sink cancelled the menu
  bool BeforeDoubleClick();
  void SelectionChange();
  bool BeforePrint(Document* document); // true when a sink cancelled printing
  // Fires Quit, closes every document (saving changed ones when asked) and revokes the
  // registration. The host ends its loop when quit_requested() is set.
  void Quit(bool save_changes);
  bool quit_requested() const { return quit_requested_; }

  bool screen_updating() const { return screen_updating_; }

  // The seal the host is about to call into (see SealContext).
  void SetCurrentSeal(Document* document, int seal);
  void ClearCurrentSeal() { current_seal_ = {}; }
  const SealContext& CurrentSeal() const { return current_seal_; }
  // Called by Document::RemoveSeal so the context follows the indices.
  void SealRemoved(Document* document, int seal);

  static const IID& IID_ApplicationEvents();

private:
  friend com::DispatchObject<Application, IConnectionPointContainer>;
  Application();
  ~Application() override;

  void Fire(DISPID id, std::initializer_list<com::Variant> args = {});
  void Forget(Document* document);

  com::ConnectionPoints points_;
  std::vector<com::ComPtr<Document>> documents_;
  com::ComPtr<Document> active_;
  SealContext current_seal_;
  bool screen_updating_ = true;
  bool quit_requested_ = false;
  DWORD class_cookie_ = 0;
  DWORD active_cookie_ = 0;
};

} // namespace veq::host::automation
