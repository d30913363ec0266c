// WordConnection: the short-lived connection to the word processor's document that every
// document operation makes, uses and destroys. It reads and changes the document only through
// the word processor's automation members (dispatch ids), lifts our own protection for its
// lifetime and puts it back when destroyed, and computes the document digest.
#pragma once

#include "platform/com/com.h"
#include "src/dialogs/progress_window.h"
#include "src/word/binding_scope.h"
#include "src/word/digest_writer.h"
#include "src/word/seal_data_copy.h"

#include <string>
#include <vector>

namespace veq::word {

// The word processor's protection kind that allows only filling in form fields: the kind a
// locked document gets.
inline constexpr LONG kFormsOnlyProtection = 2;

class WordConnection {
public:
  // `container_title` (ANSI) names the document among the running objects.
  explicit WordConnection(std::string container_title);
  // Screen updating on, re-protect when this connection lifted the protection, release, and
  // quit the word processor only if this connection started it.
  ~WordConnection();
  WordConnection(const WordConnection&) = delete;
  WordConnection& operator=(const WordConnection&) = delete;

  // True when a document is available (and then unprotected if we could).
  bool Connect();
  // Fills the section items and the control names, and the counts that size the progress.
  void Enumerate();
  void SetScreenUpdating(bool on);
  // The word processor's version text; empty without an application object.
  std::string GetWordVersion();
  // The document's file path (ANSI); empty on error.
  std::string GetFullName();
  // Re-protects (when due) and saves; every refusal ends it quietly.
  void ProtectAndSave();
  // Moves the floating shape whose control is `target` by (dx, dy) points.
  void MoveSealShape(IDispatch* target, float dx, float dy);

  // The document digest of `seal` over `scope` (the copy's own BindScope is not read here).
  // Throws WordCallError when the word processor refuses a read outside the floating-shape
  // steps; the digest file is removed either way.
  std::string ComputeDigest(const SealDataCopy& seal, const BindingScope& scope);
  // The progress weights for a run of `digests` digests (after Enumerate).
  void SetProgressWeights(int digests);
  // Keep the progress window up after the digest (a run with more digests to come).
  void SetHideProgressAfterDigest(bool hide) { hide_progress_after_digest_ = hide; }
  // The hashes of the last digest's text and of its parts.
  const DigestRecord& LastDigestRecord() const { return writer_.Record(); }
  // See DigestWriter::KeepCopyAt.
  void KeepDigestTextAt(std::string native_path) { writer_.KeepCopyAt(std::move(native_path)); }

  // Connection state.
  bool Connected() const { return connected_; }
  bool HasDocument() const { return static_cast<bool>(document_); }
  bool HasApplication() const { return static_cast<bool>(application_); }
  bool StartedWord() const { return started_word_; }
  IDispatch* Document() const { return document_.Get(); }

  // Protection state (-1 = not protected).
  LONG ProtectionType() const { return protection_type_; }
  bool StillProtected() const { return still_protected_; }
  bool MustReprotect() const { return must_reprotect_; }
  // Asks for protection of `type` when this connection is destroyed (locking).
  void ProtectOnRelease(LONG type) {
    protection_type_ = type;
    must_reprotect_ = true;
  }
  // The sealing digest's rule: a protection this connection lifted comes back as kind 2.
  void LockWhatWasProtected() {
    if (protection_type_ >= 0 && must_reprotect_)
      protection_type_ = kFormsOnlyProtection;
  }

  // Enumeration results (ANSI).
  const std::vector<std::string>& SectionItems() const { return section_items_; }
  const std::vector<std::string>& ControlNames() const { return control_names_; }
  int FormFieldCount() const { return form_field_count_; }
  int InlineControlCount() const { return inline_control_count_; }
  int ShapeCount() const { return shape_count_; }

  dialogs::ProgressWindow& Progress() { return progress_; }

private:
  void Unprotect();
  void Reprotect();
  void Release();
  IDispatch* FindRunningDocument();

  // Digest steps.
  void HashSection(IDispatch* section, LONG number);
  void HashHeadersFooters(IDispatch* section, DISPID which);
  void HashInlineShape(IDispatch* shape);
  void HashFloatingShape(IDispatch* shape);
  void HashFormField(IDispatch* field);
  void HashOleObject(IDispatch* ole_format, const std::string& size_line, bool floating);
  void HashSeal(const SealDataCopy& seal);
  bool IsScopeItem(const std::string& name) const;
  void WriteSectionText(const std::string& text);
  void AdvanceSection();
  void AdvanceItem();

  // The runtime stays initialised for the connection's whole life.
  com::ScopedComInit com_init_;
  std::string container_title_;
  std::vector<std::string> section_items_;
  std::vector<std::string> control_names_;
  LONG protection_type_ = -1;
  bool still_protected_ = false;
  bool must_reprotect_ = false;
  com::ComPtr<IDispatch> application_;
  com::ComPtr<IDispatch> document_;
  bool started_word_ = false;
  bool connected_ = false;
  int inline_control_count_ = 0;
  int form_field_count_ = 0;
  int shape_count_ = 0;

  dialogs::ProgressWindow progress_;
  bool hide_progress_after_digest_ = true;
  double section_weight_ = 100;
  double item_weight_ = 0;
  double progress_sum_ = 0;

  DigestWriter writer_;
  ScopeKind kind_ = ScopeKind::kWholeDocument;
  const std::vector<std::string>* items_ = nullptr;
  LONG section_count_ = 0;
  bool hash_headers_ = false;
  bool hash_footers_ = false;
};

} // namespace veq::word
