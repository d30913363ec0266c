/*
 * Holds a .docx zip package as named parts in archive order, each with its stored zip entry and,
 * for XML parts, a parsed tree. There are three ways to load it. Load inflates and parses every
 * XML part up front. LoadDeferringMainPart does the same but leaves the main document part
 * compressed, to be streamed or parsed later. LoadForReading keeps the archive bytes and inflates
 * each part only when ReadPart first asks for it. Edits go through the trees, replacement bytes,
 * relationship and content-type helpers, each setting changed_; EntriesToSave turns every part
 * into a zip entry, and Saved takes those entries back as the new stored state.
 */
#include "host/docx/package.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace veq::host::docx {
namespace {

// Both loaders refuse a package that has no part of this name, so later content-type edits can
// count on finding it.
constexpr const char* kContentTypesPart = "[Content_Types].xml";

// Each byte goes through unsigned char before tolower, because a negative char value other than
// EOF is undefined behaviour for tolower.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A relationship target as a part name: relative to the source's folder, "." and ".."
// resolved; targets that climb out of the package resolve to nothing.
std::string ResolveTarget(const std::string& source, const std::string& target) {
  // A leading '/' makes the target absolute from the package root; otherwise it joins the source's
  // folder. Example: source "word/document.xml" with target "../customXml/item1.xml" gives
  // "word/../customXml/item1.xml", whose segments word, "..", customXml, item1.xml resolve to
  // "customXml/item1.xml".
  std::string joined =
      !target.empty() && target[0] == '/' ? target.substr(1) : DirectoryOf(source) + target;
  std::vector<std::string> segments;
  std::stringstream stream(joined);
  std::string segment;
  while (std::getline(stream, segment, '/')) {
    // Empty segments from doubled, leading or trailing slashes are dropped, and so is ".".
    if (segment.empty() || segment == ".")
      continue;
    if (segment == "..") {
      // A ".." with no segment left to pop would climb above the root, so the whole target
      // resolves to the empty name.
      if (segments.empty())
        return {};
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string name;
  for (const std::string& s : segments)
    name += (name.empty() ? "" : "/") + s;
  return name;
}

// Parts that are parsed as XML, by their names.
bool IsXmlPartName(const std::string& name) {
  // The suffix test is case-insensitive, so "Item.XML" counts as XML too.
  const std::string lower = Lower(name);
  for (const char* suffix : {".xml", ".rels", ".vml"}) {
    const std::size_t n = std::strlen(suffix);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, suffix) == 0)
      return true;
  }
  return false;
}

} // namespace

// Keeps the trailing slash so a file name can be appended directly: "word/document.xml" gives
// "word/", and a root-level part gives "".
std::string DirectoryOf(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The empty name stands for the package itself, whose relationships are "_rels/.rels"; otherwise
// "word/document.xml" gives "word/_rels/document.xml.rels".
std::string RelsPartOf(const std::string& part) {
  if (part.empty())
    return "_rels/.rels";
  std::size_t slash = part.rfind('/');
  std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return DirectoryOf(part) + "_rels/" + base + ".rels";
}

// ---- loading and reading

namespace {

// Parses each XML part as it is inflated, so no part stands whole in memory beside its tree.
// The first part that fails is kept to be reported once the zip itself proved sound.
class XmlPartsReader : public ZipContentSink {
public:
  // `deferred` names the one part left unparsed; an empty name defers nothing.
  explicit XmlPartsReader(std::string deferred = {}) : deferred_(std::move(deferred)) {}
  bool Defers(const std::string& name) override { return !deferred_.empty() && name == deferred_; }
  // Each XML-named part gets a fresh parser, and name_ remembers which part the following Write
  // and End calls belong to.
  bool Wants(const std::string& name) override {
    if (!IsXmlPartName(name))
      return false;
    name_ = name;
    parser_.emplace(name);
    return true;
  }
  void Write(const char* bytes, std::size_t size) override {
    // After the first failure no later part is fed or finished, so error_ keeps that first
    // failure.
    if (error_.empty())
      parser_->Feed(bytes, size);
  }
  void End() override {
    if (error_.empty())
      trees_[name_] = parser_->Finish(&error_);
    parser_.reset();
  }

  std::map<std::string, XmlDocPtr>& trees() { return trees_; }
  const std::string& error() const { return error_; }

private:
  std::string deferred_;
  std::string name_;
  std::optional<XmlPartParser> parser_;
  std::map<std::string, XmlDocPtr> trees_;
  std::string error_;
};

// The relationships a relationships part holds, their targets resolved from `source`.
std::vector<Relationship> RelationshipsIn(xmlDoc* rels_doc, const std::string& source) {
  std::vector<Relationship> rels;
  // A missing relationships part gives no relationships rather than an error.
  if (!rels_doc)
    return rels;
  xmlNode* root = RootElement(rels_doc);
  for (xmlNode* node : Children(root, ns::kPackageRels, "Relationship")) {
    Relationship rel;
    rel.id = AttrOr(node, nullptr, "Id");
    rel.type = AttrOr(node, nullptr, "Type");
    // When TransitionalForm gives a form, the type is stored in it so callers compare one
    // spelling, and strict_type records that the part wrote it differently; the loaders read this
    // to set strict_.
    if (std::string transitional = TransitionalForm(rel.type); !transitional.empty()) {
      rel.type = std::move(transitional);
      rel.strict_type = true;
    }
    std::string target = AttrOr(node, nullptr, "Target");
    rel.external = AttrOr(node, nullptr, "TargetMode") == "External";
    // External targets are kept as written; internal ones become resolved part names.
    rel.target = rel.external ? target : ResolveTarget(source, target);
    rels.push_back(std::move(rel));
  }
  return rels;
}

// The main document part the package's own relationships name, read from the archive before
// anything else is: empty when there is none or they cannot be read (loading then says why).
std::string MainPartOfArchive(const std::string& bytes, const ZipLimits& limits) {
  std::string ignored;
  // Faults here are ignored: an empty result just means nothing is deferred, and the full load
  // that follows reports what is wrong.
  auto places = ReadZipDirectory(bytes, &ignored);
  if (!places)
    return {};
  for (const ZipEntryPlace& place : *places) {
    // Only the package-level relationships entry is inflated; every other entry is skipped.
    if (place.header.name != RelsPartOf(""))
      continue;
    std::string content;
    auto append = [&content](std::string_view chunk) {
      content.append(chunk);
      return true;
    };
    if (!InflateZipEntry(bytes, place, RoomOfEntry(place, 0, limits), append, &ignored))
      return {};
    XmlDocPtr rels = ParseXmlPart(content, place.header.name, &ignored);
    std::string main_part;
    for (const Relationship& rel : RelationshipsIn(rels.get(), "")) {
      // With several internal office-document relationships, the last one wins.
      if (rel.type == rel::kOfficeDocument && !rel.external)
        main_part = rel.target;
    }
    return main_part;
  }
  return {};
}

} // namespace

bool Package::Load(const std::string& bytes, const ZipLimits& limits, std::string* error) {
  return LoadEntries(bytes, limits, {}, error);
}

bool Package::LoadDeferringMainPart(const std::string& bytes, const ZipLimits& limits,
                                    std::string* error) {
  std::string main_part = MainPartOfArchive(bytes, limits);
  // A main part whose name is not XML is not deferred, so the package then loads exactly as Load
  // would.
  if (!IsXmlPartName(main_part))
    main_part.clear();
  return LoadEntries(bytes, limits, main_part, error);
}

bool Package::LoadEntries(const std::string& bytes, const ZipLimits& limits,
                          const std::string& deferred, std::string* error) {
  XmlPartsReader reader(deferred);
  auto entries = ReadZip(bytes, limits, error, &reader);
  if (!entries)
    return false;
  // Sums the sizes of the entries before each one, so the deferred part's room is what the limits
  // leave after them, as it would have been had it been inflated in order.
  std::uint64_t inflated_before = 0;
  for (ZipEntry& entry : *entries) {
    if (!deferred.empty() && entry.name == deferred)
      deferred_[entry.name] = RoomOfEntry(PlaceOfStored(entry), inflated_before, limits);
    inflated_before += entry.size;
    // order_ keeps archive order, and EntriesToSave writes the entries back in that order.
    order_.push_back(entry.name);
    Part part;
    part.entry = std::move(entry);
    parts_.emplace(order_.back(), std::move(part));
  }
  // The content-types check comes before any parse error is reported, so a non-package zip gets
  // this message.
  if (!FindPart(kContentTypesPart)) {
    *error = "not a .docx package (no content types)";
    return false;
  }
  // Every part with a DTD or entity, or broken, refuses the package, read or not.
  if (!reader.error().empty()) {
    *error = reader.error();
    return false;
  }
  // The trees stand for the XML parts from now on; their stored bytes remain for the save.
  for (auto& [name, tree] : reader.trees())
    parts_[name].xml = std::move(tree);
  // strict_ is set when the package's own office-document relationship was written in strict form;
  // it shapes relationships and XML parts added later.
  for (const Relationship& rel : RelationshipsOf(""))
    strict_ = strict_ || (rel.type == rel::kOfficeDocument && rel.strict_type);
  return true;
}

bool Package::LoadForReading(std::string bytes, const ZipLimits& limits, std::string* error) {
  // archive_ keeps every byte so parts can be inflated later. Apart from the package relationships
  // that the strict check at the end reads, nothing is inflated here.
  archive_ = std::move(bytes);
  auto places = ReadZipDirectory(archive_, error);
  if (!places)
    return false;
  // An entry that declares more than the limits leave it is refused before anything is
  // inflated; one that declares less is refused as damaged when it is read.
  std::uint64_t declared = 0;
  // declared carries the sum of earlier entries' declared sizes, so each entry's room is reckoned
  // from what came before it.
  for (ZipEntryPlace& place : *places) {
    const std::string name = place.header.name;
    const ZipRoom room = RoomOfEntry(place, declared, limits);
    // ratio_bound chooses the message: the entry's own limit, or the package's total.
    if (place.size > room.bytes) {
      *error = room.ratio_bound ? "the package entry \"" + name + "\" inflates past its size limit"
                                : std::string("the package inflates past the size limit");
      return false;
    }
    declared += place.size;
    order_.push_back(name);
    Part part;
    part.entry = place.header;
    parts_.emplace(name, std::move(part));
    // The place and room wait here until ReadPart first asks for the part.
    unread_.emplace(name, UnreadPart{std::move(place), room});
  }
  if (!FindPart(kContentTypesPart)) {
    *error = "not a .docx package (no content types)";
    return false;
  }
  for (const Relationship& rel : RelationshipsOf(""))
    strict_ = strict_ || (rel.type == rel::kOfficeDocument && rel.strict_type);
  return true;
}

// ReadPart is const yet inflates on demand, so unread_ and read_error_ must be mutable members. It
// returns null for unknown parts and for parts that failed to inflate or parse.
const Package::Part* Package::ReadPart(const std::string& name) const {
  auto found = parts_.find(name);
  if (found == parts_.end())
    return nullptr;
  auto unread = unread_.find(name);
  if (unread == unread_.end())
    return &found->second;
  UnreadPart& pending = unread->second;
  if (!pending.read) {
    // The flag is set before inflating, so a failing part is tried only once; later calls return
    // null from its failed flag.
    pending.read = true;
    Part& part = found->second;
    part.entry.data.reserve(static_cast<std::size_t>(pending.place.size));
    auto append = [&part](std::string_view chunk) {
      part.entry.data.append(chunk);
      return true;
    };
    std::string why;
    bool ok = InflateZipEntry(archive_, pending.place, pending.room, append, &why);
    // Only XML-named parts get a tree; for other parts the inflated bytes are the result.
    if (ok && IsXmlPartName(name)) {
      part.xml = ParseXmlPart(part.entry.data, name, &why);
      ok = part.xml != nullptr;
    }
    if (!ok) {
      pending.failed = true;
      // Data is cleared on failure, so no partial bytes remain behind.
      part.entry.data.clear();
      // Only the first failure is kept, for callers that report why a read was refused.
      if (read_error_.empty())
        read_error_ = why;
    }
  }
  return pending.failed ? nullptr : &found->second;
}

bool Package::StreamPart(const std::string& name,
                         const std::function<bool(std::string_view)>& piece,
                         std::string* error) const {
  // A deferred part is inflated from its own compressed bytes. When watcher_ is set, it sees each
  // piece, with the part's name, before the consumer does.
  if (auto deferred = deferred_.find(name); deferred != deferred_.end()) {
    const ZipEntry& entry = parts_.at(name).entry;
    if (!watcher_)
      return InflateZipEntryAhead(entry.compressed, PlaceOfStored(entry), deferred->second, piece,
                                  error);
    auto watched = [&](std::string_view bytes) {
      watcher_(name, bytes);
      return piece(bytes);
    };
    return InflateZipEntryAhead(entry.compressed, PlaceOfStored(entry), deferred->second, watched,
                                error);
  }
  auto unread = unread_.find(name);
  // Parts already read, or loaded whole, go to `piece` in one call; a missing or failed part gives
  // false.
  if (unread == unread_.end() || unread->second.read) {
    const std::string* bytes = StoredBytes(name);
    return bytes && piece(*bytes);
  }
  // The inflated pieces are not kept and the part stays unread, so a later ReadPart still inflates
  // it in full.
  return InflateZipEntryAhead(archive_, unread->second.place, unread->second.room, piece, error);
}

bool Package::ParseDeferred(const std::string& name, std::string* error) {
  // A part that is not deferred is already parsed, or never was deferred, so there is nothing to
  // do.
  if (!Deferred(name))
    return true;
  XmlPartParser parser(name);
  std::string why;
  const bool whole = StreamPart(
      name,
      [&parser](std::string_view piece) {
        parser.Feed(piece.data(), piece.size());
        return true;
      },
      &why);
  // A tree is finished only when the stream ran to its end; otherwise `why` holds the stream's
  // failure.
  XmlDocPtr tree = whole ? parser.Finish(&why) : nullptr;
  if (!tree) {
    *error = why;
    return false;
  }
  parts_[name].xml = std::move(tree);
  // The part leaves deferred_ only after a successful parse, so after a failure it can still be
  // streamed.
  deferred_.erase(name);
  return true;
}

void Package::ReplaceDeferred(const std::string& name, ZipEntry entry) {
  Part& part = parts_.at(name);
  entry.name = name;
  // The part stays deferred, now backed by the given entry, so StreamPart inflates the new bytes.
  part.entry = std::move(entry);
  // Written here, so within what the limits let it grow to when it was made.
  deferred_[name] = ZipRoom{part.entry.size, false};
  changed_ = true;
}

const ZipEntry* Package::StoredEntry(const std::string& name) const {
  const Part* part = FindPart(name);
  return part ? &part->entry : nullptr;
}

Package::Part* Package::FindPart(const std::string& name) {
  auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

const Package::Part* Package::FindPart(const std::string& name) const {
  auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

// Goes through ReadPart so lazily held parts are inflated on first use; null for missing, failed
// or non-XML parts.
xmlDoc* Package::Xml(const std::string& name) const {
  const Part* part = ReadPart(name);
  return part ? part->xml.get() : nullptr;
}

const std::string* Package::StoredBytes(const std::string& name) const {
  const Part* part = ReadPart(name);
  return part ? &part->entry.data : nullptr;
}

ZipEntryPlace PlaceOfStored(const ZipEntry& entry) {
  ZipEntryPlace place;
  place.header.name = entry.name;
  place.header.flags = entry.flags;
  place.header.method = entry.method;
  place.header.crc = entry.crc;
  place.header.dos_time = entry.dos_time;
  place.header.dos_date = entry.dos_date;
  // The entry's compressed bytes are a buffer of their own, so its data starts at offset 0.
  place.data_start = 0;
  place.compressed_size = entry.compressed.size();
  place.size = entry.size;
  return place;
}

std::string Package::PartContent(const Part& part) const {
  // A dirty tree wins over replacement bytes, and replacement bytes win over the stored entry.
  if (part.dirty && part.xml)
    return SerializeXml(part.xml.get());
  if (part.new_bytes)
    return *part.new_bytes;
  // The stored bytes were checked when they were read: they inflate as they did then.
  return EntryContent(part.entry).value_or(std::string());
}

std::optional<std::string> Package::PartBytes(const std::string& name) const {
  const Part* part = ReadPart(name);
  if (!part)
    return std::nullopt;
  return PartContent(*part);
}

// ---- relationships

std::vector<Relationship> Package::RelationshipsOf(const std::string& part) const {
  return RelationshipsIn(Xml(RelsPartOf(part)), part);
}

// The last relationship with the id wins, and an external one gives the empty name.
std::string Package::TargetOf(const std::string& source, const std::string& id) const {
  std::string target;
  for (const Relationship& rel : RelationshipsOf(source)) {
    if (rel.id == id)
      target = rel.external ? std::string() : rel.target;
  }
  return target;
}

xmlDoc* Package::RelsDoc(const std::string& part, bool create) {
  const std::string name = RelsPartOf(part);
  // An existing relationships part is returned as found; with create false, an absent one gives
  // null.
  if (Part* existing = FindPart(name))
    return existing->xml.get();
  if (!create)
    return nullptr;
  // A new part is an empty, standalone Relationships root in the package-relationships namespace,
  // added through AddXmlPart so it is saved.
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  doc->standalone = 1;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("Relationships"), nullptr);
  xmlSetNs(root, xmlNewNs(root, X(ns::kPackageRels), nullptr));
  xmlDocSetRootElement(doc.get(), root);
  xmlDoc* raw = doc.get();
  AddXmlPart(name, std::move(doc));
  return raw;
}

bool Package::RetargetRelationship(const std::string& source, const std::string& id,
                                   const std::string& target_part) {
  xmlDoc* doc = RelsDoc(source, false);
  if (!doc)
    return false;
  for (xmlNode* node : Children(RootElement(doc), ns::kPackageRels, "Relationship")) {
    if (AttrOr(node, nullptr, "Id") != id)
      continue;
    // Written relative to the source's folder when the target lies inside it, else absolute.
    // Example: from "word/document.xml", "word/media/a.png" becomes "media/a.png", while
    // "customXml/item1.xml" becomes "/customXml/item1.xml".
    const std::string folder = DirectoryOf(source);
    const std::string target = target_part.compare(0, folder.size(), folder) == 0
                                   ? target_part.substr(folder.size())
                                   : "/" + target_part;
    xmlSetProp(node, X("Target"), X(target.c_str()));
    // TargetMode is dropped, so a relationship that was external now names an internal part.
    xmlUnsetProp(node, X("TargetMode"));
    MarkChanged(RelsPartOf(source));
    return true;
  }
  return false;
}

std::string Package::AddRelationship(const std::string& source, const std::string& type,
                                     const std::string& target_part) {
  xmlDoc* doc = RelsDoc(source, true);
  xmlNode* root = RootElement(doc);
  std::set<std::string> ids;
  for (xmlNode* node : Children(root, ns::kPackageRels, "Relationship")) {
    ids.insert(AttrOr(node, nullptr, "Id"));
  }
  std::string id;
  // Takes the first free number: with "rIdVeq1" already used, the new id is "rIdVeq2".
  for (int k = 1;; ++k) {
    id = "rIdVeq" + std::to_string(k);
    if (!ids.count(id))
      break;
  }
  const std::string folder = DirectoryOf(source);
  std::string target = target_part.compare(0, folder.size(), folder) == 0
                           ? target_part.substr(folder.size())
                           : "/" + target_part;
  xmlNode* node = xmlNewDocNode(doc, root->ns, X("Relationship"), nullptr);
  xmlSetProp(node, X("Id"), X(id.c_str()));
  // In a strict package the type is written in strict form when StrictForm gives one.
  const std::string strict_type = strict_ ? StrictForm(type) : std::string();
  xmlSetProp(node, X("Type"), X(strict_type.empty() ? type.c_str() : strict_type.c_str()));
  xmlSetProp(node, X("Target"), X(target.c_str()));
  xmlAddChild(root, node);
  MarkChanged(RelsPartOf(source));
  return id;
}

void Package::RemoveRelationship(const std::string& source, const std::string& id) {
  xmlDoc* doc = RelsDoc(source, false);
  // An empty id removes nothing, even if some relationship has an empty Id.
  if (!doc || id.empty())
    return;
  for (xmlNode* node : Children(RootElement(doc), ns::kPackageRels, "Relationship")) {
    if (AttrOr(node, nullptr, "Id") == id) {
      RemoveNode(node);
      MarkChanged(RelsPartOf(source));
      return;
    }
  }
}

// ---- content types

void Package::AddContentTypeOverride(const std::string& part, const std::string& type) {
  // The content types part exists whenever a loader returned true, so no null check is made here.
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  xmlNode* root = RootElement(doc);
  xmlNode* node = xmlNewDocNode(doc, root->ns, X("Override"), nullptr);
  xmlSetProp(node, X("PartName"), X(("/" + part).c_str()));
  xmlSetProp(node, X("ContentType"), X(type.c_str()));
  xmlAddChild(root, node);
  MarkChanged(kContentTypesPart);
}

void Package::EnsureDefaultContentType(const std::string& extension, const std::string& type) {
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  xmlNode* root = RootElement(doc);
  for (xmlNode* node : Children(root, ns::kContentTypes, "Default")) {
    // The stored extension is lowercased but `extension` is not, so a match is found only when the
    // caller passes it in lowercase.
    if (Lower(AttrOr(node, nullptr, "Extension")) == extension)
      return;
  }
  xmlNode* node = xmlNewDocNode(doc, root->ns, X("Default"), nullptr);
  xmlSetProp(node, X("Extension"), X(extension.c_str()));
  xmlSetProp(node, X("ContentType"), X(type.c_str()));
  // Defaults come before overrides.
  if (root->children)
    xmlAddPrevSibling(root->children, node);
  else
    xmlAddChild(root, node);
  MarkChanged(kContentTypesPart);
}

void Package::RemoveContentTypeOverride(const std::string& part) {
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  // Every override for the part is removed, not just the first.
  for (xmlNode* node : Children(RootElement(doc), ns::kContentTypes, "Override")) {
    if (AttrOr(node, nullptr, "PartName") == "/" + part) {
      RemoveNode(node);
      MarkChanged(kContentTypesPart);
    }
  }
}

// ---- parts

std::string Package::FreePartName(const std::string& stem, const std::string& extension) const {
  // Numbers from 1 up: stem "word/media/image" with ".png" gives "word/media/image1.png" unless
  // that name is taken.
  for (int k = 1;; ++k) {
    std::string name = stem + std::to_string(k) + extension;
    if (!FindPart(name))
      return name;
  }
}

void Package::AddPart(const std::string& name, std::string bytes) {
  Part part;
  part.entry = MakeZipEntry(name, std::move(bytes));
  parts_[name] = std::move(part);
  order_.push_back(name);
  changed_ = true;
}

// A tree added to a strict package is marked strict, and it is dirty so the save serialises it.
void Package::AddXmlPart(const std::string& name, XmlDocPtr doc) {
  if (strict_)
    MarkStrict(doc.get());
  Part part;
  part.entry.name = name;
  part.xml = std::move(doc);
  part.dirty = true;
  parts_[name] = std::move(part);
  order_.push_back(name);
  changed_ = true;
}

bool Package::ReplacePartBytes(const std::string& name, std::string bytes) {
  Part* part = FindPart(name);
  // Unknown names are refused; a known part keeps its entry, and the new bytes take precedence
  // when saving.
  if (!part)
    return false;
  part->new_bytes = std::move(bytes);
  changed_ = true;
  return true;
}

void Package::RemovePart(const std::string& name) {
  if (!parts_.erase(name))
    return;
  // The name leaves order_ wherever it appears, so the save writes no entry for the part.
  order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
  changed_ = true;
}

void Package::MarkChanged(const std::string& name) {
  if (Part* part = FindPart(name))
    part->dirty = true;
  // changed_ is set even when no part has this name.
  changed_ = true;
}

// ---- saving

std::vector<ZipEntry> Package::EntriesToSave() const {
  std::vector<ZipEntry> entries;
  entries.reserve(order_.size());
  // Entries follow order_, so unchanged parts keep their archive positions.
  for (const std::string& name : order_) {
    const Part& part = parts_.at(name);
    if (part.dirty && part.xml) {
      // Serialised once, straight into its deflated entry.
      ZipEntryWriter writer(name);
      SerializeXmlTo(part.xml.get(),
                     [&writer](const char* bytes, std::size_t size) { writer.Write(bytes, size); });
      entries.push_back(writer.Finish());
    } else if (part.new_bytes)
      entries.push_back(MakeZipEntry(name, *part.new_bytes));
    else
      entries.push_back(part.entry); // untouched: the stored bytes as they were
  }
  return entries;
}

// Saved entries become the stored state: dirty and new bytes are cleared, so the next save reuses
// them untouched. at() throws if an entry names a part the package lacks.
void Package::Saved(std::vector<ZipEntry> entries) {
  for (ZipEntry& entry : entries) {
    Part& part = parts_.at(entry.name);
    part.entry = std::move(entry);
    part.dirty = false;
    part.new_bytes.reset();
  }
  changed_ = false;
}

} // namespace veq::host::docx
