// A .docx document opened by the host: its package, the parsed parts it reads and edits, and
// the document model made from them.
//
// Loading keeps every zip entry's stored bytes; saving copies the entries nobody changed as
// they were and writes only the changed parts anew. Edits work on the parsed XML trees, so
// content the host does not understand survives, and after each edit the model is made again
// from the trees. Saving writes a new file beside the old one, flushes it and renames it over
// the old one: a crash at any moment leaves the old document or the new one, whole.
#pragma once

#include "host/document/document.h"
#include "host/docx/xml_tree.h"
#include "host/docx/zip_archive.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::docx {

// The seal control's class.
inline constexpr const char* kSealClassId = "{3D5EF625-4272-46FF-9CCF-9CF563A5FA0F}";
inline constexpr const char16_t* kSealProgId = u"VAVIDeredivAdur.VEQESforWord.1";

struct NewSeal {
  std::u16string name;          // empty: "VEQESforWord" followed by a free number
  std::uint32_t cx = 0, cy = 0; // HIMETRIC
  std::u16string entity;
  int paragraph = 0; // body paragraph (0-based): inline at its end, or the anchor
  bool floating = false;
  float left = 0, top = 0;  // points, floating only
  std::string fallback_png; // what the control draws, for readers without the seal software
};

class DocxFile {
public:
  // Opens and reads a document. Returns null and sets `error` to one line when the file is not
  // a readable .docx or is hostile; the file is never changed by opening it.
  static std::unique_ptr<DocxFile> Open(const std::string& path, std::string* error,
                                        const ZipLimits& limits = {});
  ~DocxFile();
  DocxFile(const DocxFile&) = delete;
  DocxFile& operator=(const DocxFile&) = delete;

  const document::Document& model() const { return model_; }
  const std::string& path() const { return path_; }
  // True after an edit that was not saved yet.
  bool changed() const { return changed_; }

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

private:
  struct Relationship {
    std::string id, type, target; // target: a part name, or the raw target when external
    bool external = false;
  };
  struct Part {
    ZipEntry entry;                       // as loaded (or as last saved)
    XmlDocPtr xml;                        // parsed when the host reads or edits it
    bool dirty = false;                   // changed since loaded: serialised again on save
    std::optional<std::string> new_bytes; // a binary part the host replaced
  };
  // Where a seal control stands in the trees, so edits touch only its own nodes.
  struct SealNodes {
    std::string part;           // the control's part
    std::string source;         // the part whose relationships name it (the main part)
    xmlNode* run = nullptr;     // the w:r that holds the control
    xmlNode* control = nullptr; // w:control
    xmlNode* shape = nullptr;   // the v:shape that draws it
    std::string control_rel, image_rel;
  };
  class ModelReader;

  DocxFile();
  bool Load(const std::string& bytes, const ZipLimits& limits, std::string* error);
  void Rebuild();
  Part* FindPart(const std::string& name);
  const Part* FindPart(const std::string& name) const;
  std::vector<Relationship> RelationshipsOf(const std::string& part_name) const;
  xmlDoc* RelsDoc(const std::string& part_name, bool create);
  std::string AddRelationship(const std::string& source, const std::string& type,
                              const std::string& target_part);
  void RemoveRelationship(const std::string& source, const std::string& id);
  void AddContentTypeOverride(const std::string& part, const std::string& type);
  void EnsureDefaultContentType(const std::string& extension, const std::string& type);
  void RemoveContentTypeOverride(const std::string& part);
  void AddPart(const std::string& name, std::string bytes);
  void AddXmlPart(const std::string& name, XmlDocPtr doc);
  void RemovePart(const std::string& name);
  std::string FreePartName(const std::string& stem, const std::string& extension) const;
  xmlDoc* SettingsDoc(bool create);
  xmlNode* SealOcxPr(int seal, const char* property, bool create);
  void MarkChanged(const std::string& part);
  std::string PartContent(const Part& part) const;

  std::string path_;
  std::vector<std::string> order_; // part names in package order
  std::map<std::string, Part> parts_;
  std::vector<std::string> removed_;
  std::string main_part_;
  document::Document model_;
  std::vector<xmlNode*> paragraph_nodes_;
  std::vector<xmlNode*> shape_nodes_; // wp:anchor or the VML shape element, per model shape
  std::vector<SealNodes> seal_nodes_;
  bool changed_ = false;
};

} // namespace veq::host::docx
