/*
 * Holds one connection to the word processor and to the document with a given container title.
 * Connect reaches a running word processor or starts one, picks the document, lifts a protection
 * set with our password and leaves forms design mode. Enumerate then fills the section items, the
 * bindable control names and the counts. Release, which the destructor also runs, turns screen
 * updating back on, restores the protection and quits the word processor only if this connection
 * started it. The flags set by Unprotect decide whether Reprotect and ProtectAndSave put the
 * protection back.
 */
#include "src/word/word_connection.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/control/identity.h"
#include "src/crypto/system_keys.h"
#include "src/word/word_calls.h"
#include "src/word/word_ids.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace veq::word {

namespace {

// The form controls a seal may bind to.
constexpr std::array<std::string_view, 5> kBindableControls = {
    "Forms.TextBox.1", "Forms.CheckBox.1", "Forms.OptionButton.1", "Forms.ComboBox.1",
    "Forms.ListBox.1"};

// The ProgID must match one of the five names above exactly, with case sensitivity.
bool IsBindableControl(const std::string& prog_id) {
  return std::find(kBindableControls.begin(), kBindableControls.end(), prog_id) !=
         kBindableControls.end();
}

// Two pointers name one object when their IUnknown identities are equal.
bool SameObject(IUnknown* a, IUnknown* b) {
  // A null on either side never matches, so a missing active document never equals a found one.
  if (!a || !b)
    return false;
  com::ComPtr<IUnknown> identity_a;
  com::ComPtr<IUnknown> identity_b;
  if (FAILED(a->QueryInterface(IID_IUnknown, identity_a.PutVoid())) ||
      FAILED(b->QueryInterface(IID_IUnknown, identity_b.PutVoid())))
    return false;
  return identity_a.Get() == identity_b.Get();
}

int CountWordProcesses() {
  // Without the platform layer or its process list the count is 0, and Connect then never searches
  // the running object table.
  if (!platform::IsInstalled() || !platform::Current().processes)
    return 0;
  int count = 0;
  for (std::string name : platform::Current().processes->ModuleBaseNames()) {
    // Names are upper-cased before the comparison, so "winword.exe" also counts.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "WINWORD.EXE")
      ++count;
  }
  return count;
}

// The same password both lifts and sets protection, which is how our own protection is told apart
// from another one.
com::Variant PasswordValue() {
  return com::Variant::FromAnsi(crypto::ProtectionPassword());
}

} // namespace

WordConnection::WordConnection(std::string container_title)
    : container_title_(std::move(container_title)) {}

WordConnection::~WordConnection() {
  Release();
}

bool WordConnection::Connect() {
  // A second Connect keeps the document chosen by the first one.
  if (connected_)
    return true;
  CLSID word_clsid{};
  if (FAILED(CLSIDFromProgID(u"Word.Application", &word_clsid)))
    return false;
  com::ComPtr<IUnknown> running;
  // When GetActiveObject fails or gives null, a new local-server instance is started, and
  // started_word_ marks it for Release to quit.
  if (FAILED(GetActiveObject(word_clsid, nullptr, running.Put())) || !running) {
    running = nullptr;
    if (FAILED(CoCreateInstance(word_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                running.PutVoid())) ||
        !running)
      return false;
    started_word_ = true;
  }
  if (FAILED(running->QueryInterface(IID_IDispatch, application_.PutVoid())) || !application_)
    return false;

  // A word processor without an open document raises an error here; that only means there is
  // no active document.
  com::ComPtr<IDispatch> active = TryGetObject(application_.Get(), ids::kActiveDocument);

  // With several word processors running, the active document of the one we reached need not
  // be ours: look for the document whose running name ends with our container's title.
  com::ComPtr<IDispatch> found;
  // With one word processor counted, or none, the active document is used directly.
  if (CountWordProcesses() > 1) {
    // Attach takes over the reference returned by FindRunningDocument, so that reference is
    // released together with found.
    found.Attach(FindRunningDocument());
  }
  // A found document that is the active one is treated like the plain case, and the application
  // pointer is kept.
  if (found && !SameObject(found.Get(), active.Get())) {
    document_ = found;
    // The found document may live in another word processor: ours has nothing to do with
    // it, so screen updating, the version and quitting are left alone.
    application_ = nullptr;
  } else {
    document_ = active;
  }
  // Without a document the connection stays unconnected, and connected_ remains false.
  if (!document_)
    return false;

  connected_ = true;
  Unprotect();
  try {
    // kToggleFormsDesign switches the mode over, so it is called only while design mode is on.
    if (GetBool(document_.Get(), ids::kFormsDesign))
      Call(document_.Get(), ids::kToggleFormsDesign);
  } catch (const WordCallError&) {
    // A document that will not leave design mode is still readable.
  }
  return true;
}

IDispatch* WordConnection::FindRunningDocument() {
  // An empty title would match every name; it identifies nothing.
  const std::u16string title = text::AnsiToWide(container_title_);
  if (title.empty())
    return nullptr;
  com::ComPtr<IRunningObjectTable> table;
  if (FAILED(GetRunningObjectTable(0, table.Put())) || !table)
    return nullptr;
  com::ComPtr<IEnumMoniker> names;
  if (FAILED(table->EnumRunning(names.Put())) || !names)
    return nullptr;
  com::ComPtr<IBindCtx> context;
  CreateBindCtx(0, context.Put());
  while (true) {
    com::ComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    // Next returns S_FALSE at the end of the table, which ends the search with null.
    if (names->Next(1, moniker.Put(), &fetched) != S_OK || fetched != 1 || !moniker)
      return nullptr;
    const std::u16string name = com::DisplayNameOf(moniker.Get());
    // This is a suffix comparison: the display name "C:\docs\Report.doc" matches the title
    // "Report.doc", and a name shorter than the title never matches.
    if (name.size() < title.size() ||
        name.compare(name.size() - title.size(), title.size(), title) != 0)
      continue;
    // The bound reference goes to the caller, who owns it. A failed bind gives null and also ends
    // the search.
    IDispatch* object = nullptr;
    if (FAILED(moniker->BindToObject(context.Get(), nullptr, IID_IDispatch,
                                     reinterpret_cast<void**>(&object))))
      object = nullptr;
    return object; // the first match wins, bound or not
  }
}

void WordConnection::Unprotect() {
  try {
    // A type below zero counts as unprotected. A failed read is set to -1, so it counts the same
    // way.
    protection_type_ = GetLong(document_.Get(), ids::kProtectionType);
  } catch (const WordCallError&) {
    protection_type_ = -1;
  }
  still_protected_ = protection_type_ >= 0;
  if (!still_protected_)
    return;
  try {
    // must_reprotect_ is set only when our password lifted the protection. Reprotect therefore
    // never protects a document that was unprotected or protected with another password.
    Call(document_.Get(), ids::kUnprotect, {PasswordValue()});
    still_protected_ = false;
    must_reprotect_ = true;
  } catch (const WordCallError&) {
    // Protected with another password: it stays protected, and the digest reads around it.
  }
}

void WordConnection::Reprotect() {
  if (!must_reprotect_ || !document_)
    return;
  com::Variant no_reset = com::Variant::Bool(true);
  no_reset.boolVal = 1;
  try {
    // The protection type read by Unprotect is put back, with our password.
    Call(document_.Get(), ids::kProtect,
         {com::Variant(static_cast<int>(protection_type_)), no_reset, PasswordValue()});
    still_protected_ = true;
    must_reprotect_ = false;
  } catch (const WordCallError&) {
    // Refused: the flags stay as they were.
  }
}

void WordConnection::Release() {
  // Screen updating is turned back on while the application pointer is still held, and Reprotect
  // runs before the document reference is dropped because it needs that reference.
  SetScreenUpdating(true);
  Reprotect();
  document_ = nullptr;
  // Only a word processor started by Connect is quit. One the user already had running stays open,
  // as does the one behind a document found in another process, since application_ is null then.
  if (application_ && started_word_) {
    try {
      Call(application_.Get(), ids::kQuit,
           {com::Variant(0), com::Variant(0), com::Variant::Bool(false)});
    } catch (const WordCallError&) {
    }
  }
  application_ = nullptr;
  connected_ = false;
}

void WordConnection::Enumerate() {
  if (!document_)
    return;
  IDispatch* document = document_.Get();
  // Every list and count is reset first, so a repeated Enumerate replaces the earlier results
  // instead of adding to them.
  section_items_.clear();
  control_names_.clear();
  form_field_count_ = 0;
  inline_control_count_ = 0;
  shape_count_ = 0;

  // If the sections cannot be read, only the header and footer items are listed; those two are
  // always appended.
  try {
    com::ComPtr<IDispatch> sections = GetObject(document, ids::kSections);
    const LONG count = GetLong(sections.Get(), ids::kCount2);
    for (LONG i = 1; i <= count; ++i)
      section_items_.push_back(SectionItemPrefix() + text::FormatInt(i));
  } catch (const WordCallError&) {
  }
  section_items_.push_back(HeaderItem());
  section_items_.push_back(FooterItem());

  try {
    com::ComPtr<IDispatch> form_fields = GetObject(document, ids::kFormFields);
    const LONG count = GetLong(form_fields.Get(), ids::kCount1);
    // The count includes form fields whose names could not be read. A failed name skips only that
    // field.
    form_field_count_ = static_cast<int>(count);
    for (LONG i = 1; i <= count; ++i) {
      try {
        control_names_.push_back(GetText(GetItem(form_fields.Get(), i).Get(), ids::kFormFieldName));
      } catch (const WordCallError&) {
      }
    }
  } catch (const WordCallError&) {
  }

  try {
    com::ComPtr<IDispatch> fields = GetObject(document, ids::kFields);
    const LONG count = GetLong(fields.Get(), ids::kCount1);
    for (LONG i = 1; i <= count; ++i) {
      try {
        com::ComPtr<IDispatch> field = GetItem(fields.Get(), i);
        // Only fields of the hot kind that hold an inline OLE control are counted in
        // inline_control_count_. Of those, only bindable controls add a name.
        if (GetLong(field.Get(), ids::kFieldKind) != ids::kFieldKindHot)
          continue;
        com::ComPtr<IDispatch> shape = GetObject(field.Get(), ids::kFieldInlineShape);
        if (!shape || GetLong(shape.Get(), ids::kInlineType) != ids::kInlineOleControl)
          continue;
        ++inline_control_count_;
        com::ComPtr<IDispatch> ole = GetObject(shape.Get(), ids::kInlineOleFormat);
        if (!ole || !IsBindableControl(GetText(ole.Get(), ids::kProgId)))
          continue;
        com::ComPtr<IDispatch> object = GetObject(ole.Get(), ids::kOleObject);
        if (object)
          control_names_.push_back(GetText(object.Get(), ids::kControlName));
      } catch (const WordCallError&) {
      }
    }
  } catch (const WordCallError&) {
  }

  try {
    com::ComPtr<IDispatch> shapes = GetObject(document, ids::kShapes);
    const LONG count = GetLong(shapes.Get(), ids::kCount2);
    // shape_count_ counts every shape, not only the shapes that hold controls.
    shape_count_ = static_cast<int>(count);
    for (LONG i = 1; i <= count; ++i) {
      try {
        com::ComPtr<IDispatch> shape = GetItem(shapes.Get(), i);
        const LONG type = GetLong(shape.Get(), ids::kShapeType);
        // Both embedded OLE shapes and OLE control shapes can hold a bindable control.
        if (type != ids::kShapeEmbeddedOle && type != ids::kShapeOleControl)
          continue;
        com::ComPtr<IDispatch> ole = GetObject(shape.Get(), ids::kShapeOleFormat);
        if (!ole || !IsBindableControl(GetText(ole.Get(), ids::kProgId)))
          continue;
        com::ComPtr<IDispatch> object = GetObject(ole.Get(), ids::kOleObject);
        if (object)
          control_names_.push_back(GetText(object.Get(), ids::kControlName));
      } catch (const WordCallError&) {
      }
    }
  } catch (const WordCallError&) {
  }
}

void WordConnection::SetScreenUpdating(bool on) {
  // Without the application pointer, as with a document found in another word processor or after
  // Release, nothing is changed.
  if (!application_)
    return;
  try {
    Put(application_.Get(), ids::kScreenUpdating, com::Variant::Bool(on));
  } catch (const WordCallError&) {
  }
}

std::string WordConnection::GetWordVersion() {
  // Empty when the application pointer was dropped or the read failed.
  if (!application_)
    return {};
  try {
    return GetText(application_.Get(), ids::kVersion);
  } catch (const WordCallError&) {
    return {};
  }
}

std::string WordConnection::GetFullName() {
  if (!document_)
    return {};
  try {
    return GetText(document_.Get(), ids::kFullName);
  } catch (const WordCallError&) {
    return {};
  }
}

void WordConnection::ProtectAndSave() {
  if (!document_)
    return;
  // Reprotect runs before Save so the file is saved protected. A refused save is ignored.
  Reprotect();
  try {
    Call(document_.Get(), ids::kSave);
  } catch (const WordCallError&) {
  }
}

void WordConnection::MoveSealShape(IDispatch* target, float dx, float dy) {
  // Only OLE control shapes with our ProgID whose object is the target are moved, by adding dx and
  // dy to their left and top. Unlike in Enumerate, a failure at any one shape ends the whole walk.
  if (!document_ || !target)
    return;
  try {
    com::ComPtr<IDispatch> shapes = GetObject(document_.Get(), ids::kShapes);
    const LONG count = GetLong(shapes.Get(), ids::kCount2);
    for (LONG i = 1; i <= count; ++i) {
      com::ComPtr<IDispatch> shape = GetItem(shapes.Get(), i);
      if (GetLong(shape.Get(), ids::kShapeType) != ids::kShapeOleControl)
        continue;
      com::ComPtr<IDispatch> ole = TryGetObject(shape.Get(), ids::kShapeOleFormat);
      if (!ole || GetText(ole.Get(), ids::kProgId) != control::kProgId)
        continue;
      com::ComPtr<IDispatch> object = TryGetObject(ole.Get(), ids::kOleObject);
      if (!SameObject(object.Get(), target))
        continue;
      // Every matching shape is moved; the walk does not stop at the first match.
      Put(shape.Get(), ids::kShapeLeft, GetFloat(shape.Get(), ids::kShapeLeft) + dx);
      Put(shape.Get(), ids::kShapeTop, GetFloat(shape.Get(), ids::kShapeTop) + dy);
    }
  } catch (const WordCallError&) {
    // The shape stays where the word processor has it; the next drag tries again.
  }
}

} // namespace veq::word
