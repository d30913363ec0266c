// Document variables: <w:docVars><w:docVar w:name="..." w:val="..."/></w:docVars> in the
// settings part. Companion components keep their per-document settings there, where the
// word processor keeps them too, so they travel with the file.
#include "host/docx/docx_file.h"
#include "host/docx/settings_part.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace veq::host::docx {
namespace {

// The settings that follow w:docVars in the settings part's fixed order; the word processor
// refuses a settings part whose children are out of order.
bool ComesAfterDocVars(const xmlNode* node) {
  // Local names only; IsElementNs has already checked that the element is in the w namespace.
  static constexpr std::array<std::string_view, 15> kLater = {"rsids",
                                                              "attachedSchema",
                                                              "themeFontLang",
                                                              "clrSchemeMapping",
                                                              "doNotIncludeSubdocsInStats",
                                                              "doNotAutoCompressPictures",
                                                              "forceUpgrade",
                                                              "captions",
                                                              "readModeInkLockDown",
                                                              "smartTagType",
                                                              "shapeDefaults",
                                                              "doNotEmbedSmartTags",
                                                              "decimalSymbol",
                                                              "listSeparator",
                                                              "docVars"};
  if (!IsElementNs(node, ns::kW))
    return true; // math properties, schema library and later extensions
  const std::string_view name = reinterpret_cast<const char*>(node->name);
  return std::find(kLater.begin(), kLater.end(), name) != kLater.end();
}

// Returns null when there is no settings document, or when there is no docVars and `create` is
// false. A new docVars goes before the first element child that must follow it, or last when none
// does.
xmlNode* DocVars(xmlDoc* settings, bool create) {
  if (!settings)
    return nullptr;
  xmlNode* root = RootElement(settings);
  if (xmlNode* existing = FirstChild(root, ns::kW, "docVars"))
    return existing;
  if (!create)
    return nullptr;
  // The new node takes whatever prefix the settings root already binds to the w namespace.
  xmlNs* w = xmlSearchNsByHref(settings, root, X(ns::kW));
  xmlNode* node = xmlNewDocNode(settings, w, X("docVars"), nullptr);
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && ComesAfterDocVars(child)) {
      xmlAddPrevSibling(child, node);
      return node;
    }
  }
  xmlAddChild(root, node);
  return node;
}

} // namespace

// Only reads: a missing settings part, docVars or name gives nothing. Names compare as exact UTF-8
// bytes, so case matters.
std::optional<std::u16string> DocxFile::DocumentVariable(const std::u16string& name) const {
  xmlNode* vars = DocVars(FindSettingsDoc(package_, main_part_), false);
  if (!vars)
    return std::nullopt;
  const std::string wanted = U16ToUtf8(name);
  // With duplicate names, the first docVar wins here.
  for (xmlNode* var : Children(vars, ns::kW, "docVar")) {
    if (AttrOr(var, ns::kW, "name") == wanted)
      return Utf8ToU16(AttrOr(var, ns::kW, "val"));
  }
  return std::nullopt;
}

// Creates the settings part and docVars when they are missing, then updates a docVar of that name
// or adds one.
void DocxFile::SetDocumentVariable(const std::u16string& name, const std::u16string& value) {
  std::string settings_part;
  xmlDoc* settings = SettingsDoc(package_, main_part_, true, &settings_part);
  xmlNode* vars = DocVars(settings, true);
  const std::string utf8_name = U16ToUtf8(name);
  xmlNode* target = nullptr;
  // The loop runs to the end, so with duplicate names it changes the last one, not the first one
  // DocumentVariable reads.
  for (xmlNode* var : Children(vars, ns::kW, "docVar")) {
    if (AttrOr(var, ns::kW, "name") == utf8_name)
      target = var;
  }
  if (!target) {
    // A new docVar is appended last inside docVars and gets its name once; the value below is set
    // on new and existing ones alike.
    target = xmlNewChild(vars, vars->ns, X("docVar"), nullptr);
    SetAttr(target, ns::kW, "w", "name", utf8_name);
  }
  SetAttr(target, ns::kW, "w", "val", U16ToUtf8(value));
  package_.MarkChanged(settings_part);
}

} // namespace veq::host::docx
