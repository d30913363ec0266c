// A reader for XML in its plainest form: elements with attributes and blanks between them, UTF-8,
// nothing else (no text, comments, instructions, entities of its own or DTD). Parts written that
// way (the control parts) are read without building a libxml2 tree; anything past the plain form is
// left to the libxml2 parser, so a part reads the same either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veq::host::docx {

struct PlainAttribute {
  std::string ns_uri; // in its transitional form; empty for an attribute without a namespace
  std::string_view local;
  // The value as written between its quotes, a view into the bytes; its references are checked
  // and replaced only when PlainValue or PlainValueWide reads it.
  std::string_view written;
};

struct PlainElement {
  std::string ns_uri; // in its transitional form; empty for none
  std::string_view local;
  int depth = 0; // 0 for the root
  std::vector<PlainAttribute> attributes;
};

// The elements of `bytes` in document order, their names views into `bytes`. False when the bytes
// are not well-formed plain XML or use anything past the plain form (the libxml2 parser then says
// whether and how the part is broken).
bool ReadPlainXml(std::string_view bytes, std::vector<PlainElement>* elements);

// The attribute `local` in `ns_uri` (null: no namespace), or null when it is missing.
const PlainAttribute* FindPlainAttribute(const PlainElement& element, const char* ns_uri,
                                         std::string_view local);

// An attribute's value with its references replaced, in UTF-8 or straight in UTF-16 (a long
// value, a seal's entity text, is then decoded in one pass).
std::string PlainValue(const PlainAttribute& attribute);
std::u16string PlainValueWide(const PlainAttribute& attribute);

} // namespace veq::host::docx
