// The scanner's reader. One piece on purpose: its tokens (declaration, tags, attribute values,
// text, references, comments, instructions) share one cursor over the piece, the namespace
// bindings in scope and the rule that a token cut off by the piece's end is read again whole
// with the next piece; split apart, each would need all of that handed across.
#include "host/docx/xml_scanner.h"

#include "host/docx/xml_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>

namespace veq::host::docx {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// The XML library refuses elements nested deeper than 256 with its own words: deep parts are
// left to it.
constexpr std::size_t kMaxDepth = 200;
constexpr std::uint32_t kNoData = UINT32_MAX;

// Byte classes, one bit each.
enum : unsigned char {
  kPlainText = 1,  // text that stands for itself: printable ASCII but '<', '&', ']'
  kPlainValue = 2, // in an attribute value: printable ASCII but '<', '&' and quotes
  kNameStart = 4,
  kNameChar = 8,
  kBlank = 16,
};

constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0x20; c < 0x80; ++c) {
    if (c != '<' && c != '&' && c != ']')
      classes[c] |= kPlainText;
    if (c != '<' && c != '&' && c != '"' && c != '\'')
      classes[c] |= kPlainValue;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter)
      classes[c] |= kNameStart | kNameChar;
    if (letter || (c >= '0' && c <= '9') || c == '-' || c == '.')
      classes[c] |= kNameChar;
  }
  classes['\n'] |= kPlainText;
  classes['\t'] |= kPlainText;
  for (char c : {' ', '\t', '\n', '\r'})
    classes[static_cast<unsigned char>(c)] |= kBlank;
  return classes;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

bool Is(char c, unsigned char what) {
  return (kClasses[static_cast<unsigned char>(c)] & what) != 0;
}

// Non-zero unless the eight bytes are printable ASCII other than those that end plain text.
std::uint64_t EndsPlainText(std::uint64_t word) {
  return (word & kHighBits) | HasByteBelow(word, 0x20) | HasByte(word, '<') | HasByte(word, '&') |
         HasByte(word, ']');
}

// ... or a plain attribute value.
std::uint64_t EndsPlainValue(std::uint64_t word) {
  return (word & kHighBits) | HasByteBelow(word, 0x20) | HasByte(word, '<') | HasByte(word, '&') |
         HasByte(word, '"') | HasByte(word, '\'');
}

// Up to eight bytes of a name as a word (the first in the lowest byte), the rest zero: what
// tells names of up to 16 bytes apart. `room`: the bytes readable from `bytes` on.
std::uint64_t NameWord(const char* bytes, std::size_t length, std::size_t room) {
  if (length > 8)
    length = 8;
  if (std::endian::native == std::endian::little && room >= 8) {
    const std::uint64_t word = Word(bytes);
    return length == 8 ? word : word & ((std::uint64_t{1} << (8 * length)) - 1);
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < length; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
}

// The names and namespace URIs of one part, each kept once, 0-terminated, at an address that
// stays until the part is read: names are then told apart by their addresses.
class NameTable {
public:
  const xmlChar* Intern(std::string_view name) {
    if (2 * (used_ + 1) > slots_.size())
      Grow();
    const std::uint64_t hash = Hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.text) {
        slot = Slot{hash, Store(name), name.size()};
        ++used_;
        return slot.text;
      }
      if (slot.hash == hash && slot.size == name.size() &&
          std::memcmp(slot.text, name.data(), name.size()) == 0)
        return slot.text;
    }
  }

private:
  struct Slot {
    std::uint64_t hash = 0;
    const xmlChar* text = nullptr;
    std::size_t size = 0;
  };

  static std::uint64_t Hash(std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ULL; // FNV-1a
    for (const char c : name)
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return hash;
  }

  const xmlChar* Store(std::string_view name) {
    const std::size_t need = name.size() + 1;
    if (need > room_) {
      const std::size_t size = std::max<std::size_t>(need, 4096);
      blocks_.push_back(std::make_unique<char[]>(size));
      free_ = blocks_.back().get();
      room_ = size;
    }
    char* text = free_;
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    free_ += need;
    room_ -= need;
    return reinterpret_cast<const xmlChar*>(text);
  }

  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.text)
        continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].text)
        i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

} // namespace

class ScannedXml::Reader {
public:
  explicit Reader(ScannedXml& out) : out_(out) {
    xml_ = Intern("xml");
    xmlns_ = Intern("xmlns");
    xml_namespace_ = Intern(kXmlNamespace);
  }

  // Reads the tokens `bytes` completes, from its start; `consumed` tells where the first one
  // it could not finish starts (kMore).
  Fed Read(const char* bytes, std::size_t size, bool last, std::size_t* consumed) {
    p_ = bytes;
    n_ = size;
    at_ = 0;
    *consumed = 0;
    if (phase_ == Phase::kDeclaration) {
      // The declaration, if any, is read whole from the first bytes.
      if (!last && !std::memchr(p_, '>', n_))
        return n_ < 4096 ? Fed::kMore : Fed::kGaveUp;
      if (n_ >= 3 && StartsWith("\xEF\xBB\xBF"))
        return Fed::kGaveUp;
      if (n_ > 5 && StartsWith("<?xml") && Is(p_[5], kBlank) && !Declaration())
        return Fed::kGaveUp;
      out_.events_.push_back({Kind::kBegin, false, 0, 0});
      phase_ = Phase::kProlog;
    }
    for (;;) {
      if (phase_ != Phase::kRoot)
        SkipBlanks();
      const Mark mark = Here();
      if (at_ >= n_) {
        *consumed = at_;
        if (!last)
          return Fed::kMore;
        return phase_ == Phase::kEpilogue ? Fed::kDone : Fed::kGaveUp;
      }
      starved_ = false;
      if (Token())
        continue;
      // A token cut off by the end of the bytes is read again with the next piece.
      const bool starved = starved_ || at_ + kLongestLook >= n_;
      Restore(mark);
      *consumed = mark.at;
      return !last && starved ? Fed::kMore : Fed::kGaveUp;
    }
  }

private:
  struct Binding {
    const xmlChar* prefix; // null: the default namespace
    const xmlChar* uri;
  };
  struct Open {
    const xmlChar *local, *prefix, *uri;
    std::size_t name_at, name_length; // its qualified name in open_names_
    std::size_t bindings;             // bindings_ before its declarations
  };
  enum class Phase : std::uint8_t { kDeclaration, kProlog, kRoot, kEpilogue };
  // How far past a token's last byte the reader may look before it knows the token is broken.
  static constexpr std::size_t kLongestLook = 16;
  // What a token that breaks off undoes.
  struct Mark {
    std::size_t at, events, tags, attributes, namespaces, decoded, bindings, open, open_names;
  };

  Mark Here() const {
    return {at_,
            out_.events_.size(),
            out_.tags_.size(),
            out_.attributes_.size(),
            out_.namespaces_.size(),
            out_.decoded_.size(),
            bindings_.size(),
            open_.size(),
            open_names_.size()};
  }

  void Restore(const Mark& mark) {
    at_ = mark.at;
    out_.events_.resize(mark.events);
    out_.tags_.resize(mark.tags);
    out_.attributes_.resize(mark.attributes);
    out_.namespaces_.resize(mark.namespaces);
    out_.decoded_.resize(mark.decoded);
    bindings_.resize(mark.bindings);
    bound_known_ = false;
    open_.resize(mark.open);
    open_names_.resize(mark.open_names);
  }

  // One token at at_, which is no blank outside the root.
  bool Token() {
    if (phase_ == Phase::kRoot) {
      if (p_[at_] != '<')
        return Text();
      if (n_ - at_ < 2)
        return false;
      const char next = p_[at_ + 1];
      const bool read = next == '/'   ? EndTag()
                        : next == '!' ? Comment()
                        : next == '?' ? Instruction()
                                      : StartTag();
      if (read && open_.empty())
        phase_ = Phase::kEpilogue;
      return read;
    }
    if (StartsWith("<!"))
      return Comment();
    if (StartsWith("<?"))
      return Instruction();
    if (phase_ != Phase::kProlog || p_[at_] != '<' || n_ - at_ < 2 || !StartTag())
      return false;
    phase_ = open_.empty() ? Phase::kEpilogue : Phase::kRoot;
    return true;
  }
  struct RawAttribute {
    const xmlChar *prefix, *local;
    std::uint32_t value, length;
    bool decoded;
  };

  bool StartsWith(std::string_view text) const {
    return n_ - at_ >= text.size() && std::memcmp(p_ + at_, text.data(), text.size()) == 0;
  }

  bool SkipBlanks() {
    const std::size_t from = at_;
    while (at_ < n_ && Is(p_[at_], kBlank))
      ++at_;
    return at_ != from;
  }

  const xmlChar* Intern(std::string_view name) { return interned_.Intern(name); }

  // The length of the UTF-8 character XML allows at `at` (its first byte not ASCII); 0 when
  // there is none.
  std::size_t Utf8Character(std::size_t at) const {
    return XmlUtf8Length(reinterpret_cast<const unsigned char*>(p_) + at, n_ - at);
  }

  // Moves the cursor past the character Utf8Character finds there; false when there is none.
  bool StepOverUtf8() {
    const std::size_t length = Utf8Character(at_);
    at_ += length;
    return length != 0;
  }

  // An NCName of ASCII letters, digits, '_', '-' and '.'.
  bool NcName(std::string_view* name) {
    const std::size_t from = at_;
    if (at_ >= n_ || !Is(p_[at_], kNameStart))
      return false;
    while (++at_ < n_ && Is(p_[at_], kNameChar)) {
    }
    *name = std::string_view(p_ + from, at_ - from);
    return true;
  }

  bool QName(std::string_view* prefix, std::string_view* local) {
    std::string_view first;
    if (!NcName(&first))
      return false;
    if (at_ < n_ && p_[at_] == ':') {
      ++at_;
      *prefix = first;
      return NcName(local);
    }
    *prefix = {};
    *local = first;
    return true;
  }

  // blank* '=' blank*
  bool Equals() {
    SkipBlanks();
    if (at_ >= n_ || p_[at_] != '=')
      return false;
    ++at_;
    SkipBlanks();
    return true;
  }

  bool Quoted(std::string_view* value) {
    if (at_ >= n_ || (p_[at_] != '"' && p_[at_] != '\''))
      return false;
    const char quote = p_[at_++];
    const std::size_t from = at_;
    while (at_ < n_ && Is(p_[at_], kNameChar))
      ++at_;
    if (at_ >= n_ || p_[at_] != quote)
      return false;
    *value = std::string_view(p_ + from, at_ - from);
    ++at_;
    return true;
  }

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the last two optional.
  bool Declaration() {
    XmlDeclaration& declaration = out_.declaration_;
    declaration.present = true;
    at_ = 5;
    SkipBlanks();
    std::string_view value;
    if (!StartsWith("version"))
      return false;
    at_ += 7;
    if (!Equals() || !Quoted(&value) || value != "1.0")
      return false;
    declaration.version = value;
    bool blank = SkipBlanks();
    if (blank && StartsWith("encoding")) {
      at_ += 8;
      if (!Equals() || !Quoted(&value) ||
          (!EqualsAsciiNoCase(value, "UTF-8") && !EqualsAsciiNoCase(value, "UTF8")))
        return false;
      declaration.encoding = value;
      blank = SkipBlanks();
    }
    if (blank && StartsWith("standalone")) {
      at_ += 10;
      if (!Equals() || !Quoted(&value) || (value != "yes" && value != "no"))
        return false;
      declaration.standalone = value == "yes" ? 1 : 0;
      SkipBlanks();
    }
    if (!StartsWith("?>"))
      return false;
    at_ += 2;
    return true;
  }

  // A reference at '&' onto `out`; in an attribute value an '&' stays "&#38;".
  bool Reference(bool in_value, std::string* out) {
    ++at_;
    std::uint32_t code = 0;
    if (at_ < n_ && p_[at_] == '#') {
      ++at_;
      const bool hex = at_ < n_ && p_[at_] == 'x';
      if (hex)
        ++at_;
      const std::size_t from = at_;
      for (; at_ < n_ && p_[at_] != ';'; ++at_) {
        const char c = p_[at_];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
          digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
          digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
          digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
          return false;
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0x10FFFF)
          return false;
      }
      if (at_ == from || at_ >= n_ || !IsXmlCharacter(code))
        return false;
    } else {
      std::string_view name;
      if (!NcName(&name) || at_ >= n_ || p_[at_] != ';')
        return false;
      if (name == "lt")
        code = '<';
      else if (name == "gt")
        code = '>';
      else if (name == "amp")
        code = '&';
      else if (name == "apos")
        code = '\'';
      else if (name == "quot")
        code = '"';
      else
        return false;
    }
    ++at_; // ';'
    if (code == '&' && in_value)
      out->append("&#38;");
    else
      AppendUtf8(code, out);
    return true;
  }

  // A quoted attribute value at its quote: kept where it is written when it holds no reference
  // and no blank but spaces, else decoded (blanks made spaces, as for any attribute without a
  // declared type).
  bool Value(RawAttribute* attribute) {
    if (at_ >= n_ || (p_[at_] != '"' && p_[at_] != '\''))
      return false;
    const char quote = p_[at_++];
    const std::size_t from = at_;
    std::size_t copied = from;
    std::string& decoded = out_.decoded_;
    const std::size_t decoded_from = decoded.size();
    bool decoding = false;
    for (;;) {
      while (n_ - at_ >= 8 && !EndsPlainValue(Word(p_ + at_)))
        at_ += 8;
      while (at_ < n_ && Is(p_[at_], kPlainValue))
        ++at_;
      if (at_ >= n_)
        return false;
      const char c = p_[at_];
      if (c == quote)
        break;
      if (c == '"' || c == '\'') {
        ++at_;
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!StepOverUtf8())
          return false;
        continue;
      }
      if (c != '&' && !Is(c, kBlank))
        return false; // '<' or a control character
      decoding = true;
      decoded.append(p_ + copied, at_ - copied);
      if (c == '&') {
        if (!Reference(true, &decoded))
          return false;
      } else {
        decoded.push_back(' ');
        ++at_;
        if (c == '\r' && at_ < n_ && p_[at_] == '\n')
          ++at_;
      }
      copied = at_;
    }
    if (decoding) {
      decoded.append(p_ + copied, at_ - copied);
      attribute->value = static_cast<std::uint32_t>(decoded_from);
      attribute->length = static_cast<std::uint32_t>(decoded.size() - decoded_from);
      decoded.push_back('\0');
    } else {
      attribute->value = static_cast<std::uint32_t>(from);
      attribute->length = static_cast<std::uint32_t>(at_ - from);
    }
    attribute->decoded = decoding;
    ++at_; // the quote
    return true;
  }

  // The URI bound to `prefix` here (null: the default namespace); null when none is. Nearly
  // every name has the same prefix, and declarations are rare but on the root: the last answer
  // is kept until the bindings change.
  const xmlChar* Bound(const xmlChar* prefix) {
    if (bound_known_ && prefix == bound_prefix_)
      return bound_uri_;
    const xmlChar* uri = nullptr;
    for (std::size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) {
        uri = bindings_[i].uri;
        break;
      }
    }
    bound_known_ = true;
    bound_prefix_ = prefix;
    bound_uri_ = uri;
    return uri;
  }

  void Unbind(std::size_t bindings) {
    if (bindings != bindings_.size()) {
      bindings_.resize(bindings);
      bound_known_ = false;
    }
  }

  // The interned prefix (null: none) and local name of the qualified name just read, from a
  // small table of the names met before: a part uses few names many times.
  void InternQName(std::string_view prefix, std::string_view local, const xmlChar** prefix_out,
                   const xmlChar** local_out) {
    const char* name = prefix.empty() ? local.data() : prefix.data();
    const std::size_t length = prefix.empty() ? local.size() : prefix.size() + 1 + local.size();
    const std::size_t room = n_ - static_cast<std::size_t>(name - p_);
    const std::uint64_t head = NameWord(name, length, room);
    const std::uint64_t tail = length > 8 ? NameWord(name + 8, length - 8, room - 8) : 0;
    const std::uint64_t key = (head * 0x9E3779B97F4A7C15ULL) ^ (tail + length);
    CachedName& cached = names_[static_cast<std::size_t>((key * 0xC2B2AE3D27D4EB4FULL) >> 55)];
    if (cached.length == length && cached.head == head && cached.tail == tail &&
        (length <= 16 || std::memcmp(cached.bytes.data(), name, length) == 0)) {
      *prefix_out = cached.prefix;
      *local_out = cached.local;
      return;
    }
    *prefix_out = prefix.empty() ? nullptr : Intern(prefix);
    *local_out = Intern(local);
    cached.bytes.assign(length > 16 ? name : "", length > 16 ? length : 0);
    cached.length = length;
    cached.head = head;
    cached.tail = tail;
    cached.prefix = *prefix_out;
    cached.local = *local_out;
  }

  // A namespace declaration of the tag being read.
  bool Declare(const xmlChar* prefix, const RawAttribute& value, std::size_t tag_bindings) {
    if (value.decoded || prefix == xml_ || prefix == xmlns_)
      return false;
    const std::string_view uri(p_ + value.value, value.length);
    if (uri.empty() || uri == kXmlNamespace || uri == kXmlnsNamespace)
      return false;
    for (std::size_t i = tag_bindings; i < bindings_.size(); ++i) {
      if (bindings_[i].prefix == prefix)
        return false;
    }
    const xmlChar* interned = Intern(uri);
    bindings_.push_back({prefix, interned});
    bound_known_ = false;
    out_.namespaces_.push_back(prefix);
    out_.namespaces_.push_back(interned);
    return true;
  }

  bool StartTag() {
    ++at_; // '<'
    const std::size_t name_at = at_;
    std::string_view prefix, local;
    if (!QName(&prefix, &local))
      return false;
    const std::size_t name_length = at_ - name_at;
    const std::size_t tag_bindings = bindings_.size();
    const auto namespaces = static_cast<std::uint32_t>(out_.namespaces_.size());
    raw_.clear();
    bool empty = false;
    for (;;) {
      const bool blank = SkipBlanks();
      if (at_ >= n_)
        return false;
      if (p_[at_] == '>') {
        ++at_;
        break;
      }
      if (p_[at_] == '/') {
        if (n_ - at_ < 2 || p_[at_ + 1] != '>')
          return false;
        at_ += 2;
        empty = true;
        break;
      }
      std::string_view attribute_prefix, attribute_local;
      RawAttribute attribute{};
      if (!blank || !QName(&attribute_prefix, &attribute_local) || !Equals() || !Value(&attribute))
        return false;
      InternQName(attribute_prefix, attribute_local, &attribute.prefix, &attribute.local);
      if (!attribute.prefix && attribute.local == xmlns_) {
        if (!Declare(nullptr, attribute, tag_bindings))
          return false;
      } else if (attribute.prefix == xmlns_) {
        if (!Declare(attribute.local, attribute, tag_bindings))
          return false;
      } else {
        raw_.push_back(attribute);
      }
    }

    Tag tag{};
    InternQName(prefix, local, &tag.prefix, &tag.local);
    if (tag.prefix == xml_ || tag.prefix == xmlns_)
      return false;
    tag.uri = Bound(tag.prefix);
    if (tag.prefix && !tag.uri)
      return false;
    tag.namespaces = namespaces;
    tag.nb_namespaces = static_cast<std::uint32_t>(bindings_.size() - tag_bindings);
    tag.attributes = static_cast<std::uint32_t>(out_.attributes_.size());
    tag.nb_attributes = static_cast<std::uint32_t>(raw_.size());
    for (std::size_t i = 0; i < raw_.size(); ++i) {
      const RawAttribute& raw = raw_[i];
      const xmlChar* uri = nullptr;
      if (raw.prefix == xml_) {
        uri = xml_namespace_;
      } else if (raw.prefix) {
        uri = Bound(raw.prefix);
        if (!uri)
          return false;
      }
      // Unique by name as written and by name in its namespace.
      for (std::size_t j = tag.attributes; j < out_.attributes_.size(); ++j) {
        const Attribute& before = out_.attributes_[j];
        if (before.local == raw.local && (before.prefix == raw.prefix || before.uri == uri))
          return false;
      }
      out_.attributes_.push_back({raw.local, raw.prefix, uri, raw.value, raw.length, raw.decoded});
    }
    const auto index = static_cast<std::uint32_t>(out_.tags_.size());
    out_.tags_.push_back(tag);
    out_.events_.push_back({Kind::kStart, false, index, 0});
    if (empty) {
      out_.events_.push_back({Kind::kEnd, false, index, static_cast<std::uint32_t>(at_)});
      Unbind(tag_bindings);
      return true;
    }
    open_.push_back(
        {tag.local, tag.prefix, tag.uri, open_names_.size(), name_length, tag_bindings});
    open_names_.append(p_ + name_at, name_length);
    return open_.size() <= kMaxDepth;
  }

  bool EndTag() {
    at_ += 2; // "</"
    const Open open = open_.back();
    if (n_ - at_ < open.name_length) {
      starved_ = true;
      return false;
    }
    if (std::memcmp(p_ + at_, open_names_.data() + open.name_at, open.name_length) != 0)
      return false;
    at_ += open.name_length;
    SkipBlanks();
    if (at_ >= n_ || p_[at_] != '>')
      return false;
    ++at_;
    const auto index = static_cast<std::uint32_t>(out_.tags_.size());
    out_.tags_.push_back({open.local, open.prefix, open.uri, 0, 0, 0, 0});
    out_.events_.push_back({Kind::kEnd, false, index, static_cast<std::uint32_t>(at_)});
    Unbind(open.bindings);
    open_names_.resize(open.name_at);
    open_.pop_back();
    return true;
  }

  // Character data up to the next '<'.
  bool Text() {
    const std::size_t from = at_;
    std::size_t copied = from;
    std::string& decoded = out_.decoded_;
    const std::size_t decoded_from = decoded.size();
    bool decoding = false;
    for (;;) {
      while (n_ - at_ >= 8 && !EndsPlainText(Word(p_ + at_)))
        at_ += 8;
      while (at_ < n_ && Is(p_[at_], kPlainText))
        ++at_;
      if (at_ >= n_)
        return false;
      const char c = p_[at_];
      if (c == '<')
        break;
      if (c == ']') {
        if (StartsWith("]]>"))
          return false;
        ++at_;
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!StepOverUtf8())
          return false;
        continue;
      }
      if (c != '&' && c != '\r')
        return false; // a control character
      decoding = true;
      decoded.append(p_ + copied, at_ - copied);
      if (c == '&') {
        if (!Reference(false, &decoded))
          return false;
      } else {
        decoded.push_back('\n');
        ++at_;
        if (at_ < n_ && p_[at_] == '\n')
          ++at_;
      }
      copied = at_;
    }
    if (!decoding) {
      out_.events_.push_back({Kind::kText, false, static_cast<std::uint32_t>(from),
                              static_cast<std::uint32_t>(at_ - from)});
      return true;
    }
    decoded.append(p_ + copied, at_ - copied);
    out_.events_.push_back({Kind::kText, true, static_cast<std::uint32_t>(decoded_from),
                            static_cast<std::uint32_t>(decoded.size() - decoded_from)});
    decoded.push_back('\0');
    return true;
  }

  // Characters XML allows up to `end` (excluded), their line ends made "\n", onto decoded_
  // with a 0 after them; where they start there.
  bool Characters(std::size_t end, std::uint32_t* where) {
    std::string& decoded = out_.decoded_;
    *where = static_cast<std::uint32_t>(decoded.size());
    for (std::size_t at = at_; at < end;) {
      const char c = p_[at];
      if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t length = Utf8Character(at);
        if (length == 0 || at + length > end)
          return false;
        decoded.append(p_ + at, length);
        at += length;
      } else if (c == '\r') {
        decoded.push_back('\n');
        ++at;
        if (at < end && p_[at] == '\n')
          ++at;
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
        return false;
      } else {
        decoded.push_back(c);
        ++at;
      }
    }
    decoded.push_back('\0');
    return true;
  }

  bool Comment() {
    if (!StartsWith("<!--"))
      return false; // a DOCTYPE, a CDATA section or broken
    at_ += 4;
    const std::size_t from = at_;
    std::size_t end = from;
    for (;;) {
      const void* dash = std::memchr(p_ + end, '-', n_ - end);
      if (!dash) {
        starved_ = true;
        return false;
      }
      end = static_cast<std::size_t>(static_cast<const char*>(dash) - p_);
      if (n_ - end >= 2 && p_[end + 1] == '-')
        break;
      ++end;
    }
    if (n_ - end < 3) {
      starved_ = true;
      return false;
    }
    if (p_[end + 2] != '>')
      return false; // "--" inside a comment
    std::uint32_t text;
    at_ = from;
    if (!Characters(end, &text))
      return false;
    at_ = end + 3;
    out_.events_.push_back({Kind::kComment, false, text, 0});
    return true;
  }

  bool Instruction() {
    at_ += 2; // "<?"
    std::string_view target;
    if (!NcName(&target) || (target.size() >= 3 && EqualsAsciiNoCase(target.substr(0, 3), "xml")))
      return false;
    std::uint32_t target_at;
    const std::size_t after = at_;
    at_ = after - target.size();
    if (!Characters(after, &target_at))
      return false;
    at_ = after;
    std::uint32_t data = kNoData;
    if (!StartsWith("?>")) {
      if (!SkipBlanks())
        return false;
      const std::size_t from = at_;
      std::size_t end = from;
      for (;;) {
        const void* mark = std::memchr(p_ + end, '?', n_ - end);
        if (!mark) {
          starved_ = true;
          return false;
        }
        end = static_cast<std::size_t>(static_cast<const char*>(mark) - p_);
        if (n_ - end >= 2 && p_[end + 1] == '>')
          break;
        ++end;
      }
      if (!Characters(end, &data))
        return false;
      at_ = end;
    }
    at_ += 2;
    out_.events_.push_back({Kind::kInstruction, false, target_at, data});
    return true;
  }

  ScannedXml& out_;
  const char* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t at_ = 0;
  Phase phase_ = Phase::kDeclaration;
  bool starved_ = false; // the token broke off where the bytes end
  NameTable interned_;
  const xmlChar *xml_, *xmlns_, *xml_namespace_;
  std::vector<Binding> bindings_;
  std::vector<Open> open_;
  std::string open_names_;        // the qualified names of the open elements, one after the other
  std::vector<RawAttribute> raw_; // of the tag being read
  bool bound_known_ = false;
  const xmlChar *bound_prefix_ = nullptr, *bound_uri_ = nullptr;
  struct CachedName {
    std::string bytes;      // a name longer than 16 bytes
    std::size_t length = 0; // 0: a free slot
    std::uint64_t head = 0, tail = 0;
    const xmlChar *prefix = nullptr, *local = nullptr;
  };
  std::vector<CachedName> names_ = std::vector<CachedName>(512); // by a hash of the name
};

ScannedXml::ScannedXml() : reader_(std::make_unique<Reader>(*this)) {}

ScannedXml::~ScannedXml() = default;

ScannedXml::Fed ScannedXml::Feed(std::string_view piece, bool last, ScannedEvents& events) {
  if (gave_up_)
    return Fed::kGaveUp;
  buffer_.erase(0, consumed_);
  base_ += consumed_;
  consumed_ = 0;
  buffer_.append(piece);
  // Offsets are kept in 32 bits; the decoded bytes never outgrow the bytes by more than a
  // terminator per value.
  Fed fed = buffer_.size() < UINT32_MAX / 4 ? Fed::kMore : Fed::kGaveUp;
  if (fed != Fed::kGaveUp) {
    // About what a word processor's part holds per byte, so the lists seldom grow.
    events_.reserve(buffer_.size() / 16);
    tags_.reserve(buffer_.size() / 32);
    attributes_.reserve(buffer_.size() / 32);
    fed = reader_->Read(buffer_.data(), buffer_.size(), last, &consumed_);
  }
  if (fed == Fed::kGaveUp)
    gave_up_ = true;
  else
    Replay(events);
  events_.clear();
  tags_.clear();
  namespaces_.clear();
  attributes_.clear();
  decoded_.clear();
  return fed;
}

void ScannedXml::Replay(ScannedEvents& events) const {
  const auto* part = reinterpret_cast<const xmlChar*>(buffer_.data());
  const auto* decoded = reinterpret_cast<const xmlChar*>(decoded_.data());
  std::vector<const xmlChar*> attributes;
  for (const Event& event : events_) {
    switch (event.kind) {
    case Kind::kBegin:
      events.Begin(declaration_);
      break;
    case Kind::kStart: {
      const Tag& tag = tags_[event.a];
      attributes.clear();
      for (std::uint32_t i = 0; i < tag.nb_attributes; ++i) {
        const Attribute& attribute = attributes_[tag.attributes + i];
        const xmlChar* value = (attribute.decoded ? decoded : part) + attribute.value;
        attributes.insert(attributes.end(), {attribute.local, attribute.prefix, attribute.uri,
                                             value, value + attribute.length});
      }
      events.Start(tag.local, tag.prefix, tag.uri, static_cast<int>(tag.nb_namespaces),
                   const_cast<const xmlChar**>(namespaces_.data() + tag.namespaces),
                   static_cast<int>(tag.nb_attributes), attributes.data());
      break;
    }
    case Kind::kEnd: {
      const Tag& tag = tags_[event.a];
      events.End(tag.local, tag.prefix, tag.uri, base_ + event.b);
      break;
    }
    case Kind::kText:
      events.Text((event.decoded ? decoded : part) + event.a, static_cast<int>(event.b));
      break;
    case Kind::kComment:
      events.Comment(decoded + event.a);
      break;
    case Kind::kInstruction:
      events.Instruction(decoded + event.a, event.b == kNoData ? nullptr : decoded + event.b);
      break;
    }
  }
}

} // namespace veq::host::docx
