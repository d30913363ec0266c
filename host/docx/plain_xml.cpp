#include "host/docx/plain_xml.h"

#include "host/docx/wide_text.h"
#include "host/docx/xml_chars.h"
#include "host/docx/xml_tree.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veq::host::docx {
namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Deeper parts are left to the libxml2 parser, which refuses the deepest with its own words.
constexpr int kMaxDepth = 64;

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

// How many bytes at the start of `bytes` a value holds as they are: ASCII from the space up, but
// no '<' and no '&'.
std::size_t PlainRun(std::string_view bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i less = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  // Compared as signed bytes, those from 0x80 are below a space too.
  auto stops = [&](const char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi8(block, space),
                     _mm_or_si128(_mm_cmpeq_epi8(block, less), _mm_cmpeq_epi8(block, amp)))));
  };
  while (bytes.size() - i >= 32) {
    const unsigned mask = stops(bytes.data() + i) | stops(bytes.data() + i + 16) << 16;
    if (mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 32;
  }
#endif
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  while (bytes.size() - i >= 8) {
    const std::uint64_t word = Word(p + i);
    if ((word & kHighBits) | HasByteBelow(word, 0x20) | HasByte(word, '<') | HasByte(word, '&'))
      break;
    i += 8;
  }
  while (i < bytes.size() && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '<' && p[i] != '&')
    ++i;
  return i;
}

// The reference that begins `raw` (at its '&'): its character into `code` and its length, or 0
// for a reference the plain form does not take (an entity of the document's own, a broken
// reference, a character XML does not allow).
std::size_t ReadReference(std::string_view raw, std::uint32_t* code) {
  const std::size_t semi = raw.find(';');
  if (semi == std::string_view::npos)
    return 0;
  const std::string_view name = raw.substr(1, semi - 1);
  const std::size_t length = semi + 1;
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    *code = name == "amp"    ? '&'
            : name == "lt"   ? '<'
            : name == "gt"   ? '>'
            : name == "quot" ? '"'
                             : '\'';
    return length;
  }
  if (name.size() < 2 || name[0] != '#')
    return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8)
    return 0;
  std::uint32_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (!IsXmlCharacter(value))
    return 0;
  *code = value;
  return length;
}

// True when an attribute value as written is UTF-8 of characters XML allows, has only references
// ReadReference takes, and no '<' and no blank other than a space (the XML library normalises
// those, and a value read here must be the value it reads). Outside the values the reader takes
// only ASCII it knows, so this is the one check of the part's characters.
bool CheckValue(std::string_view raw) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  for (std::size_t at = 0;;) {
    at += PlainRun(raw.substr(at));
    if (at == raw.size())
      return true;
    std::size_t length = 0;
    if (bytes[at] >= 0x80) {
      length = XmlUtf8Length(bytes + at, raw.size() - at);
    } else if (bytes[at] == '&') {
      std::uint32_t code;
      length = ReadReference(raw.substr(at), &code);
    }
    if (length == 0)
      return false;
    at += length;
  }
}

// Calls `run` for each run of bytes between references of a value CheckValue took, and
// `character` for each reference's character, in order. (A '&' that starts no reference, in a
// value made by hand, is a run of its own.)
template <typename Run, typename Character>
void DecodeChecked(std::string_view raw, Run run, Character character) {
  for (std::size_t at = 0;;) {
    const std::size_t amp = raw.find('&', at);
    run(raw.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
    if (amp == std::string_view::npos)
      return;
    std::uint32_t code = 0;
    const std::size_t length = ReadReference(raw.substr(amp), &code);
    if (length == 0) {
      run(raw.substr(amp, 1));
      at = amp + 1;
      continue;
    }
    character(code);
    at = amp + length;
  }
}

} // namespace

std::string PlainValue(const PlainAttribute& attribute) {
  std::string value;
  value.reserve(attribute.written.size());
  DecodeChecked(
      attribute.written, [&value](std::string_view run) { value.append(run); },
      [&value](std::uint32_t code) { AppendUtf8(code, &value); });
  return value;
}

std::u16string PlainValueWide(const PlainAttribute& attribute) {
  WideTextBuilder value(attribute.written.size());
  DecodeChecked(
      attribute.written, [&value](std::string_view run) { value.AppendUtf8(run); },
      [&value](std::uint32_t code) { value.Append(code); });
  return value.Take();
}

namespace {

class PlainXmlReader {
public:
  explicit PlainXmlReader(std::string_view bytes) : bytes_(bytes) {}

  bool Read(std::vector<PlainElement>* elements) {
    if (!Declaration())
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
      if (a.value.empty() || a.value.find('&') != std::string_view::npos || !CheckValue(a.value) ||
          (!declares_default && (a.local == "xml" || a.local == "xmlns")))
        return false;
      bindings_.push_back(
          {declares_default ? std::string_view() : a.local, Transitional(a.value), depth});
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
      if (!CheckValue(a.value))
        return false;
      attribute.written = a.value;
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

const PlainAttribute* FindPlainAttribute(const PlainElement& element, const char* ns_uri,
                                         std::string_view local) {
  for (const PlainAttribute& attribute : element.attributes) {
    if (attribute.local == local &&
        (ns_uri ? attribute.ns_uri == ns_uri : attribute.ns_uri.empty()))
      return &attribute;
  }
  return nullptr;
}

} // namespace veq::host::docx
