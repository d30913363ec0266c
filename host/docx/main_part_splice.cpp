#include "host/docx/main_part_splice.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace veq::host::docx {
namespace {

constexpr std::string_view kShapeIdStart = "_x0000_";
constexpr std::string_view kFrameTypeId = "_x0000_t75";
// The start of a part is read whole up to its root start tag; one longer than this is odd.
constexpr std::size_t kLongestHead = 1 << 20;
// What a piece keeps of the one before it: enough for an attribute's name, its '=' and the
// start of its value split between two pieces.
constexpr std::size_t kCarried = 256;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

enum class Head { kMore, kRead, kOdd };

// The XML declaration's encoding, when it names one.
std::string DeclaredEncoding(std::string_view declaration) {
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos)
    return {};
  std::size_t i = at + 8;
  while (i < declaration.size() && (IsBlank(declaration[i]) || declaration[i] == '='))
    ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
    return {};
  const std::size_t end = declaration.find(declaration[i], i + 1);
  return end == std::string_view::npos ? std::string()
                                       : std::string(declaration.substr(i + 1, end - i - 1));
}

// Reads the root element's start tag from the start of the part: its namespace declarations
// and where it ends.
Head ReadHead(std::string_view head, MainPartFacts* facts) {
  if (head.empty())
    return Head::kMore;
  const auto first = static_cast<unsigned char>(head[0]);
  if (first != '<' && !IsBlank(head[0]))
    return Head::kOdd; // a byte order mark or another encoding
  std::size_t i = 0;
  for (;;) {
    while (i < head.size() && IsBlank(head[i]))
      ++i;
    if (i + 2 > head.size())
      return Head::kMore;
    if (head[i] != '<')
      return Head::kOdd;
    if (head.substr(i, 2) == "<?") {
      const std::size_t end = head.find("?>", i);
      if (end == std::string_view::npos)
        return Head::kMore;
      const std::string_view instruction = head.substr(i, end - i);
      if (instruction.substr(0, 5) == "<?xml" && instruction.size() > 5 &&
          IsBlank(instruction[5])) {
        const std::string encoding = Lower(DeclaredEncoding(instruction));
        if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8")
          return Head::kOdd;
      }
      i = end + 2;
      continue;
    }
    if (head.substr(i, 4) == "<!--") {
      const std::size_t end = head.find("-->", i);
      if (end == std::string_view::npos)
        return Head::kMore;
      i = end + 3;
      continue;
    }
    if (head[i + 1] == '!')
      return Head::kOdd;
    break;
  }
  // The root's start tag: '>' outside a quoted value ends it.
  std::size_t end = i + 1;
  for (char quote = 0; end < head.size(); ++end) {
    if (quote) {
      quote = head[end] == quote ? 0 : quote;
    } else if (head[end] == '"' || head[end] == '\'') {
      quote = head[end];
    } else if (head[end] == '>') {
      break;
    }
  }
  if (end >= head.size())
    return Head::kMore;
  if (head[end - 1] == '/')
    return Head::kOdd; // an empty root holds no body
  std::size_t at = i + 1;
  while (at < end && !IsBlank(head[at]))
    ++at;
  while (at < end) {
    while (at < end && IsBlank(head[at]))
      ++at;
    if (at >= end)
      break;
    const std::size_t name_start = at;
    while (at < end && head[at] != '=' && !IsBlank(head[at]))
      ++at;
    const std::string_view name = head.substr(name_start, at - name_start);
    while (at < end && IsBlank(head[at]))
      ++at;
    if (at >= end || head[at] != '=')
      return Head::kOdd;
    ++at;
    while (at < end && IsBlank(head[at]))
      ++at;
    if (at >= end || (head[at] != '"' && head[at] != '\''))
      return Head::kOdd;
    const std::size_t close = head.find(head[at], at + 1);
    const std::string_view value = head.substr(at + 1, close - at - 1);
    at = close + 1;
    if (name != "xmlns" && name.substr(0, 6) != "xmlns:")
      continue;
    if (value.find('&') != std::string_view::npos)
      return Head::kOdd; // a namespace written with references: not worth reading here
    facts->root_namespaces.emplace_back(
        name == "xmlns" ? std::string() : std::string(name.substr(6)), std::string(value));
  }
  facts->root_tag_end = end;
  return Head::kRead;
}

// Notes the attribute values that begin "_x0000_" in `window`; returns where the next window
// must start so that no value is missed (one not closed yet, or the last bytes). Values seen
// twice are noted twice, to no harm.
std::size_t NoteShapeIds(std::string_view window, bool last, MainPartFacts* facts) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = window.find(kShapeIdStart, pos);
    if (hit == std::string_view::npos)
      break;
    pos = hit + 1;
    if (hit == 0 || (window[hit - 1] != '"' && window[hit - 1] != '\''))
      continue;
    const std::size_t close = window.find(window[hit - 1], hit);
    if (close == std::string_view::npos) {
      if (last || window.size() - hit > kLongestHead)
        break;
      return hit > kCarried ? hit - kCarried : 0; // read again with what follows
    }
    // An attribute: name, '=' and the quoted value (a text may hold quotes, but no '<' stands
    // in a value, and no '=' before a text's quote).
    std::size_t before = hit - 1;
    while (before > 0 && IsBlank(window[before - 1]))
      --before;
    if (before == 0 || window[before - 1] != '=')
      continue;
    const std::string_view value = window.substr(hit, close - hit);
    if (value.find('<') != std::string_view::npos)
      continue;
    facts->shape_ids.emplace(value);
    std::size_t name_end = before - 1;
    while (name_end > 0 && IsBlank(window[name_end - 1]))
      --name_end;
    if (value == kFrameTypeId && name_end >= 2 && window.substr(name_end - 2, 2) == "id")
      facts->has_frame_type = true;
    pos = close + 1;
  }
  return window.size() > kCarried ? window.size() - kCarried : 0;
}

// The local name of the element a tag opens or closes ("<w:p ...", "</w:p>").
std::string_view TagLocalName(std::string_view tag, std::string_view* qualified) {
  std::size_t start = tag.substr(0, 2) == "</" ? 2 : 1;
  std::size_t end = start;
  while (end < tag.size() && !IsBlank(tag[end]) && tag[end] != '/' && tag[end] != '>')
    ++end;
  *qualified = tag.substr(start, end - start);
  const std::size_t colon = qualified->find(':');
  return colon == std::string_view::npos ? *qualified : qualified->substr(colon + 1);
}

} // namespace

void MainPartFactsReader::Feed(std::string_view bytes) {
  if (head_state_ == 0) {
    head_.append(bytes);
    const Head state = ReadHead(head_, &facts_);
    head_state_ = state == Head::kRead ? 1 : state == Head::kOdd ? 2 : 0;
    if (head_state_ == 0 && head_.size() > kLongestHead)
      head_state_ = 2;
    if (head_state_ != 0)
      std::string().swap(head_);
  }
  carried_.append(bytes);
  carried_.erase(0, NoteShapeIds(carried_, false, &facts_));
}

MainPartFacts MainPartFactsReader::Finish() {
  NoteShapeIds(carried_, true, &facts_);
  facts_.plain = head_state_ == 1;
  return std::move(facts_);
}

bool ReadMainPartFacts(const Package& package, const std::string& part, MainPartFacts* facts,
                       std::string* error) {
  MainPartFactsReader reader;
  auto piece = [&reader](std::string_view bytes) {
    reader.Feed(bytes);
    return true;
  };
  std::string why;
  if (!package.StreamPart(part, piece, &why)) {
    *error = why.empty() ? "no main document part" : why;
    return false;
  }
  *facts = reader.Finish();
  return true;
}

std::optional<ZipEntry> SpliceMainPart(const Package& package, const std::string& part,
                                       const MainPartSplice& splice, std::uint64_t* new_element_end,
                                       std::string* error) {
  const bool declares = !splice.root_declarations.empty();
  if (splice.element_end == 0 || (declares && splice.root_tag_end >= splice.element_end))
    return std::nullopt;
  ZipEntryWriter writer(part);
  std::uint64_t written = 0;
  auto write = [&](std::string_view bytes) {
    writer.Write(bytes.data(), bytes.size());
    written += bytes.size();
  };
  std::uint64_t offset = 0; // of the next byte
  std::string held;         // from the last '<' before the next stop on, not written yet
  bool declared = !declares, spliced = false, wrong = false;
  // The tag that ends the element: the run goes before an end tag, or into an empty element.
  auto splice_tag = [&](std::string_view tag) {
    std::string_view qualified;
    if (tag.size() < 3 || tag.front() != '<' || tag.back() != '>' ||
        TagLocalName(tag, &qualified) != splice.element)
      return false;
    if (tag[1] == '/') {
      write(splice.run);
      write(tag);
    } else if (tag[tag.size() - 2] == '/') {
      write(tag.substr(0, tag.size() - 2));
      write(">");
      write(splice.run);
      write("</");
      write(qualified);
      write(">");
    } else {
      return false;
    }
    return true;
  };
  auto piece = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (spliced) {
        write(bytes);
        return true;
      }
      const bool to_root = !declared;
      const std::uint64_t stop = to_root ? splice.root_tag_end : splice.element_end;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), stop - offset));
      const std::string_view segment = bytes.substr(0, take);
      if (const std::size_t lt = segment.rfind('<'); lt != std::string_view::npos) {
        write(held);
        write(segment.substr(0, lt));
        held.assign(segment.substr(lt));
      } else {
        held.append(segment);
      }
      offset += take;
      bytes.remove_prefix(take);
      if (offset != stop)
        continue;
      if (to_root) {
        write(held);
        held.clear();
        write(splice.root_declarations);
        declared = true;
      } else if (splice_tag(held)) {
        held.clear();
        spliced = true;
        *new_element_end = written;
      } else {
        wrong = true;
        return false;
      }
    }
    return true;
  };
  std::string why;
  const bool whole = package.StreamPart(part, piece, &why);
  if (!whole && !why.empty()) {
    *error = why;
    return std::nullopt;
  }
  if (wrong || !whole || !spliced)
    return std::nullopt;
  return writer.Finish();
}

} // namespace veq::host::docx
