/*
 * Provides the word processor's Application and Document automation objects. Each has a static
 * dispatch table that maps member ids and names to lambdas, which read the Document's DocxFile
 * model or call its methods. The Application owns the open documents and the active one. Open,
 * Close, Forget, ActivateWindow and Quit keep that list, the running object table entries and the
 * current seal context in step, firing connection-point events to sinks along the way. Register
 * publishes this running instance as both class object and active object, and Revoke undoes that.
 * A Document keeps per-seal control pointers, renumbered when a seal is removed.
 */
#include "host/automation/application.h"

#include "host/automation/automation_objects.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/identity.h"

#include <algorithm>
#include <filesystem>

namespace veq::host::automation {

using com::ComPtr;
using com::DispatchTable;
using com::Invocation;
using com::Variant;

namespace {

// kWindowTitleSuffix is appended to a document's file name by WindowTitle, and FindByWindowTitle
// matches against titles built that way.
constexpr const char16_t* kApplicationName = u"Microsoft Word";
constexpr const char16_t* kWindowTitleSuffix = u" - Microsoft Word";

// WdSaveOptions of Quit: only wdSaveChanges saves. Asking the user (wdPromptToSaveChanges,
// the default) is left to the host, which saves its documents itself.
constexpr LONG kSaveChanges = -1;

// Picks the IDispatch base of Document for event arguments and running-table registration.
IDispatch* AsDispatch(Document* document) {
  return static_cast<IDispatch*>(document);
}

// An optional text argument (a password): missing reads as empty.
HRESULT OptionalText(Invocation& call, std::size_t index, std::u16string* out) {
  // Cleared first, so a missing argument yields empty text.
  out->clear();
  if (call.IsMissing(index))
    return S_OK;
  return call.GetWide(index, out);
}

// The document is registered under a file moniker of its full path with
// ROTFLAGS_REGISTRATIONKEEPSALIVE, so the table holds a strong reference. The cookie is stored in
// running_cookie for RevokeFromRunningTable. Callers in this file ignore the returned HRESULT.
HRESULT RegisterInRunningTable(Document* document) {
  ComPtr<IRunningObjectTable> table;
  if (HRESULT hr = GetRunningObjectTable(0, table.Put()); FAILED(hr))
    return hr;
  ComPtr<IMoniker> name;
  const std::u16string path = document->FullName();
  if (HRESULT hr = CreateFileMoniker(path.c_str(), name.Put()); FAILED(hr))
    return hr;
  return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, AsDispatch(document), name.Get(),
                         &document->running_cookie());
}

void RevokeFromRunningTable(Document* document) {
  // A zero cookie means the document is not registered, so a second revoke does nothing. The
  // cookie is zeroed even when the table cannot be reached.
  if (document->running_cookie() == 0)
    return;
  ComPtr<IRunningObjectTable> table;
  if (SUCCEEDED(GetRunningObjectTable(0, table.Put())))
    table->Revoke(document->running_cookie());
  document->running_cookie() = 0;
}

} // namespace

// ---- Document

const DispatchTable<Document>& Document::Members() {
  // Built once on first call. The two numbers before each lambda are the fewest and most
  // arguments, as Protect's 1 and 5 against its five parameters show. Collection properties make a
  // new collection object on every get.
  static const DispatchTable<Document> table{
      {0, u"Name", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) { return call.Return(self.Name()); }},
      {15, u"Sections", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) {
         return ReturnObject(call, MakeSections(&self).Get());
       }},
      {20, u"Fields", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) {
         return ReturnObject(call, MakeDocumentFields(&self).Get());
       }},
      {21, u"FormFields", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) {
         return ReturnObject(call, MakeDocumentFormFields(&self).Get());
       }},
      {29, u"FullName", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) { return call.Return(self.FullName()); }},
      {60, u"ProtectionType", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) { return call.Return(self.model().protection.type); }},
      {62, u"Shapes", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) {
         return ReturnObject(call, MakeDocumentShapes(&self).Get());
       }},
      {100, u"FormsDesign", DISPATCH_PROPERTYGET, 0, 0,
       [](Document& self, Invocation& call) {
         return call.Return(Variant::Bool(self.model().forms_design));
       }},
      {108, u"Save", DISPATCH_METHOD, 0, 0,
       [](Document& self, Invocation& call) {
         std::string error;
         // The error text from Save is dropped; the caller sees only kCommandFailed.
         return self.Save(&error) ? S_OK : RaiseWordError(call, kCommandFailed);
       }},
      // Protect(Type, NoReset, Password, UseIRM, EnforceStyleLock). Form fields are not
      // reset here, so NoReset changes nothing.
      {120, u"Protect", DISPATCH_METHOD, 1, 5,
       [](Document& self, Invocation& call) {
         LONG type = 0;
         if (HRESULT hr = call.GetLong(0, &type); FAILED(hr))
           return hr;
         std::u16string password;
         // The password is parameter 2; NoReset at index 1 is never read.
         if (HRESULT hr = OptionalText(call, 2, &password); FAILED(hr))
           return hr;
         // Checks run in order: argument types, then protection state, then range. A protected
         // document therefore reports kAlreadyProtected even for an out-of-range type. Accepted
         // types run from kAllowOnlyRevisions to kNoReadOnly inclusive.
         if (self.model().protection.type != document::kNoProtection)
           return RaiseWordError(call, kAlreadyProtected);
         if (type < document::kAllowOnlyRevisions || type > document::kNoReadOnly)
           return RaiseWordError(call, kValueOutOfRange);
         return self.file().Protect(type, password) ? S_OK : RaiseWordError(call, kCommandFailed);
       }},
      {121, u"Unprotect", DISPATCH_METHOD, 0, 1,
       [](Document& self, Invocation& call) {
         std::u16string password;
         if (HRESULT hr = OptionalText(call, 0, &password); FAILED(hr))
           return hr;
         // The state is checked before the password. Any failure of file().Unprotect is reported
         // as a wrong password.
         if (self.model().protection.type == document::kNoProtection)
           return RaiseWordError(call, kNotProtected);
         return self.file().Unprotect(password) ? S_OK : RaiseWordError(call, kWrongPassword);
       }},
      {144, u"ToggleFormsDesign", DISPATCH_METHOD, 0, 0,
       [](Document& self, Invocation&) {
         // The toggle reads the current model flag and always reports success.
         self.file().SetFormsDesign(!self.model().forms_design);
         return S_OK;
       }},
  };
  return table;
}

// application_ may be null, and the methods below check it before use.
Document::Document(Application* application, std::unique_ptr<docx::DocxFile> file)
    : application_(application), file_(std::move(file)) {}

std::u16string Document::FullName() const {
  return text::Utf8ToWide(file_->path());
}

std::u16string Document::Name() const {
  const std::u16string full = FullName();
  // Only '/' separates folders. "/tmp/x/large.docx" gives "large.docx", and a path without a slash
  // is returned whole.
  const std::size_t slash = full.find_last_of(u'/');
  return slash == std::u16string::npos ? full : full.substr(slash + 1);
}

std::u16string Document::WindowTitle() const {
  return Name() + kWindowTitleSuffix;
}

void Document::SetSealControl(int seal, IDispatch* control) {
  // A null control erases the entry, so SealControl then returns null.
  if (control)
    seal_controls_[seal] = ComPtr<IDispatch>(control);
  else
    seal_controls_.erase(seal);
}

ComPtr<IDispatch> Document::SealControl(int seal) const {
  auto it = seal_controls_.find(seal);
  return it == seal_controls_.end() ? nullptr : it->second;
}

// After the file drops the seal, the removed seal's control is discarded and higher ones shift
// down. With controls at 1, 2 and 3, removing 2 keeps 1 and moves 3 to 2. The application then
// adjusts its current seal the same way.
bool Document::RemoveSeal(int seal) {
  if (!file_->RemoveSeal(seal))
    return false;
  std::map<int, ComPtr<IDispatch>> moved;
  for (auto& [index, control] : seal_controls_) {
    if (index < seal)
      moved[index] = std::move(control);
    else if (index > seal)
      moved[index - 1] = std::move(control);
  }
  seal_controls_ = std::move(moved);
  if (application_)
    application_->SealRemoved(this, seal);
  return true;
}

// Sinks receive SaveAsUI and Cancel by reference, and only Cancel is read back. Without an
// application no event fires.
bool Document::Save(std::string* error) {
  VARIANT_BOOL save_as_ui = VARIANT_FALSE;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  if (application_) {
    application_->events().Fire(
        kEventDocumentBeforeSave,
        {AsDispatch(this), Variant::ByRef(&save_as_ui), Variant::ByRef(&cancel)});
  }
  if (cancel != VARIANT_FALSE) {
    *error = "saving was cancelled";
    return false;
  }
  // controls_writer_, when set, runs before the file is saved, and its failure stops the save.
  if (controls_writer_ && !controls_writer_(error))
    return false;
  return file_->Save(error);
}

// ---- Application

const IID& Application::IID_ApplicationEvents() {
  return control::DIID_ApplicationEvents;
}

const DispatchTable<Application>& Application::Members() {
  static const DispatchTable<Application> table{
      {0, u"Name", DISPATCH_PROPERTYGET, 0, 0,
       [](Application&, Invocation& call) { return call.Return(kApplicationName); }},
      {3, u"ActiveDocument", DISPATCH_PROPERTYGET, 0, 0,
       [](Application& self, Invocation& call) {
         // With no open document the property raises kNoDocumentOpen instead of returning null.
         if (!self.active_)
           return RaiseWordError(call, kNoDocumentOpen);
         return ReturnObject(call, AsDispatch(self.active_.Get()));
       }},
      {24, u"Version", DISPATCH_PROPERTYGET, 0, 0,
       [](Application&, Invocation& call) { return call.Return(kWordVersion); }},
      {26, u"ScreenUpdating", DISPATCH_PROPERTYGET, 0, 0,
       [](Application& self, Invocation& call) {
         // Get and put share id 26 and are told apart by the invoke flag.
         return call.Return(Variant::Bool(self.screen_updating_));
       }},
      {26, u"ScreenUpdating", DISPATCH_PROPERTYPUT, 0, 0,
       [](Application& self, Invocation& call) {
         bool on = true;
         // A value that does not convert leaves the setting unchanged.
         if (HRESULT hr = Variant(*call.PutValue()).ToBool(&on); FAILED(hr))
           return hr;
         self.screen_updating_ = on;
         return S_OK;
       }},
      // Quit(SaveChanges, OriginalFormat, RouteDocument).
      {1105, u"Quit", DISPATCH_METHOD, 0, 3,
       [](Application& self, Invocation& call) {
         // A missing SaveChanges reads as 0, so only an explicit -1 saves.
         LONG save = 0;
         if (!call.IsMissing(0)) {
           if (HRESULT hr = call.GetLong(0, &save); FAILED(hr))
             return hr;
         }
         self.Quit(save == kSaveChanges);
         return S_OK;
       }},
  };
  return table;
}

ComPtr<Application> Application::Create() {
  return ComPtr<Application>(new Application());
}

// One connection point, for the application events IID, with this object as its container.
Application::Application()
    : points_(static_cast<IConnectionPointContainer*>(this), {IID_ApplicationEvents()}) {}

Application::~Application() {
  // Open documents are detached as the application goes away.
  for (auto& document : documents_)
    document->Detach();
}

HRESULT Application::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points)
    *points = nullptr;
  // Enumeration is not supported; sinks must find the point by IID.
  return E_NOTIMPL;
}

HRESULT Application::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  return points_.Find(iid, point);
}

HRESULT Application::RegisterProgId() {
  const std::string clsid = com::GuidToString(CLSID_WordApplication);
  const std::string description = "Microsoft Word Application";
  // Writes four HKEY_CLASSES_ROOT defaults: the ProgID and the class key both get the description,
  // and each is linked to the other. The first failure returns E_FAIL and leaves earlier keys
  // written.
  for (auto [key, value] : {std::pair{std::string(kWordProgId), description},
                            std::pair{std::string(kWordProgId) + "\\CLSID", clsid},
                            std::pair{"CLSID\\" + clsid, description},
                            std::pair{"CLSID\\" + clsid + "\\ProgID", std::string(kWordProgId)}}) {
    if (platform::WriteStringValue(HKEY_CLASSES_ROOT, key, "", value) != ERROR_SUCCESS)
      return E_FAIL;
  }
  return S_OK;
}

HRESULT Application::Register() {
  // Calling Register again does nothing. The steps run in order: registry, class factory, active
  // object, running-table entries for already open documents, then the process name.
  if (registered())
    return S_OK;
  if (HRESULT hr = RegisterProgId(); FAILED(hr))
    return hr;
  // Whoever asks for the class gets this running application, never a new one.
  ComPtr<Application> self(this);
  // The factory's lambda holds a ComPtr to this object, so the application stays alive while
  // registered until Revoke drops the factory.
  auto factory = com::MakeObject<com::FunctionClassFactory>(
      [self](REFIID iid, void** object) { return self->QueryInterface(iid, object); });
  if (HRESULT hr = CoRegisterClassObject(CLSID_WordApplication, factory.Get(),
                                         CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &class_cookie_);
      FAILED(hr)) {
    // Zeroed so that Revoke skips a class object that was never registered.
    class_cookie_ = 0;
    return hr;
  }
  if (HRESULT hr = RegisterActiveObject(Identity(), CLSID_WordApplication, ACTIVEOBJECT_STRONG,
                                        &active_cookie_);
      FAILED(hr)) {
    // On failure, Revoke undoes the class registration made just above.
    Revoke();
    return hr;
  }
  for (auto& document : documents_)
    RegisterInRunningTable(document.Get());
  platform::Current().processes->AddOwnName(kWordProcessName);
  return S_OK;
}

void Application::Revoke() {
  // Keep this object alive while the table and the factory drop their references to it.
  ComPtr<Application> keep(this);
  // Documents leave the running table first, then the active object, then the class object.
  for (auto& document : documents_)
    RevokeFromRunningTable(document.Get());
  if (active_cookie_ != 0) {
    RevokeActiveObject(active_cookie_, nullptr);
    active_cookie_ = 0;
  }
  if (class_cookie_ != 0) {
    CoRevokeClassObject(class_cookie_);
    class_cookie_ = 0;
  }
}

void Application::Fire(DISPID id, std::initializer_list<Variant> args) {
  events().Fire(id, args);
}

ComPtr<Document> Application::Open(const std::string& path, std::string* error,
                                   docx::Access access) {
  std::error_code ignored;
  // The path is made absolute and normalized, so FullName, Name, the window title and the moniker
  // all use one form.
  std::filesystem::path full = std::filesystem::absolute(path, ignored).lexically_normal();
  auto file = docx::DocxFile::Open(full.string(), error, access);
  if (!file)
    return nullptr;
  ComPtr<Document> document(new Document(this, std::move(file)));
  documents_.push_back(document);
  if (registered())
    RegisterInRunningTable(document.Get());
  // The new document becomes active before DocumentOpen and then DocumentChange fire.
  active_ = document;
  Fire(kEventDocumentOpen, {AsDispatch(document.Get())});
  Fire(kEventDocumentChange);
  return document;
}

bool Application::Close(Document* document, bool save_changes, std::string* error) {
  auto it = std::find_if(documents_.begin(), documents_.end(),
                         [&](const ComPtr<Document>& open) { return open.Get() == document; });
  if (it == documents_.end()) {
    *error = "the document is not open";
    return false;
  }
  // `keep` holds the document while sinks run, since a sink could close it.
  ComPtr<Document> keep = *it;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(kEventDocumentBeforeClose, {AsDispatch(document), Variant::ByRef(&cancel)});
  if (cancel != VARIANT_FALSE) {
    *error = "closing was cancelled";
    return false;
  }
  // Only changed documents are saved. A failed save returns false and the document stays open.
  if (save_changes && document->file().changed() && !document->Save(error))
    return false;
  Forget(document);
  Fire(kEventDocumentChange);
  return true;
}

void Application::Forget(Document* document) {
  // The document is revoked before erasing. `keep` holds it through the erase so Detach can still
  // run.
  RevokeFromRunningTable(document);
  ComPtr<Document> keep(document);
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                  [&](const ComPtr<Document>& d) { return d.Get() == document; }),
                   documents_.end());
  if (active_.Get() == document)
    active_ = documents_.empty() ? nullptr : documents_.back();
  if (current_seal_.document.Get() == document)
    current_seal_ = {};
  document->Detach();
}

Document* Application::FindByWindowTitle(std::u16string_view title) const {
  for (const auto& document : documents_) {
    if (document->WindowTitle() == title)
      return document.Get();
  }
  return nullptr;
}

void Application::ActivateWindow(Document* document) {
  // DocumentChange fires only on a real change, but WindowActivate fires even when the document
  // was already active. A null document deactivates the old one and fires no activate.
  if (document != active_.Get()) {
    if (active_)
      Fire(kEventWindowDeactivate,
           {AsDispatch(active_.Get()), Variant(static_cast<IDispatch*>(nullptr))});
    active_ = ComPtr<Document>(document);
    Fire(kEventDocumentChange);
  }
  if (document)
    Fire(kEventWindowActivate, {AsDispatch(document), Variant(static_cast<IDispatch*>(nullptr))});
}

bool Application::BeforeRightClick() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(kEventWindowBeforeRightClick,
       {Variant(static_cast<IDispatch*>(nullptr)), Variant::ByRef(&cancel)});
  // The Before* helpers return true when a sink set Cancel.
  return cancel != VARIANT_FALSE;
}

bool Application::BeforeDoubleClick() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(kEventWindowBeforeDoubleClick,
       {Variant(static_cast<IDispatch*>(nullptr)), Variant::ByRef(&cancel)});
  return cancel != VARIANT_FALSE;
}

void Application::SelectionChange() {
  Fire(kEventWindowSelectionChange, {Variant(static_cast<IDispatch*>(nullptr))});
}

bool Application::BeforePrint(Document* document) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(kEventDocumentBeforePrint, {AsDispatch(document), Variant::ByRef(&cancel)});
  return cancel != VARIANT_FALSE;
}

void Application::Quit(bool save_changes) {
  // `keep` holds the application through Revoke, which drops the factory's and the table's
  // references.
  ComPtr<Application> keep(this);
  Fire(kEventQuit);
  quit_requested_ = true;
  // Quitting closes without asking the sinks again: a cancelled close must not keep a
  // quitting word processor alive.
  while (!documents_.empty()) {
    // Documents close from last opened to first. Save errors are ignored, and no BeforeClose event
    // fires.
    Document* document = documents_.back().Get();
    if (save_changes && document->file().changed()) {
      std::string error;
      document->Save(&error);
    }
    Forget(document);
  }
  Revoke();
}

void Application::SetCurrentSeal(Document* document, int seal) {
  // A new context starts with removed set to false.
  current_seal_ = SealContext{ComPtr<Document>(document), seal, false};
}

void Application::SealRemoved(Document* document, int seal) {
  // Only the context's own document counts, and once removed it stays fixed. With current seal 3,
  // removing seal 1 makes it 2, while removing seal 3 marks it removed.
  if (current_seal_.document.Get() != document || current_seal_.removed)
    return;
  if (current_seal_.seal == seal)
    current_seal_.removed = true;
  else if (current_seal_.seal > seal)
    --current_seal_.seal;
}

} // namespace veq::host::automation
