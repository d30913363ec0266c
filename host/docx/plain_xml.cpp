#include "host/docx/plain_xml.h"

#include "host/docx/xml_chars.h"
#include "host/docx/xml_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veq::host::docx {
namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Deeper parts are left to the libxml2 parser, which refuses the deepest with its own words.
constexpr int kMaxDepth = 64;

// True when every byte sequence is UTF-8 of a character XML allows.
bool AllowedText(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight printable ASCII bytes at a time: most of a part is Base64.
    while (end - p >= 8 && !((Word(p) & kHighBits) | HasByteBelow(Word(p), 0x20)))
      p += 8;
    if (p == end)
      break;
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return false;
      ++p;
      continue;
    }
    const std::size_t length = XmlUtf8Length(p, static_cast<std::size_t>(end - p));
    if (length == 0)
      return false;
    p += length;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

struct RawAttribute {
  std::string_view prefix, local, value; // value as written
};

// `code` as UTF-8 onto `out`; false for a code XML does not allow.
bool AppendCharacter(std::uint32_t code, std::string* out) {
  if (!IsXmlCharacter(code))
    return false;
  AppendUtf8(code, out);
  return true;
}

// An attribute value with its character references and predefined entities replaced; false for
// any other reference or a broken one, and for blanks other than spaces, which the XML library
// normalises.
bool DecodeValue(std::string_view raw, std::string* out) {
  out->clear();
  out->reserve(raw.size());
  for (std::size_t at = 0;;) {
    std::size_t amp = at;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    while (raw.size() - amp >= 8) {
      const std::uint64_t word = Word(bytes + amp);
      if (HasByteBelow(word, 0x20) | HasByte(word, '<') | HasByte(word, '&'))
        break;
      amp += 8;
    }
    while (amp < raw.size() && raw[amp] != '&') {
      const char c = raw[amp];
      if (c == '<' || c == '\t' || c == '\n' || c == '\r')
        return false;
      ++amp;
    }
    out->append(raw.substr(at, amp - at));
    if (amp == raw.size())
      return true;
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos)
      return false;
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    at = semi + 1;
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
      out->push_back(name == "amp"    ? '&'
                     : name == "lt"   ? '<'
                     : name == "gt"   ? '>'
                     : name == "quot" ? '"'
                                      : '\'');
      continue;
    }
    if (name.size() < 2 || name[0] != '#')
      return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
      return false;
    std::uint32_t code = 0;
    for (const char c : digits) {
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return false;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (!AppendCharacter(code, out))
      return false;
  }
}

class PlainXmlReader {
public:
  explicit PlainXmlReader(std::string_view bytes) : bytes_(bytes) {}

  bool Read(std::vector<PlainElement>* elements) {
    if (!AllowedText(bytes_) || !Declaration())
      return false;
    SkipBlanks();
    if (!Take('<'))
      return false;
    std::vector<std::string_view> open; // qualified names of the open elements
    for (;;) {
      // At the name of a start tag.
      std::string_view qname;
      bool empty = false;
      if (static_cast<int>(open.size()) >= kMaxDepth || !StartTag(&qname, &empty))
        return false;
      if (!Element(static_cast<int>(open.size()), elements))
        return false;
      if (empty)
        Unbind(static_cast<int>(open.size()));
      else
        open.push_back(qname);
      // Blanks and end tags until the next start tag or the end of the root.
      for (;;) {
        if (open.empty()) {
          SkipBlanks();
          return at_ == bytes_.size();
        }
        SkipBlanks();
        if (!Take('<'))
          return false;
        if (!Take('/'))
          break;
        std::string_view name;
        if (!QName(&name) || name != open.back())
          return false;
        SkipBlanks();
        if (!Take('>'))
          return false;
        open.pop_back();
        Unbind(static_cast<int>(open.size()));
      }
    }
  }

private:
  struct Binding {
    std::string_view prefix; // empty for the default namespace
    std::string uri;
    int depth;
  };

  bool Take(char c) {
    if (at_ < bytes_.size() && bytes_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool TakeText(std::string_view text) {
    if (bytes_.substr(at_, text.size()) != text)
      return false;
    at_ += text.size();
    return true;
  }

  bool SkipBlanks() {
    const std::size_t from = at_;
    while (at_ < bytes_.size() && IsBlank(bytes_[at_]))
      ++at_;
    return at_ > from;
  }

  bool NcName(std::string_view* name) {
    const std::size_t from = at_;
    if (at_ >= bytes_.size() || !IsNameStart(bytes_[at_]))
      return false;
    while (at_ < bytes_.size() && IsNameChar(bytes_[at_]))
      ++at_;
    *name = bytes_.substr(from, at_ - from);
    return true;
  }

  // prefix:local or local, as one view.
  bool QName(std::string_view* qname, std::string_view* prefix = nullptr,
             std::string_view* local = nullptr) {
    const std::size_t from = at_;
    std::string_view first, second;
    if (!NcName(&first))
      return false;
    if (Take(':') && !NcName(&second))
      return false;
    if (at_ < bytes_.size() &&
        (bytes_[at_] == ':' || static_cast<unsigned char>(bytes_[at_]) >= 0x80))
      return false; // a second colon, or a name past ASCII
    *qname = bytes_.substr(from, at_ - from);
    if (prefix)
      *prefix = second.empty() ? std::string_view() : first;
    if (local)
      *local = second.empty() ? first : second;
    return true;
  }

  // name = "value" with the blanks XML allows around the equals sign.
  bool Attribute(RawAttribute* attribute) {
    std::string_view qname;
    if (!QName(&qname, &attribute->prefix, &attribute->local))
      return false;
    SkipBlanks();
    if (!Take('='))
      return false;
    SkipBlanks();
    if (at_ >= bytes_.size() || (bytes_[at_] != '"' && bytes_[at_] != '\''))
      return false;
    const char quote = bytes_[at_++];
    const std::size_t from = at_;
    const std::size_t close = bytes_.find(quote, from);
    if (close == std::string_view::npos)
      return false;
    attribute->value = bytes_.substr(from, close - from);
    at_ = close + 1;
    return true;
  }

  // An optional declaration: version 1.0 first, UTF-8 if an encoding is named, standalone yes
  // or no, in that order.
  bool Declaration() {
    if (!TakeText("<?xml"))
      return bytes_.substr(0, 2) != "<?"; // another instruction is not plain
    const char* const names[] = {"version", "encoding", "standalone"};
    std::size_t next = 0; // the first name still allowed
    for (;;) {
      const bool blank = SkipBlanks();
      if (TakeText("?>"))
        return next > 0;
      RawAttribute pseudo;
      if (!blank || !Attribute(&pseudo) || !pseudo.prefix.empty())
        return false;
      if (next == 0 && pseudo.local != names[0])
        return false;
      while (next < 3 && pseudo.local != names[next])
        ++next;
      if (next == 3)
        return false;
      const std::string_view value = pseudo.value;
      const bool good = next == 0   ? value == "1.0"
                        : next == 1 ? EqualsAsciiNoCase(value, "UTF-8")
                                    : value == "yes" || value == "no";
      if (!good)
        return false;
      ++next;
    }
  }

  // The start tag after its '<': its name and attributes, kept for Element.
  bool StartTag(std::string_view* qname, bool* empty) {
    if (!QName(qname, &prefix_, &local_))
      return false;
    attributes_.clear();
    for (;;) {
      const bool blank = SkipBlanks();
      if (TakeText("/>")) {
        *empty = true;
        return true;
      }
      if (Take('>')) {
        *empty = false;
        return true;
      }
      RawAttribute attribute;
      if (!blank || !Attribute(&attribute))
        return false;
      attributes_.push_back(attribute);
    }
  }

  const std::string* Lookup(std::string_view prefix) const {
    for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
      if (binding->prefix == prefix)
        return &binding->uri;
    }
    return nullptr;
  }

  void Unbind(int depth) {
    while (!bindings_.empty() && bindings_.back().depth >= depth)
      bindings_.pop_back();
  }

  static std::string Transitional(std::string_view uri) {
    std::string form = TransitionalForm(uri);
    return form.empty() ? std::string(uri) : form;
  }

  // The element StartTag read, its names resolved in the namespaces it declares.
  bool Element(int depth, std::vector<PlainElement>* elements) {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
      const RawAttribute& a = attributes_[i];
      for (std::size_t j = 0; j < i; ++j) {
        if (attributes_[j].prefix == a.prefix && attributes_[j].local == a.local)
          return false;
      }
      const bool declares_default = a.prefix.empty() && a.local == "xmlns";
      if (!declares_default && a.prefix != "xmlns")
        continue;
      // Undeclaring, and the reserved prefixes, are the XML library's to judge.
      // A reference in a namespace name is kept or replaced by rules of the XML library's own.
      std::string uri;
      if (!DecodeValue(a.value, &uri) || uri.empty() || uri.size() != a.value.size() ||
          (!declares_default && (a.local == "xml" || a.local == "xmlns")))
        return false;
      bindings_.push_back(
          {declares_default ? std::string_view() : a.local, Transitional(uri), depth});
    }
    PlainElement element;
    element.depth = depth;
    element.local = local_;
    if (const std::string* uri = Lookup(prefix_))
      element.ns_uri = *uri;
    else if (!prefix_.empty())
      return false;
    for (const RawAttribute& a : attributes_) {
      if ((a.prefix.empty() && a.local == "xmlns") || a.prefix == "xmlns")
        continue;
      PlainAttribute attribute;
      attribute.local = a.local;
      if (!DecodeValue(a.value, &attribute.value))
        return false;
      if (a.prefix == "xml") {
        attribute.ns_uri = kXmlNamespace;
      } else if (!a.prefix.empty()) {
        const std::string* uri = Lookup(a.prefix);
        if (!uri)
          return false;
        attribute.ns_uri = *uri;
      }
      for (const PlainAttribute& seen : element.attributes) {
        if (!attribute.ns_uri.empty() && seen.ns_uri == attribute.ns_uri &&
            seen.local == attribute.local)
          return false;
      }
      element.attributes.push_back(std::move(attribute));
    }
    elements->push_back(std::move(element));
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::vector<Binding> bindings_;
  std::string_view prefix_, local_;
  std::vector<RawAttribute> attributes_;
};

} // namespace

bool ReadPlainXml(std::string_view bytes, std::vector<PlainElement>* elements) {
  elements->clear();
  return PlainXmlReader(bytes).Read(elements);
}

const std::string* FindPlainAttribute(const PlainElement& element, const char* ns_uri,
                                      std::string_view local) {
  for (const PlainAttribute& attribute : element.attributes) {
    if (attribute.local == local &&
        (ns_uri ? attribute.ns_uri == ns_uri : attribute.ns_uri.empty()))
      return &attribute.value;
  }
  return nullptr;
}

} // namespace veq::host::docx
