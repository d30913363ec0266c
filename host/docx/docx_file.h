// A .docx document opened by the host: its package (package.h), the document model read from
// its main part (model_reader.h), and the edits the host makes: shapes moved (vml_shapes.h,
// drawing_shapes.h), seals inserted, changed and removed (seal_parts.h), protection and
// forms design (protection.h), document variables.
//
// The main part is read in pieces when the document is opened, and no tree of it is kept: the
// model holds all but the sections' body texts, which are kept deflated and given one at a
// time (SectionText), so a large document takes the memory of its largest section. Inserting
// a seal splices its run into the part's bytes as they are copied. Edits that change the main
// part otherwise (moving a shape, resizing or removing a seal) parse it into a tree first and
// work on the trees from then on, so content the host does not understand survives; after
// each edit the model is made again (an edit of one setting or one seal's entity reads again
// only that). Saving writes a new file beside the
// old one, flushes it and renames it over the old one: a crash at any moment leaves the old
// document or the new one, whole.
#pragma once

#include "host/document/document.h"
#include "host/docx/main_part_splice.h"
#include "host/docx/model_reader.h"
#include "host/docx/package.h"
#include "host/docx/seal_parts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::docx {

struct VmlControlRun;

struct NewSeal {
  std::u16string name;          // empty: "VEQESforWord" followed by a free number
  std::uint32_t cx = 0, cy = 0; // HIMETRIC
  std::u16string entity;
  int paragraph = 0; // body paragraph (0-based): inline at its end, or the anchor
  bool floating = false;
  float left = 0, top = 0;  // points, floating only
  std::string fallback_png; // what the control draws, for readers without the seal software
};

// How long opening waits for another process that holds the document.
inline constexpr int kLockWaitMs = 10000;

// How a document is held while it is open. Readers share it with other readers; a writer
// holds it alone from reading to saving, so no other process reads a state it is about to
// replace or saves over its change.
enum class Access { kWrite, kRead };

// Reads the model of the document at `path` for a command that only reads it: only the parts
// `scope` needs are inflated, and the main part is read in pieces, never as a whole tree. The
// document is held as a reader holds it while it is read, and refused as Open refuses it,
// with the same texts (a part that is not read is not judged).
std::optional<document::Document> ReadDocumentModel(const std::string& path, ModelScope scope,
                                                    std::string* error,
                                                    const ZipLimits& limits = {});

class DocxFile {
public:
  // Opens and reads a document. Returns null and sets `error` to one line when the file is not
  // a readable .docx or is hostile; the file is never changed by opening it. The document is
  // held against other processes until the DocxFile is destroyed (shared among readers, alone
  // for a writer); a holder that stands in the way makes this wait up to kLockWaitMs, then
  // fail naming it. A document opened for reading is never saved over.
  static std::unique_ptr<DocxFile> Open(const std::string& path, std::string* error, Access access,
                                        const ZipLimits& limits = {});
  static std::unique_ptr<DocxFile> Open(const std::string& path, std::string* error,
                                        const ZipLimits& limits = {}) {
    return Open(path, error, Access::kWrite, limits);
  }
  ~DocxFile();
  DocxFile(const DocxFile&) = delete;
  DocxFile& operator=(const DocxFile&) = delete;

  // The model; its sections' texts are empty while the main part has no tree: SectionText
  // gives them.
  const document::Document& model() const { return model_; }
  // The body text of section `section` (0-based) as the model would hold it; none out of range.
  std::optional<std::u16string> SectionText(int section) const;
  // Gives the main part its tree now, as an edit that changes it there does first; the model
  // then holds the sections' texts. False when it cannot be parsed (it was read before, so
  // only memory can lack).
  bool EnsureTree();
  const std::string& path() const { return path_; }
  // True after an edit that was not saved yet.
  bool changed() const { return package_.changed(); }

  // Edits. Each returns false (and changes nothing) for an index out of range.
  bool SetShapePosition(int shape, float left, float top);
  bool SetSealEntity(int seal, const std::u16string& entity);
  bool SetSealExtent(int seal, std::uint32_t cx, std::uint32_t cy);
  bool SetSealPicture(int seal, const std::string& png);
  // Returns the index of the new seal in model().seals, or -1 for a paragraph out of range.
  int InsertSeal(const NewSeal& seal);
  bool RemoveSeal(int seal);
  // Protection: `type` is a ProtectionType 0..3; an empty password protects without one.
  bool Protect(int type, const std::u16string& password);
  // False when the password does not match (the protection stays).
  bool Unprotect(const std::u16string& password);
  bool CheckProtectionPassword(const std::u16string& password) const;
  void SetFormsDesign(bool on);
  // Document variables (w:docVars in the settings part): named texts saved with the document
  // and invisible in its text. Setting one that exists replaces its value.
  std::optional<std::u16string> DocumentVariable(const std::u16string& name) const;
  void SetDocumentVariable(const std::u16string& name, const std::u16string& value);

  // Saves to path() (or to `path`, which then becomes the document's path). False with
  // `error` set when it fails; the file on disk is then the old one, untouched.
  bool Save(std::string* error);
  bool SaveAs(const std::string& path, std::string* error);

  // The bytes of a part as they stand now (new and changed parts as they would be saved).
  std::optional<std::string> PartBytes(const std::string& part_name) const;
  std::vector<std::string> PartNames() const;

  // Where the trees and the model go when the file is destroyed, instead of being freed node
  // by node: a command that exits right after leaves them to the end of the process, which
  // takes them at once. The document's hold on the file is let go all the same. Unset (the
  // default), they are freed.
  using Leftovers = std::function<void(std::shared_ptr<void> contents)>;
  void LeaveContentsTo(Leftovers keep) { leftovers_ = std::move(keep); }

  // A section's text as the file keeps it while the main part has no tree.
  struct PackedText {
    std::string deflated;
    std::size_t units = 0; // UTF-16 units
    std::size_t size = 0;  // bytes before deflating
  };

private:
  DocxFile();
  bool Load(std::string bytes, const ZipLimits& limits, std::string* error);
  // Reads the model from the main part's tree, giving a body without a paragraph the host's.
  bool AddTreeModel(std::string* error);
  // Makes the model again from the trees (or the main part's bytes), after an edit.
  void Rebuild();
  // Reads the model from the main part's bytes, keeping the section texts deflated (unless
  // they are known not to have changed) and where the paragraphs end. False with `error` set
  // when the part is refused.
  bool ReadStreamed(std::string* error, bool texts_changed = true);
  // Inserts the seal's run (`control`) into the main part's bytes; -2 when the part is one the
  // splice leaves to the tree (the seal's parts are in the package then, named by `parts`).
  int InsertSealStreamed(const NewSeal& seal, const NewSealParts& parts,
                         const VmlControlRun& control);
  // Where body paragraph `paragraph` ends in the main part's bytes; 0 when not known.
  std::uint64_t ParagraphEnd(int paragraph) const;
  // After a floating seal's `run` went to the end of body paragraph `paragraph`, whose end
  // moved from `old_end` to `new_end` (and every end before it by `declared` bytes): the model
  // takes the seal and its shape where a new reading would put them. False when the model's
  // order cannot tell where (it must be read again then).
  bool AddFloatingSeal(xmlNode* run, int paragraph, std::uint64_t old_end, std::uint64_t new_end,
                       std::uint64_t declared);
  // After an edit of the settings part alone: only what the model reads from it.
  void RebuildSettings();
  bool IsSeal(int seal) const { return seal >= 0 && seal < static_cast<int>(nodes_.seals.size()); }

  std::string path_;
  int lock_fd_ = -1; // holds the document against other processes until this is destroyed
  Access access_ = Access::kWrite;
  // The editing protection with a password the document was opened with (a ProtectionType),
  // until its password lifts it: changes are then refused.
  int edit_protection_ = document::kNoProtection;
  Package package_;
  std::string main_part_;
  document::Document model_;
  ModelNodes nodes_;
  // While the main part has no tree: the sections' texts (UTF-16, deflated), where each body
  // paragraph ends (the distance from the previous end, as variable-length numbers; empty
  // when the ends are not known), and whether the only paragraph is the host's own.
  bool streamed_ = false;
  std::vector<PackedText> section_texts_;
  std::string paragraph_ends_;
  std::vector<int> section_ends_; // the number of body paragraphs up to each section's end
  // What a new seal's run needs to know of the main part, read with it (none once it changed).
  std::unique_ptr<MainPartFacts> main_facts_;
  bool added_paragraph_ = false;
  Leftovers leftovers_;
};

} // namespace veq::host::docx
