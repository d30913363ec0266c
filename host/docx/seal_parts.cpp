#include "host/docx/seal_parts.h"

#include "host/docx/plain_xml.h"

#include <cctype>

namespace veq::host::docx {
namespace {

constexpr const char* kTypeActiveX = "application/vnd.ms-office.activeX+xml";

struct ClassName {
  const char* class_id;
  const char16_t* prog_id;
};

// The controls a document commonly holds, by class.
constexpr ClassName kKnownControls[] = {
    {"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}", u"Forms.TextBox.1"},
    {"{8BD21D20-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ListBox.1"},
    {"{8BD21D30-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ComboBox.1"},
    {"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}", u"Forms.CheckBox.1"},
    {"{8BD21D50-EC42-11CE-9E0D-00AA006002F3}", u"Forms.OptionButton.1"},
    {"{8BD21D60-EC42-11CE-9E0D-00AA006002F3}", u"Forms.ToggleButton.1"},
    {"{978C9E23-D4B0-11CE-BF2D-00AA003F40D0}", u"Forms.Label.1"},
    {"{4C599241-6926-101B-9992-00000B65C6F9}", u"Forms.Image.1"},
    {"{D7053240-CE69-11CD-A777-00DD01143C57}", u"Forms.CommandButton.1"},
    {"{79176FB0-B7F2-11CE-97EF-00AA006D2776}", u"Forms.SpinButton.1"},
    {"{DFD181E0-5E2F-11CE-A449-00AA004A803D}", u"Forms.ScrollBar.1"},
    {kSealClassId, kSealProgId},
};

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The ax:ocxPr named `property`, added at the end of the bag when missing and `create`.
xmlNode* PropertyNode(xmlDoc* doc, const char* property, bool create) {
  xmlNode* root = RootElement(doc);
  for (xmlNode* node : Children(root, ns::kAx, "ocxPr")) {
    if (AttrOr(node, ns::kAx, "name") == property)
      return node;
  }
  if (!create)
    return nullptr;
  xmlNs* ax = xmlSearchNsByHref(doc, root, X(ns::kAx));
  xmlNode* node = xmlNewDocNode(doc, ax, X("ocxPr"), nullptr);
  xmlSetNsProp(node, ax, X("name"), X(property));
  xmlAddChild(root, node);
  return node;
}

// A control part persisting the seal's three properties in its property bag.
XmlDocPtr SealControlDoc(std::uint32_t cx, std::uint32_t cy, const std::u16string& entity) {
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("ocx"), nullptr);
  xmlNs* ax = xmlNewNs(root, X(ns::kAx), X("ax"));
  xmlNewNs(root, X(ns::kR), X("r"));
  xmlSetNs(root, ax);
  xmlDocSetRootElement(doc.get(), root);
  xmlSetNsProp(root, ax, X("classid"), X(kSealClassId));
  xmlSetNsProp(root, ax, X("persistence"), X("persistPropertyBag"));
  const std::pair<const char*, std::string> properties[] = {{"_cx", std::to_string(cx)},
                                                            {"_cy", std::to_string(cy)},
                                                            {"VEQSealEntity", U16ToUtf8(entity)}};
  for (const auto& [name, value] : properties) {
    xmlNode* node = xmlNewDocNode(doc.get(), ax, X("ocxPr"), nullptr);
    xmlSetNsProp(node, ax, X("name"), X(name));
    xmlSetNsProp(node, ax, X("value"), X(value.c_str()));
    xmlAddChild(root, node);
  }
  return doc;
}

// What a control part in the plain form says, read from its bytes.
enum class PlainControl {
  kRead,      // a control persisting to its property bag, read into the control
  kNone,      // no ax:ocx part
  kBinary,    // a control keeping its state in a binary part
  kPastPlain, // not plain XML
};

PlainControl ReadPlainControl(std::string_view bytes, ControlPart* control) {
  std::vector<PlainElement> elements;
  if (!ReadPlainXml(bytes, &elements))
    return PlainControl::kPastPlain;
  const PlainElement& ocx = elements.front();
  if (ocx.ns_uri != ns::kAx || ocx.local != "ocx")
    return PlainControl::kNone;
  auto attribute = [](const PlainElement& element, std::string_view name) {
    const PlainAttribute* found = FindPlainAttribute(element, ns::kAx, name);
    return found ? PlainValue(*found) : std::string();
  };
  if (attribute(ocx, "persistence") != "persistPropertyBag")
    return PlainControl::kBinary;
  control->class_id = Upper(attribute(ocx, "classid"));
  for (std::size_t i = 1; i < elements.size(); ++i) {
    const PlainElement& property = elements[i];
    if (property.depth != 1 || property.ns_uri != ns::kAx || property.local != "ocxPr")
      continue;
    // The value goes from the part's bytes to UTF-16 in one pass: a seal's is its whole
    // entity text.
    const PlainAttribute* value = FindPlainAttribute(property, ns::kAx, "value");
    control->property_bag.emplace(attribute(property, "name"),
                                  value ? PlainValueWide(*value) : std::u16string());
  }
  return PlainControl::kRead;
}

} // namespace

std::u16string ProgIdOfClass(const std::string& class_id) {
  std::string wanted = Upper(class_id);
  for (const ClassName& known : kKnownControls) {
    if (wanted == known.class_id)
      return known.prog_id;
  }
  return {};
}

std::optional<ControlPart> ReadControlPart(const Package& package, const std::string& part) {
  xmlDoc* doc = package.Xml(part);
  xmlNode* ocx = doc ? RootElement(doc) : nullptr;
  if (!IsElement(ocx, ns::kAx, "ocx"))
    return std::nullopt;
  ControlPart control;
  control.class_id = Upper(AttrOr(ocx, ns::kAx, "classid"));
  for (xmlNode* property : Children(ocx, ns::kAx, "ocxPr")) {
    // The first of a name counts, as the writer changes the first: a second copy of a
    // property can never hide a change.
    control.property_bag.emplace(AttrOr(property, ns::kAx, "name"),
                                 Utf8ToU16(AttrOr(property, ns::kAx, "value")));
  }
  if (AttrOr(ocx, ns::kAx, "persistence") != "persistPropertyBag") {
    const std::string binary = package.TargetOf(part, AttrOr(ocx, ns::kR, "id"));
    if (const std::string* bytes = package.StoredBytes(binary)) {
      FormsState state;
      std::string error;
      if (ReadFormsState(control.class_id, *bytes, &state, &error))
        control.binary_state = std::move(state);
    }
  }
  return control;
}

std::optional<ControlPart> ReadControlPartOnce(const Package& package, const std::string& part) {
  ControlPart control;
  PlainControl read = PlainControl::kPastPlain;
  std::string error;
  // A part small enough to be inflated whole comes in one piece and is read from the inflater's
  // own buffer; a larger one is streamed again and kept.
  int pieces = 0;
  bool streamed = package.StreamPart(
      part,
      [&](std::string_view piece) {
        if (++pieces > 1)
          return false;
        read = ReadPlainControl(piece, &control);
        return true;
      },
      &error);
  if (!streamed && pieces > 1) {
    std::string bytes;
    streamed = package.StreamPart(
        part,
        [&bytes](std::string_view piece) {
          bytes.append(piece);
          return true;
        },
        &error);
    control = ControlPart();
    if (streamed)
      read = ReadPlainControl(bytes, &control);
  }
  // A part that cannot be read, is more than plain XML or keeps its control's state in a binary
  // part is the tree reader's to read or refuse.
  if (!streamed || read == PlainControl::kPastPlain || read == PlainControl::kBinary)
    return ReadControlPart(package, part);
  if (read == PlainControl::kNone)
    return std::nullopt;
  return control;
}

bool SetControlProperties(Package& package, const std::string& control_part,
                          const std::vector<std::pair<const char*, std::string>>& properties) {
  xmlDoc* doc = package.Xml(control_part);
  if (!doc)
    return false;
  std::vector<xmlNode*> nodes;
  for (const auto& property : properties)
    nodes.push_back(PropertyNode(doc, property.first, true));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The attribute writer escapes carriage returns and line feeds as character references,
    // so a text comes back exactly as it was.
    SetAttr(nodes[i], ns::kAx, "ax", "value", properties[i].second);
  }
  package.MarkChanged(control_part);
  return true;
}

NewSealParts AddSealParts(Package& package, const std::string& source, std::uint32_t cx,
                          std::uint32_t cy, const std::u16string& entity,
                          const std::string& fallback_png) {
  NewSealParts parts;
  parts.control_part = package.FreePartName("word/activeX/activeX", ".xml");
  package.AddXmlPart(parts.control_part, SealControlDoc(cx, cy, entity));
  package.AddContentTypeOverride(parts.control_part, kTypeActiveX);
  const std::string image_part = package.FreePartName("word/media/veqseal", ".png");
  package.AddPart(image_part, fallback_png);
  package.EnsureDefaultContentType("png", "image/png");
  parts.control_rel = package.AddRelationship(source, rel::kControl, parts.control_part);
  parts.image_rel = package.AddRelationship(source, rel::kImage, image_part);
  return parts;
}

bool ReplaceFallbackPicture(Package& package, const std::string& source,
                            const std::string& image_rel, const std::string& png) {
  for (const Relationship& rel : package.RelationshipsOf(source)) {
    if (rel.id != image_rel)
      continue;
    // Only a PNG media part that this relationship alone names is the seal's own; any other
    // target (the main part, a picture the text shows) keeps its bytes.
    int references = 0;
    if (!rel.external) {
      for (const std::string& part : package.PartNames()) {
        for (const Relationship& other : package.RelationshipsOf(part))
          references += !other.external && other.target == rel.target;
      }
      for (const Relationship& other : package.RelationshipsOf(""))
        references += !other.external && other.target == rel.target;
    }
    const bool own = !rel.external && rel.type == rel::kImage && references == 1 &&
                     rel.target.rfind("word/media/", 0) == 0 && rel.target.size() > 4 &&
                     rel.target.compare(rel.target.size() - 4, 4, ".png") == 0;
    if (own && package.ReplacePartBytes(rel.target, png))
      return true;
    const std::string part = package.FreePartName("word/media/veqseal", ".png");
    package.AddPart(part, png);
    package.EnsureDefaultContentType("png", "image/png");
    return package.RetargetRelationship(source, image_rel, part);
  }
  return false;
}

void RemoveControlParts(Package& package, const std::string& source,
                        const std::string& control_part, const std::string& control_rel,
                        const std::string& image_rel) {
  std::string image_target;
  for (const Relationship& rel : package.RelationshipsOf(source)) {
    if (rel.id == image_rel)
      image_target = rel.target;
  }
  package.RemoveRelationship(source, control_rel);
  package.RemoveRelationship(source, image_rel);
  bool image_used = false;
  for (const Relationship& rel : package.RelationshipsOf(source)) {
    image_used = image_used || rel.target == image_target;
  }
  if (!image_target.empty() && !image_used) {
    package.RemovePart(image_target);
    package.RemoveContentTypeOverride(image_target);
  }
  for (const Relationship& rel : package.RelationshipsOf(control_part)) {
    if (!rel.external)
      package.RemovePart(rel.target);
  }
  package.RemovePart(RelsPartOf(control_part));
  package.RemovePart(control_part);
  package.RemoveContentTypeOverride(control_part);
}

} // namespace veq::host::docx
