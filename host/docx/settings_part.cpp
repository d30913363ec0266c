/*
 * Finds or creates the settings part that a main part names, and adds settings children in the
 * order the word processor requires. FindSettingsDoc scans the main part's relationships for an
 * internal settings target that loads as XML. SettingsDoc falls back to building an empty
 * w:settings part in the main part's directory, with its relationship and content type override.
 * EnsureSetting returns an existing w: child, or inserts a new one at its rank, so callers ask for
 * the element and then fill it.
 */
#include "host/docx/settings_part.h"

#include <algorithm>
#include <vector>

namespace veq::host::docx {
namespace {

constexpr const char* kTypeSettings =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

// The settings part's children in the order the word processor requires them; a new child
// goes before the first one that must follow it.
const std::vector<std::string>& SettingsOrder() {
  // A name missing from this list ranks at its size, after every listed name. A new listed child
  // therefore goes before any unknown child already present, and a new unknown child goes after
  // all of them.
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

} // namespace

xmlDoc* FindSettingsDoc(const Package& package, const std::string& main_part, std::string* name) {
  for (const Relationship& rel : package.RelationshipsOf(main_part)) {
    // A settings relationship whose target does not load as XML is passed over, and the next one
    // is tried.
    if (rel.type == rel::kSettings && !rel.external) {
      if (xmlDoc* doc = package.Xml(rel.target)) {
        if (name)
          *name = rel.target;
        return doc;
      }
    }
  }
  return nullptr;
}

xmlDoc* SettingsDoc(Package& package, const std::string& main_part, bool create,
                    std::string* name) {
  if (xmlDoc* existing = FindSettingsDoc(package, main_part, name))
    return existing;
  if (!create)
    return nullptr;
  // The new part sits next to the main part under a fixed name, and the relationship added below
  // points the main part at it.
  const std::string part = DirectoryOf(main_part) + "settings.xml";
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  doc->standalone = 1;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("settings"), nullptr);
  xmlNs* w = xmlNewNs(root, X(ns::kW), X("w"));
  xmlSetNs(root, w);
  xmlDocSetRootElement(doc.get(), root);
  // Taken before the document is moved into the package, because that pointer is what callers get
  // back.
  xmlDoc* raw = doc.get();
  package.AddXmlPart(part, std::move(doc));
  package.AddRelationship(main_part, rel::kSettings, part);
  package.AddContentTypeOverride(part, kTypeSettings);
  if (name)
    *name = part;
  return raw;
}

xmlNode* EnsureSetting(xmlNode* root, const char* local) {
  if (xmlNode* existing = FirstChild(root, ns::kW, local))
    return existing;
  const auto& order = SettingsOrder();
  const auto rank_of = [&](const std::string& name) {
    auto it = std::find(order.begin(), order.end(), name);
    return it == order.end() ? order.size() : static_cast<std::size_t>(it - order.begin());
  };
  // Worked case: inserting formsDesign (rank 23) under view (1), proofState (22) and
  // attachedTemplate (24) skips the first two and lands before attachedTemplate.
  const std::size_t rank = rank_of(local);
  xmlNs* w = xmlSearchNsByHref(root->doc, root, X(ns::kW));
  xmlNode* node = xmlNewDocNode(root->doc, w, X(local), nullptr);
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE)
      continue;
    std::string name = reinterpret_cast<const char*>(child->name);
    // A non-w element also stops the scan, so the new child goes before it; extension elements
    // that follow the known run stay after it.
    if (!IsElementNs(child, ns::kW) || rank_of(name) > rank) {
      xmlAddPrevSibling(child, node);
      return node;
    }
  }
  // Reached only when no child ranks above the new one, for example on an empty root or when the
  // new child is the last in the order. It is then appended.
  xmlAddChild(root, node);
  return node;
}

} // namespace veq::host::docx
