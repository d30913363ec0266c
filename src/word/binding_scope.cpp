/*
 * Reads a seal's scope text into a BindingScope: an "All" prefix means the whole document, a
 * section, header or footer prefix means sections, and anything else means text controls. The
 * three prefixes are read once from the text resources into function statics, so every call
 * compares against the same strings.
 */
#include "src/word/binding_scope.h"

#include "platform/text/text.h"
#include "src/resources/texts.h"

namespace veq::word {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const std::string& SectionItemPrefix() {
  static const std::string prefix = resources::Text(resources::texts::kSectionItemPrefix);
  return prefix;
}

const std::string& HeaderItem() {
  static const std::string item = resources::Text(resources::texts::kHeaderItem);
  return item;
}

const std::string& FooterItem() {
  static const std::string item = resources::Text(resources::texts::kFooterItem);
  return item;
}

BindingScope ReadBindingScope(const std::string& scope_text) {
  BindingScope scope;
  if (StartsWith(scope_text, "All")) {
    scope.kind = ScopeKind::kWholeDocument;
    return scope;
  }
  // Only the start of the whole text decides the kind, so a section item that appears later in a
  // control list does not make it a section scope.
  if (StartsWith(scope_text, SectionItemPrefix()) || StartsWith(scope_text, HeaderItem()) ||
      StartsWith(scope_text, FooterItem()))
    scope.kind = ScopeKind::kSections;
  else
    scope.kind = ScopeKind::kTextControls;
  std::size_t start = 0;
  // The `<=` and the fallback to size() take a last item that has no closing bar; "a||b" gives "a"
  // and "b", and the loop ends once start passes size().
  while (start <= scope_text.size()) {
    std::size_t bar = scope_text.find('|', start);
    if (bar == std::string::npos)
      bar = scope_text.size();
    if (bar > start)
      scope.items.push_back(scope_text.substr(start, bar - start));
    start = bar + 1;
  }
  return scope;
}

} // namespace veq::word
