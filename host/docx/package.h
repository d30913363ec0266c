// A .docx package: its parts in zip order, the relationships between them and the content
// types part that names their types.
//
// Loading keeps every zip entry's stored bytes and parses every XML part, whose tree then stands
// for its inflated content; saving copies the entries nobody changed as they were and writes
// only the changed parts anew. What a part holds is the business of the callers: the package
// knows names, bytes, trees and links.
#pragma once

#include "host/docx/xml_tree.h"
#include "host/docx/zip_archive.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veq::host::docx {

struct Relationship {
  std::string id, type, target; // target: a part name, or the raw target when external
  bool external = false;
  bool strict_type = false; // `type` was written in its strict form
};

// The folder of a part name, with its trailing slash ("" at the package's root).
std::string DirectoryOf(const std::string& part);
// The relationships part of `part` ("" names the package itself: "_rels/.rels").
std::string RelsPartOf(const std::string& part);

// Where a stored entry's own deflated bytes place its content, for inflating it alone.
ZipEntryPlace PlaceOfStored(const ZipEntry& entry);

class Package {
public:
  // Reads the zip and parses every XML part, so no part with a DTD or entity slips through
  // unread. False with `error` set to one line when the bytes are no package or hostile.
  bool Load(const std::string& bytes, const ZipLimits& limits, std::string* error);
  // As Load, with the main document part (the one the package's relationships name) kept as
  // it is stored: neither inflated nor parsed, so a large document takes no tree. StreamPart
  // reads it in pieces (checking its size and checksum then) and ParseDeferred makes its tree
  // when an edit needs one; until then Xml() gives none for it.
  bool LoadDeferringMainPart(const std::string& bytes, const ZipLimits& limits, std::string* error);
  // True while `name` is a deferred part without a tree.
  bool Deferred(const std::string& name) const { return deferred_.count(name) != 0; }
  // Parses a deferred part into its tree, which from then on stands for it as for any other
  // XML part. False with `error` set as ParseXmlPart sets it (the part stays deferred).
  bool ParseDeferred(const std::string& name, std::string* error);
  // Gives a deferred part new content, written outside as a whole zip entry (deflated, with
  // its size and checksum): it is saved as it is and streamed from it.
  void ReplaceDeferred(const std::string& name, ZipEntry entry);
  // Hands every piece StreamPart inflates of a deferred part to `watcher` first (none: unset).
  using StreamWatcher = std::function<void(const std::string& part, std::string_view piece)>;
  void WatchDeferredStreams(StreamWatcher watcher) { watcher_ = std::move(watcher); }
  // The stored entry of a part (its deflated bytes), as it would be saved when untouched.
  const ZipEntry* StoredEntry(const std::string& name) const;
  // Reads the zip's directory only, for a document that is only read: a part is inflated and
  // parsed when it is first asked for, and one that cannot be read then reads as missing and
  // leaves its refusal in read_error(). The limits are checked on the declared sizes of all
  // entries here, and on the true sizes of those inflated. Such a package is never saved.
  bool LoadForReading(std::string bytes, const ZipLimits& limits, std::string* error);
  // The first refusal of a part read since LoadForReading; empty while all went well.
  const std::string& read_error() const { return read_error_; }
  // Hands the bytes of a part to `piece` as they are inflated (on a thread of their own, a few
  // pieces ahead), keeping none of them. False
  // when the part is missing (`error` empty), cannot be read (`error` set) or `piece` stopped.
  bool StreamPart(const std::string& name, const std::function<bool(std::string_view)>& piece,
                  std::string* error) const;

  // The parsed tree of an XML part; null for a binary or missing part.
  xmlDoc* Xml(const std::string& name) const;
  // The bytes of a binary part as loaded or last saved; null for a missing part (an XML part
  // has its tree instead, and its bytes from PartBytes).
  const std::string* StoredBytes(const std::string& name) const;
  // The bytes of a part as they stand now (new and changed parts as they would be saved).
  std::optional<std::string> PartBytes(const std::string& name) const;
  const std::vector<std::string>& PartNames() const { return order_; }

  // The relationships `part` holds, their targets resolved to part names.
  std::vector<Relationship> RelationshipsOf(const std::string& part) const;
  // The part `source`'s relationship `id` names; empty for a missing or external one (of
  // relationships sharing an id, the last counts).
  std::string TargetOf(const std::string& source, const std::string& id) const;
  // Adds a relationship from `source` to `target_part` under a free id, which it returns.
  std::string AddRelationship(const std::string& source, const std::string& type,
                              const std::string& target_part);
  void RemoveRelationship(const std::string& source, const std::string& id);
  // Points `source`'s relationship `id` at `target_part`; false when there is no such one.
  bool RetargetRelationship(const std::string& source, const std::string& id,
                            const std::string& target_part);

  void AddContentTypeOverride(const std::string& part, const std::string& type);
  void EnsureDefaultContentType(const std::string& extension, const std::string& type);
  void RemoveContentTypeOverride(const std::string& part);

  void AddPart(const std::string& name, std::string bytes);
  void AddXmlPart(const std::string& name, XmlDocPtr doc);
  // Replaces a binary part's bytes; false when there is no such part.
  bool ReplacePartBytes(const std::string& name, std::string bytes);
  void RemovePart(const std::string& name);
  // stem + the first free number + extension.
  std::string FreePartName(const std::string& stem, const std::string& extension) const;
  // An XML part was edited in its tree: it is serialised again on save.
  void MarkChanged(const std::string& name);
  // True after a change that was not saved yet.
  bool changed() const { return changed_; }
  // A strict package (its main document named by the strict relationship type): what is
  // added to it is written in the strict forms.
  // Relationship types read from it are given in their transitional forms, as are the trees'
  // namespaces.
  bool strict() const { return strict_; }

  // The zip entries a save writes, in package order: untouched parts as they were stored.
  std::vector<ZipEntry> EntriesToSave() const;
  // The entries were written: they are now what the package was loaded from.
  void Saved(std::vector<ZipEntry> entries);

private:
  struct Part {
    ZipEntry entry;                       // as loaded (or as last saved)
    XmlDocPtr xml;                        // parsed when the host reads or edits it
    bool dirty = false;                   // changed since loaded: serialised again on save
    std::optional<std::string> new_bytes; // a binary part the host replaced
  };
  // A part of a package loaded for reading, until it is read.
  struct UnreadPart {
    ZipEntryPlace place;
    ZipRoom room;
    bool read = false;
    bool failed = false; // could not be read: it reads as missing
  };

  bool LoadEntries(const std::string& bytes, const ZipLimits& limits, const std::string& deferred,
                   std::string* error);
  Part* FindPart(const std::string& name);
  const Part* FindPart(const std::string& name) const;
  // The part, inflated (and parsed) first when it was not read yet; null when it is missing
  // or cannot be read.
  const Part* ReadPart(const std::string& name) const;
  xmlDoc* RelsDoc(const std::string& part, bool create);
  std::string PartContent(const Part& part) const;

  std::vector<std::string> order_; // part names in package order
  // Mutable for a package loaded for reading, whose parts are read when first asked for.
  mutable std::map<std::string, Part> parts_;
  bool changed_ = false;
  bool strict_ = false;
  // Loaded for reading: the archive's bytes and the parts not read yet. Reading a part
  // changes neither what the package holds nor what it says, so the readers stay const.
  std::string archive_;
  mutable std::map<std::string, UnreadPart> unread_;
  mutable std::string read_error_;
  // Deferred parts, by name: how far each may inflate (its stored bytes are its entry's).
  std::map<std::string, ZipRoom> deferred_;
  StreamWatcher watcher_;
};

} // namespace veq::host::docx
