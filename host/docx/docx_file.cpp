#include "host/docx/docx_file.h"

#include "host/docx/protection_hash.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <openssl/rand.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace veq::host::docx {
namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";
constexpr const char* kTypeSettings =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr const char* kTypeActiveX = "application/vnd.ms-office.activeX+xml";
constexpr std::uint32_t kSpinCount = 100000;

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string DirectoryOf(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string RelsPartOf(const std::string& part) {
  if (part.empty())
    return "_rels/.rels";
  std::size_t slash = part.rfind('/');
  std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return DirectoryOf(part) + "_rels/" + base + ".rels";
}

// A relationship target as a part name: relative to the source's folder, "." and ".."
// resolved; targets that climb out of the package resolve to nothing.
std::string ResolveTarget(const std::string& source, const std::string& target) {
  std::string joined =
      !target.empty() && target[0] == '/' ? target.substr(1) : DirectoryOf(source) + target;
  std::vector<std::string> segments;
  std::stringstream stream(joined);
  std::string segment;
  while (std::getline(stream, segment, '/')) {
    if (segment.empty() || segment == ".")
      continue;
    if (segment == "..") {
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

std::string Points(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  std::string out = text;
  while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
    bool dot = out.back() == '.';
    out.pop_back();
    if (dot)
      break;
  }
  return out + "pt";
}

// Replaces (or adds) the given properties of a VML style text, keeping the others in order.
std::string EditStyle(const std::string& style,
                      const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t start = 0;
  while (start < style.size()) {
    std::size_t end = style.find(';', start);
    if (end == std::string::npos)
      end = style.size();
    std::string item = style.substr(start, end - start);
    std::size_t colon = item.find(':');
    if (colon != std::string::npos)
      items.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    start = end + 1;
  }
  for (const auto& [name, value] : changes) {
    auto it =
        std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.first == name; });
    if (it != items.end())
      it->second = value;
    else
      items.emplace_back(name, value);
  }
  std::string out;
  for (const auto& [name, value] : items)
    out += (out.empty() ? "" : ";") + name + ":" + value;
  return out;
}

// The settings part's children in the order the word processor requires them; a new child
// goes before the first one that must follow it.
const std::vector<std::string>& SettingsOrder() {
  static const std::vector<std::string> order = {"writeProtection",
                                                 "view",
                                                 "zoom",
                                                 "removePersonalInformation",
                                                 "removeDateAndTime",
                                                 "doNotDisplayPageBoundaries",
                                                 "displayBackgroundShape",
                                                 "printPostScriptOverText",
                                                 "printFractionalCharacterWidth",
                                                 "printFormsData",
                                                 "embedTrueTypeFonts",
                                                 "embedSystemFonts",
                                                 "saveSubsetFonts",
                                                 "saveFormsData",
                                                 "mirrorMargins",
                                                 "alignBordersAndEdges",
                                                 "bordersDoNotSurroundHeader",
                                                 "bordersDoNotSurroundFooter",
                                                 "gutterAtTop",
                                                 "hideSpellingErrors",
                                                 "hideGrammaticalErrors",
                                                 "activeWritingStyle",
                                                 "proofState",
                                                 "formsDesign",
                                                 "attachedTemplate",
                                                 "linkStyles",
                                                 "stylePaneFormatFilter",
                                                 "stylePaneSortMethod",
                                                 "documentType",
                                                 "mailMerge",
                                                 "revisionView",
                                                 "trackRevisions",
                                                 "doNotTrackMoves",
                                                 "doNotTrackFormatting",
                                                 "documentProtection"};
  return order;
}

xmlNode* EnsureSetting(xmlNode* root, const char* local) {
  if (xmlNode* existing = FirstChild(root, ns::kW, local))
    return existing;
  const auto& order = SettingsOrder();
  const auto rank_of = [&](const std::string& name) {
    auto it = std::find(order.begin(), order.end(), name);
    return it == order.end() ? order.size() : static_cast<std::size_t>(it - order.begin());
  };
  const std::size_t rank = rank_of(local);
  xmlNs* w = xmlSearchNsByHref(root->doc, root, X(ns::kW));
  xmlNode* node = xmlNewDocNode(root->doc, w, X(local), nullptr);
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE)
      continue;
    std::string name = reinterpret_cast<const char*>(child->name);
    if (!IsElementNs(child, ns::kW) || rank_of(name) > rank) {
      xmlAddPrevSibling(child, node);
      return node;
    }
  }
  xmlAddChild(root, node);
  return node;
}

void RemoveNode(xmlNode* node) {
  if (!node)
    return;
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

std::string Utf8(const std::u16string& text) {
  return U16ToUtf8(text);
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error,
                   std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > limit) {
    *error = path + " is too large to be read as a document";
    return false;
  }
  in.seekg(0);
  bytes->resize(static_cast<std::size_t>(size));
  if (!in.read(bytes->data(), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace

DocxFile::DocxFile() = default;
DocxFile::~DocxFile() = default;

std::unique_ptr<DocxFile> DocxFile::Open(const std::string& path, std::string* error,
                                         const ZipLimits& limits) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error, limits.max_total))
    return nullptr;
  if (bytes.empty()) {
    *error = path + " is empty: not a zip package";
    return nullptr;
  }
  static const char kCompoundFile[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (bytes.compare(0, 8, kCompoundFile, 8) == 0) {
    static const char16_t kEncrypted[] = u"EncryptedPackage";
    std::string marker;
    for (const char16_t* c = kEncrypted; *c; ++c) {
      marker += static_cast<char>(*c);
      marker += '\0';
    }
    *error = bytes.find(marker) != std::string::npos
                 ? path + " is an encrypted document; remove its password first"
                 : path + " is not a .docx document (it is an older binary format)";
    return nullptr;
  }
  std::unique_ptr<DocxFile> file(new DocxFile());
  file->path_ = path;
  std::string why;
  if (!file->Load(bytes, limits, &why)) {
    *error = path + ": " + why;
    return nullptr;
  }
  return file;
}

bool DocxFile::Load(const std::string& bytes, const ZipLimits& limits, std::string* error) {
  auto entries = ReadZip(bytes, limits, error);
  if (!entries)
    return false;
  for (ZipEntry& entry : *entries) {
    order_.push_back(entry.name);
    Part part;
    part.entry = std::move(entry);
    parts_.emplace(order_.back(), std::move(part));
  }
  Part* types = FindPart(kContentTypesPart);
  if (!types) {
    *error = "not a .docx package (no content types)";
    return false;
  }
  // Every XML part is parsed, so no part with a DTD or entity slips through unread.
  for (const std::string& name : order_) {
    Part& part = parts_[name];
    std::string lower = Lower(name);
    auto ends = [&](const char* suffix) {
      std::size_t n = std::strlen(suffix);
      return lower.size() >= n && lower.compare(lower.size() - n, n, suffix) == 0;
    };
    if (!(ends(".xml") || ends(".rels") || ends(".vml")))
      continue;
    part.xml = ParseXmlPart(part.entry.data, name, error);
    if (!part.xml)
      return false;
  }
  for (const Relationship& rel : RelationshipsOf("")) {
    if (rel.type == rel::kOfficeDocument && !rel.external)
      main_part_ = rel.target;
  }
  Part* main = main_part_.empty() ? nullptr : FindPart(main_part_);
  if (!main || !main->xml ||
      !IsElement(xmlDocGetRootElement(main->xml.get()), ns::kW, "document")) {
    *error = "no main document part";
    return false;
  }
  Rebuild();
  return true;
}

DocxFile::Part* DocxFile::FindPart(const std::string& name) {
  auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

const DocxFile::Part* DocxFile::FindPart(const std::string& name) const {
  auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

std::vector<DocxFile::Relationship> DocxFile::RelationshipsOf(const std::string& part) const {
  std::vector<Relationship> rels;
  const Part* rels_part = FindPart(RelsPartOf(part));
  if (!rels_part || !rels_part->xml)
    return rels;
  xmlNode* root = xmlDocGetRootElement(rels_part->xml.get());
  for (xmlNode* node : Children(root, ns::kPackageRels, "Relationship")) {
    Relationship rel;
    rel.id = AttrOr(node, nullptr, "Id");
    rel.type = AttrOr(node, nullptr, "Type");
    std::string target = AttrOr(node, nullptr, "Target");
    rel.external = AttrOr(node, nullptr, "TargetMode") == "External";
    rel.target = rel.external ? target : ResolveTarget(part, target);
    rels.push_back(std::move(rel));
  }
  return rels;
}

void DocxFile::MarkChanged(const std::string& part) {
  if (Part* p = FindPart(part))
    p->dirty = true;
  changed_ = true;
}

// ---- parts and relationships

std::string DocxFile::FreePartName(const std::string& stem, const std::string& extension) const {
  for (int k = 1;; ++k) {
    std::string name = stem + std::to_string(k) + extension;
    if (!FindPart(name))
      return name;
  }
}

void DocxFile::AddPart(const std::string& name, std::string bytes) {
  Part part;
  part.entry = MakeZipEntry(name, std::move(bytes));
  parts_[name] = std::move(part);
  order_.push_back(name);
  changed_ = true;
}

void DocxFile::AddXmlPart(const std::string& name, XmlDocPtr doc) {
  Part part;
  part.entry.name = name;
  part.xml = std::move(doc);
  part.dirty = true;
  parts_[name] = std::move(part);
  order_.push_back(name);
  changed_ = true;
}

void DocxFile::RemovePart(const std::string& name) {
  if (!parts_.erase(name))
    return;
  order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
  changed_ = true;
}

xmlDoc* DocxFile::RelsDoc(const std::string& part, bool create) {
  const std::string name = RelsPartOf(part);
  if (Part* existing = FindPart(name))
    return existing->xml.get();
  if (!create)
    return nullptr;
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  doc->standalone = 1;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("Relationships"), nullptr);
  xmlSetNs(root, xmlNewNs(root, X(ns::kPackageRels), nullptr));
  xmlDocSetRootElement(doc.get(), root);
  xmlDoc* raw = doc.get();
  AddXmlPart(name, std::move(doc));
  return raw;
}

std::string DocxFile::AddRelationship(const std::string& source, const std::string& type,
                                      const std::string& target_part) {
  xmlDoc* doc = RelsDoc(source, true);
  xmlNode* root = xmlDocGetRootElement(doc);
  std::set<std::string> ids;
  for (xmlNode* node : Children(root, ns::kPackageRels, "Relationship")) {
    ids.insert(AttrOr(node, nullptr, "Id"));
  }
  std::string id;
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
  xmlSetProp(node, X("Type"), X(type.c_str()));
  xmlSetProp(node, X("Target"), X(target.c_str()));
  xmlAddChild(root, node);
  MarkChanged(RelsPartOf(source));
  return id;
}

void DocxFile::RemoveRelationship(const std::string& source, const std::string& id) {
  xmlDoc* doc = RelsDoc(source, false);
  if (!doc || id.empty())
    return;
  for (xmlNode* node : Children(xmlDocGetRootElement(doc), ns::kPackageRels, "Relationship")) {
    if (AttrOr(node, nullptr, "Id") == id) {
      RemoveNode(node);
      MarkChanged(RelsPartOf(source));
      return;
    }
  }
}

void DocxFile::AddContentTypeOverride(const std::string& part, const std::string& type) {
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* node = xmlNewDocNode(doc, root->ns, X("Override"), nullptr);
  xmlSetProp(node, X("PartName"), X(("/" + part).c_str()));
  xmlSetProp(node, X("ContentType"), X(type.c_str()));
  xmlAddChild(root, node);
  MarkChanged(kContentTypesPart);
}

void DocxFile::EnsureDefaultContentType(const std::string& extension, const std::string& type) {
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  xmlNode* root = xmlDocGetRootElement(doc);
  for (xmlNode* node : Children(root, ns::kContentTypes, "Default")) {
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

void DocxFile::RemoveContentTypeOverride(const std::string& part) {
  xmlDoc* doc = FindPart(kContentTypesPart)->xml.get();
  for (xmlNode* node : Children(xmlDocGetRootElement(doc), ns::kContentTypes, "Override")) {
    if (AttrOr(node, nullptr, "PartName") == "/" + part) {
      RemoveNode(node);
      MarkChanged(kContentTypesPart);
    }
  }
}

xmlDoc* DocxFile::SettingsDoc(bool create) {
  for (const Relationship& rel : RelationshipsOf(main_part_)) {
    if (rel.type == rel::kSettings && !rel.external) {
      if (Part* part = FindPart(rel.target); part && part->xml)
        return part->xml.get();
    }
  }
  if (!create)
    return nullptr;
  const std::string name = DirectoryOf(main_part_) + "settings.xml";
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  doc->standalone = 1;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("settings"), nullptr);
  xmlNs* w = xmlNewNs(root, X(ns::kW), X("w"));
  xmlSetNs(root, w);
  xmlDocSetRootElement(doc.get(), root);
  xmlDoc* raw = doc.get();
  AddXmlPart(name, std::move(doc));
  AddRelationship(main_part_, rel::kSettings, name);
  AddContentTypeOverride(name, kTypeSettings);
  return raw;
}

std::string DocxFile::PartContent(const Part& part) const {
  if (part.dirty && part.xml)
    return SerializeXml(part.xml.get());
  if (part.new_bytes)
    return *part.new_bytes;
  return part.entry.data;
}

std::optional<std::string> DocxFile::PartBytes(const std::string& name) const {
  const Part* part = FindPart(name);
  if (!part)
    return std::nullopt;
  return PartContent(*part);
}

std::vector<std::string> DocxFile::PartNames() const {
  return order_;
}

// ---- shapes

bool DocxFile::SetShapePosition(int shape, float left, float top) {
  if (shape < 0 || shape >= static_cast<int>(shape_nodes_.size()))
    return false;
  xmlNode* node = shape_nodes_[shape];
  if (IsElement(node, ns::kWp, "anchor")) {
    for (auto [axis, value] : {std::pair{"positionH", left}, std::pair{"positionV", top}}) {
      xmlNode* position = FirstChild(node, ns::kWp, axis);
      if (!position)
        continue;
      RemoveNode(FirstChild(position, ns::kWp, "align"));
      xmlNode* offset = FirstChild(position, ns::kWp, "posOffset");
      if (!offset) {
        offset = xmlNewDocNode(node->doc, position->ns, X("posOffset"), nullptr);
        xmlAddChild(position, offset);
      }
      std::string emu = std::to_string(static_cast<long long>(std::llround(value * 12700.0)));
      xmlNodeSetContent(offset, X(emu.c_str()));
    }
  } else {
    std::string style = AttrOr(node, nullptr, "style");
    bool margins =
        style.find("margin-left") != std::string::npos || style.find("left:") == std::string::npos;
    style = EditStyle(style, {{margins ? "margin-left" : "left", Points(left)},
                              {margins ? "margin-top" : "top", Points(top)}});
    xmlSetProp(node, X("style"), X(style.c_str()));
  }
  MarkChanged(main_part_);
  Rebuild();
  return true;
}

// ---- seals

xmlNode* DocxFile::SealOcxPr(int seal, const char* property, bool create) {
  Part* part = FindPart(seal_nodes_[seal].part);
  if (!part || !part->xml)
    return nullptr;
  xmlNode* root = xmlDocGetRootElement(part->xml.get());
  for (xmlNode* node : Children(root, ns::kAx, "ocxPr")) {
    if (AttrOr(node, ns::kAx, "name") == property)
      return node;
  }
  if (!create)
    return nullptr;
  xmlNs* ax = xmlSearchNsByHref(part->xml.get(), root, X(ns::kAx));
  xmlNode* node = xmlNewDocNode(part->xml.get(), ax, X("ocxPr"), nullptr);
  xmlSetNsProp(node, ax, X("name"), X(property));
  xmlAddChild(root, node);
  return node;
}

bool DocxFile::SetSealEntity(int seal, const std::u16string& entity) {
  if (seal < 0 || seal >= static_cast<int>(seal_nodes_.size()))
    return false;
  xmlNode* node = SealOcxPr(seal, "VEQSealEntity", true);
  if (!node)
    return false;
  // The attribute writer escapes carriage returns and line feeds as character references, so
  // the entity text comes back exactly as it was.
  SetAttr(node, ns::kAx, "ax", "value", Utf8(entity));
  MarkChanged(seal_nodes_[seal].part);
  Rebuild();
  return true;
}

bool DocxFile::SetSealExtent(int seal, std::uint32_t cx, std::uint32_t cy) {
  if (seal < 0 || seal >= static_cast<int>(seal_nodes_.size()))
    return false;
  xmlNode* width = SealOcxPr(seal, "_cx", true);
  xmlNode* height = SealOcxPr(seal, "_cy", true);
  if (!width || !height)
    return false;
  SetAttr(width, ns::kAx, "ax", "value", std::to_string(cx));
  SetAttr(height, ns::kAx, "ax", "value", std::to_string(cy));
  MarkChanged(seal_nodes_[seal].part);
  if (xmlNode* shape = seal_nodes_[seal].shape) {
    std::string style =
        EditStyle(AttrOr(shape, nullptr, "style"), {{"width", Points(cx * 72.0f / 2540.0f)},
                                                    {"height", Points(cy * 72.0f / 2540.0f)}});
    xmlSetProp(shape, X("style"), X(style.c_str()));
    MarkChanged(seal_nodes_[seal].source);
  }
  Rebuild();
  return true;
}

bool DocxFile::SetSealPicture(int seal, const std::string& png) {
  if (seal < 0 || seal >= static_cast<int>(seal_nodes_.size()))
    return false;
  const SealNodes& nodes = seal_nodes_[seal];
  for (const Relationship& rel : RelationshipsOf(nodes.source)) {
    if (rel.id == nodes.image_rel && !rel.external) {
      if (Part* image = FindPart(rel.target)) {
        image->new_bytes = png;
        changed_ = true;
        return true;
      }
    }
  }
  return false;
}

int DocxFile::InsertSeal(const NewSeal& seal) {
  if (seal.paragraph < 0 || seal.paragraph >= static_cast<int>(paragraph_nodes_.size())) {
    return -1;
  }
  // The control's part: property-bag persistence of the three properties.
  const std::string control_part = FreePartName("word/activeX/activeX", ".xml");
  {
    XmlDocPtr doc(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("ocx"), nullptr);
    xmlNs* ax = xmlNewNs(root, X(ns::kAx), X("ax"));
    xmlNewNs(root, X(ns::kR), X("r"));
    xmlSetNs(root, ax);
    xmlDocSetRootElement(doc.get(), root);
    xmlSetNsProp(root, ax, X("classid"), X(kSealClassId));
    xmlSetNsProp(root, ax, X("persistence"), X("persistPropertyBag"));
    const std::pair<const char*, std::string> properties[] = {{"_cx", std::to_string(seal.cx)},
                                                              {"_cy", std::to_string(seal.cy)},
                                                              {"VEQSealEntity", Utf8(seal.entity)}};
    for (const auto& [name, value] : properties) {
      xmlNode* node = xmlNewDocNode(doc.get(), ax, X("ocxPr"), nullptr);
      xmlSetNsProp(node, ax, X("name"), X(name));
      xmlSetNsProp(node, ax, X("value"), X(value.c_str()));
      xmlAddChild(root, node);
    }
    AddXmlPart(control_part, std::move(doc));
    AddContentTypeOverride(control_part, kTypeActiveX);
  }
  const std::string image_part = FreePartName("word/media/veqseal", ".png");
  AddPart(image_part, seal.fallback_png);
  EnsureDefaultContentType("png", "image/png");
  const std::string control_rel = AddRelationship(main_part_, rel::kControl, control_part);
  const std::string image_rel = AddRelationship(main_part_, rel::kImage, image_part);

  // A name and a shape id nobody else uses.
  std::set<std::u16string> names;
  for (const auto& s : model_.inline_shapes) {
    if (s.ole)
      names.insert(s.ole->name);
  }
  for (const auto& s : model_.shapes) {
    if (s.ole)
      names.insert(s.ole->name);
  }
  std::u16string name = seal.name;
  for (int k = 1; name.empty() || (seal.name.empty() && names.count(name)); ++k) {
    name = u"VEQESforWord" + Utf8ToU16(std::to_string(k));
  }
  xmlDoc* doc = FindPart(main_part_)->xml.get();
  std::string shape_id;
  {
    const std::string text = SerializeXml(doc);
    for (int k = 7001;; ++k) {
      shape_id = "_x0000_s" + std::to_string(k);
      if (text.find("\"" + shape_id + "\"") == std::string::npos)
        break;
    }
  }

  xmlNs* w = EnsureNs(doc, ns::kW, "w");
  xmlNs* v = EnsureNs(doc, ns::kV, "v");
  xmlNs* o = EnsureNs(doc, ns::kO, "o");
  xmlNs* r = EnsureNs(doc, ns::kR, "r");
  const float width = seal.cx * 72.0f / 2540.0f;
  const float height = seal.cy * 72.0f / 2540.0f;
  xmlNode* run = xmlNewDocNode(doc, w, X("r"), nullptr);
  xmlNode* holder = xmlNewDocNode(doc, w, X(seal.floating ? "pict" : "object"), nullptr);
  xmlAddChild(run, holder);
  std::string style;
  if (seal.floating) {
    style = "position:absolute;margin-left:" + Points(seal.left) +
            ";margin-top:" + Points(seal.top) + ";width:" + Points(width) +
            ";height:" + Points(height) +
            ";z-index:251659264;mso-position-horizontal-relative:text;"
            "mso-position-vertical-relative:text";
  } else {
    const std::string dxa = std::to_string(std::lround(width * 20));
    const std::string dya = std::to_string(std::lround(height * 20));
    xmlSetNsProp(holder, w, X("dxaOrig"), X(dxa.c_str()));
    xmlSetNsProp(holder, w, X("dyaOrig"), X(dya.c_str()));
    style = "width:" + Points(width) + ";height:" + Points(height);
  }
  xmlNode* shape = xmlNewDocNode(doc, v, X("shape"), nullptr);
  xmlSetProp(shape, X("id"), X(shape_id.c_str()));
  xmlSetProp(shape, X("type"), X("#_x0000_t75"));
  xmlSetProp(shape, X("style"), X(style.c_str()));
  xmlSetNsProp(shape, o, X("ole"), X(""));
  xmlAddChild(holder, shape);
  xmlNode* image = xmlNewDocNode(doc, v, X("imagedata"), nullptr);
  xmlSetNsProp(image, r, X("id"), X(image_rel.c_str()));
  xmlSetNsProp(image, o, X("title"), X(""));
  xmlAddChild(shape, image);
  xmlNode* control = xmlNewDocNode(doc, w, X("control"), nullptr);
  xmlSetNsProp(control, r, X("id"), X(control_rel.c_str()));
  xmlSetNsProp(control, w, X("name"), X(Utf8(name).c_str()));
  xmlSetNsProp(control, w, X("shapeid"), X(shape_id.c_str()));
  xmlAddChild(holder, control);
  xmlAddChild(paragraph_nodes_[seal.paragraph], run);
  MarkChanged(main_part_);
  Rebuild();
  for (std::size_t i = 0; i < model_.seals.size(); ++i) {
    if (model_.seals[i].part_name == control_part)
      return static_cast<int>(i);
  }
  return -1;
}

bool DocxFile::RemoveSeal(int seal) {
  if (seal < 0 || seal >= static_cast<int>(seal_nodes_.size()))
    return false;
  const SealNodes nodes = seal_nodes_[seal];
  // The control's holder (w:object or w:pict) goes, and its run when nothing else is left.
  xmlNode* holder = nodes.control->parent;
  xmlNode* run = nodes.run;
  RemoveNode(holder);
  if (run) {
    bool empty = true;
    for (xmlNode* c = run->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE && !IsElement(c, ns::kW, "rPr"))
        empty = false;
    }
    if (empty)
      RemoveNode(run);
  }
  MarkChanged(nodes.source);
  std::string image_target;
  for (const Relationship& rel : RelationshipsOf(nodes.source)) {
    if (rel.id == nodes.image_rel)
      image_target = rel.target;
  }
  RemoveRelationship(nodes.source, nodes.control_rel);
  RemoveRelationship(nodes.source, nodes.image_rel);
  // The picture stays when another relationship still uses it.
  bool image_used = false;
  for (const Relationship& rel : RelationshipsOf(nodes.source)) {
    image_used = image_used || rel.target == image_target;
  }
  if (!image_target.empty() && !image_used) {
    RemovePart(image_target);
    RemoveContentTypeOverride(image_target);
  }
  for (const Relationship& rel : RelationshipsOf(nodes.part)) {
    if (!rel.external)
      RemovePart(rel.target);
  }
  RemovePart(RelsPartOf(nodes.part));
  RemovePart(nodes.part);
  RemoveContentTypeOverride(nodes.part);
  Rebuild();
  return true;
}

// ---- protection and forms design

bool DocxFile::Protect(int type, const std::u16string& password) {
  static const char* kEdits[] = {"trackedChanges", "comments", "forms", "readOnly"};
  if (type < 0 || type > 3)
    return false;
  xmlDoc* settings = SettingsDoc(true);
  xmlNode* node = EnsureSetting(xmlDocGetRootElement(settings), "documentProtection");
  for (const char* stale : {"hash", "salt", "cryptProviderType", "cryptAlgorithmClass",
                            "cryptAlgorithmType", "cryptAlgorithmSid", "cryptSpinCount",
                            "algorithmName", "hashValue", "saltValue", "spinCount"}) {
    if (xmlAttr* attr = xmlHasNsProp(node, X(stale), X(ns::kW)))
      xmlRemoveProp(attr);
  }
  SetAttr(node, ns::kW, "w", "edit", kEdits[type]);
  SetAttr(node, ns::kW, "w", "enforcement", "1");
  if (!password.empty()) {
    std::string salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()));
    SetAttr(node, ns::kW, "w", "cryptProviderType", "rsaFull");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmClass", "hash");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmType", "typeAny");
    SetAttr(node, ns::kW, "w", "cryptAlgorithmSid", "4");
    SetAttr(node, ns::kW, "w", "cryptSpinCount", std::to_string(kSpinCount));
    SetAttr(node, ns::kW, "w", "hash",
            Base64Encode(LegacyProtectionHash(password, salt, kSpinCount)));
    SetAttr(node, ns::kW, "w", "salt", Base64Encode(salt));
  }
  changed_ = true;
  for (auto& [name, part] : parts_) {
    if (part.xml.get() == settings)
      part.dirty = true;
  }
  Rebuild();
  return true;
}

bool DocxFile::CheckProtectionPassword(const std::u16string& password) const {
  xmlDoc* settings = const_cast<DocxFile*>(this)->SettingsDoc(false);
  xmlNode* node =
      settings ? FirstChild(xmlDocGetRootElement(settings), ns::kW, "documentProtection") : nullptr;
  if (!node)
    return true;
  if (auto hash = Attr(node, ns::kW, "hash")) {
    return docx::CheckProtectionPassword(
        password, "", std::atoi(AttrOr(node, ns::kW, "cryptAlgorithmSid", "4").c_str()),
        Base64Decode(AttrOr(node, ns::kW, "salt")), Base64Decode(*hash),
        static_cast<std::uint32_t>(
            std::strtoul(AttrOr(node, ns::kW, "cryptSpinCount", "0").c_str(), nullptr, 10)));
  }
  if (auto hash = Attr(node, ns::kW, "hashValue")) {
    return docx::CheckProtectionPassword(
        password, AttrOr(node, ns::kW, "algorithmName"), 0,
        Base64Decode(AttrOr(node, ns::kW, "saltValue")), Base64Decode(*hash),
        static_cast<std::uint32_t>(
            std::strtoul(AttrOr(node, ns::kW, "spinCount", "0").c_str(), nullptr, 10)));
  }
  return true; // protected without a password
}

bool DocxFile::Unprotect(const std::u16string& password) {
  xmlDoc* settings = SettingsDoc(false);
  xmlNode* node =
      settings ? FirstChild(xmlDocGetRootElement(settings), ns::kW, "documentProtection") : nullptr;
  if (!node)
    return true;
  if (!CheckProtectionPassword(password))
    return false;
  RemoveNode(node);
  changed_ = true;
  for (auto& [name, part] : parts_) {
    if (part.xml.get() == settings)
      part.dirty = true;
  }
  Rebuild();
  return true;
}

void DocxFile::SetFormsDesign(bool on) {
  xmlDoc* settings = SettingsDoc(on);
  if (!settings)
    return;
  xmlNode* root = xmlDocGetRootElement(settings);
  if (on) {
    xmlNode* node = EnsureSetting(root, "formsDesign");
    if (xmlAttr* attr = xmlHasNsProp(node, X("val"), X(ns::kW)))
      xmlRemoveProp(attr);
  } else {
    RemoveNode(FirstChild(root, ns::kW, "formsDesign"));
  }
  changed_ = true;
  for (auto& [name, part] : parts_) {
    if (part.xml.get() == settings)
      part.dirty = true;
  }
  Rebuild();
}

// ---- saving

bool DocxFile::Save(std::string* error) {
  return SaveAs(path_, error);
}

bool DocxFile::SaveAs(const std::string& path, std::string* error) {
  std::vector<ZipEntry> entries;
  entries.reserve(order_.size());
  for (const std::string& name : order_) {
    const Part& part = parts_.at(name);
    if ((part.dirty && part.xml) || part.new_bytes) {
      ZipEntry fresh = MakeZipEntry(name, PartContent(part));
      entries.push_back(std::move(fresh));
    } else {
      entries.push_back(part.entry); // untouched: the stored bytes as they were
    }
  }
  const std::string bytes = WriteZip(entries);

  // A new file beside the old one, flushed, then renamed over it.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/.~" + base + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat old_stat;
  ::fchmod(fd, ::stat(path.c_str(), &old_stat) == 0 ? (old_stat.st_mode & 07777) : 0644);
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    saved_errno = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = "cannot save " + path + ": " + std::strerror(saved_errno);
    return false;
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }

  // What was written is now what the document was loaded from.
  for (ZipEntry& entry : entries) {
    Part& part = parts_.at(entry.name);
    part.entry = std::move(entry);
    part.dirty = false;
    part.new_bytes.reset();
  }
  path_ = path;
  model_.full_name = Utf8ToU16(path);
  changed_ = false;
  return true;
}

} // namespace veq::host::docx
