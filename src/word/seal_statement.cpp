/*
 * Writes seal statements in the canonical line form, reads them back and compares them.
 * MakeSealStatement fills a statement from the entity and the record of a digest pass, hashing
 * each data field, and WriteSealStatement turns it into bytes. ReadSealStatement accepts only text
 * WriteSealStatement could have written: Escape and Unescape give each text one spelling, and
 * hashes are lower-case hex. ChangedParts compares a signed statement with a fresh one by part
 * name. The two field tables fix the order of the data and signer lines for writing and reading
 * alike.
 */
#include "src/word/seal_statement.h"

#include "platform/cryptoapi/signed_statement.h"
#include "platform/text/text.h"

#include <algorithm>

namespace veq::word {

namespace {

constexpr std::string_view kFirstLine = "VEQ-SEAL-STATEMENT ";
constexpr std::size_t kHashBytes = 32;

struct DataField {
  const char* name;
  std::string entity::SealEntity::*field;
};
// This order is the order of the data lines, and the writer and the reader both walk the table, so
// reordering it changes every statement and makes statements written before unreadable.
constexpr DataField kDataFields[] = {
    {"SealImage", &entity::SealEntity::SealImage},
    {"SignImage", &entity::SealEntity::SignImage},
    {"CertData", &entity::SealEntity::CertData},
    {"Watermark1", &entity::SealEntity::Watermark1},
    {"Watermark2", &entity::SealEntity::Watermark2},
    {"Watermark3", &entity::SealEntity::Watermark3},
    {"SignData", &entity::SealEntity::SignData},
};
constexpr DataField kSignerFields[] = {
    {"SealServer", &entity::SealEntity::SealServer}, {"UserIdent", &entity::SealEntity::UserIdent},
    {"UserOrg", &entity::SealEntity::UserOrg},       {"UserDept", &entity::SealEntity::UserDept},
    {"UserName", &entity::SealEntity::UserName},     {"UserTitle", &entity::SealEntity::UserTitle},
    {"SealReason", &entity::SealEntity::SealReason}, {"SealPlace", &entity::SealEntity::SealPlace},
};

// These are the bytes that stand for themselves in escaped text. '%' starts an escape and '-'
// alone means empty, so both are always escaped.
bool IsPlain(unsigned char byte) {
  return byte >= 0x21 && byte <= 0x7E && byte != '%' && byte != '-';
}

// Empty text becomes "-". For example, "A B" gives "A%20B": the blank, 0x20, becomes '%' followed
// by kDigits[2] and kDigits[0].
std::string Escape(std::string_view text) {
  if (text.empty())
    return "-";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlain(byte)) {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(kDigits[byte >> 4]);
      escaped.push_back(kDigits[byte & 0x0F]);
    }
  }
  return escaped;
}

// The caller chooses the case. Unescape reads only upper-case digits, as Escape writes them, and
// ReadHash reads only lower-case ones.
int HexDigit(char c, bool upper) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (upper && c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (!upper && c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Only the one spelling Escape writes is read, so a statement has one form.
std::optional<std::string> Unescape(std::string_view text) {
  // "-" alone is the empty text. An empty field is never written, so an empty field here is
  // refused.
  if (text == "-")
    return std::string();
  if (text.empty())
    return std::nullopt;
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (!IsPlain(static_cast<unsigned char>(text[i])))
        return std::nullopt;
      plain.push_back(text[i]);
      continue;
    }
    // For example, "%4" has i + 2 equal to its size and is refused as a cut-off escape.
    if (i + 2 >= text.size())
      return std::nullopt;
    const int high = HexDigit(text[i + 1], true);
    const int low = HexDigit(text[i + 2], true);
    if (high < 0 || low < 0)
      return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // An escape of a byte that could have been written plainly, such as "%41" for 'A', is refused,
    // because Escape never writes it.
    if (IsPlain(byte))
      return std::nullopt;
    plain.push_back(static_cast<char>(byte));
    i += 2;
  }
  return plain;
}

// Exactly 64 hex digits are needed, and they give the 32 raw bytes.
std::optional<std::string> ReadHash(std::string_view hex) {
  if (hex.size() != 2 * kHashBytes)
    return std::nullopt;
  std::string raw;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i], false);
    const int low = HexDigit(hex[i + 1], false);
    if (high < 0 || low < 0)
      return std::nullopt;
    raw.push_back(static_cast<char>(high * 16 + low));
  }
  return raw;
}

// Splits the text into its LF-ended lines; nothing when the last line has no LF.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
  // Empty text gives an empty list. "a\nb" gives nothing, because "b" has no LF.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "KEY REST" with exactly one blank after the key; the rest of the line after it.
std::optional<std::string_view> After(std::string_view line, std::string_view key) {
  // A line that is only the key, or whose key runs on without a blank, is refused. For "seal-time
  // 5" and the key "seal-time", the result is "5".
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

} // namespace

// For example, kHeader with number 1 and index 2 gives "header 2 of section 1". An index of 1 or
// less leaves the index out of the name.
std::string PartName(PartKind kind, int number, int index, const std::string& name) {
  switch (kind) {
  case PartKind::kSection:
    return "section " + std::to_string(number);
  case PartKind::kHeader:
  case PartKind::kFooter: {
    std::string text = kind == PartKind::kHeader ? "header" : "footer";
    if (index > 1)
      text += " " + std::to_string(index);
    return text + " of section " + std::to_string(number);
  }
  case PartKind::kFormField:
    return "form field " + name;
  case PartKind::kShapes:
    return "shapes";
  case PartKind::kSeal:
    return "seal data";
  }
  return {};
}

// Each data field is replaced by the SHA-256 of its stored text, or left empty when the field is
// empty. Signer fields, the scope and the time are kept as they are, and the parts are taken from
// the record in their order.
SealStatement MakeSealStatement(const entity::SealEntity& seal, const DigestRecord& record) {
  SealStatement statement;
  statement.digest_text_hash = record.text_hash;
  for (const DataField& field : kDataFields) {
    const std::string& value = seal.*field.field;
    statement.data.emplace_back(field.name,
                                value.empty() ? std::string() : platform::Sha256Of(value));
  }
  for (const DataField& field : kSignerFields)
    statement.signer.emplace_back(field.name, seal.*field.field);
  statement.bind_scope = seal.BindScope;
  statement.seal_time = seal.SealTime;
  statement.parts = record.parts;
  return statement;
}

std::string WriteSealStatement(const SealStatement& statement) {
  std::string text = std::string(kFirstLine) + std::to_string(statement.version) + "\n";
  text += "digest-text " + platform::HexOf(statement.digest_text_hash) + "\n";
  for (const auto& [name, hash] : statement.data)
    text += "data " + name + " " + (hash.empty() ? "-" : platform::HexOf(hash)) + "\n";
  for (const auto& [name, value] : statement.signer)
    text += "signer " + name + " " + Escape(value) + "\n";
  text += "bind-scope " + Escape(statement.bind_scope) + "\n";
  text += "seal-time " + std::to_string(statement.seal_time) + "\n";
  for (const DigestRecord::Part& part : statement.parts)
    text += "part " + platform::HexOf(part.hash) + " " + Escape(part.name) + "\n";
  text += "end\n";
  return text;
}

std::optional<SealStatement> ReadSealStatement(std::string_view text) {
  const std::optional<std::vector<std::string_view>> lines = Lines(text);
  // The shortest statement has no part lines: the first line, digest-text, seven data lines, eight
  // signer lines, then bind-scope, seal-time and end, 20 lines in all.
  if (!lines || lines->size() < 2 + std::size(kDataFields) + std::size(kSignerFields) + 3)
    return std::nullopt;
  std::size_t at = 0;
  // next() hands out the lines in order. The size check above guarantees that every fixed line
  // exists, so bounds matter only in the part loop.
  auto next = [&] { return (*lines)[at++]; };
  SealStatement statement;
  if (next() != std::string(kFirstLine) + std::to_string(kSealStatementVersion))
    return std::nullopt;
  std::optional<std::string_view> value = After(next(), "digest-text");
  std::optional<std::string> hash = value ? ReadHash(*value) : std::nullopt;
  if (!hash)
    return std::nullopt;
  statement.digest_text_hash = *hash;
  for (const DataField& field : kDataFields) {
    value = After(next(), std::string("data ") + field.name);
    if (!value)
      return std::nullopt;
    // "-" stands for an empty data field and becomes an empty hash; anything else must be a full
    // hash.
    hash = *value == "-" ? std::string() : ReadHash(*value);
    if (!hash)
      return std::nullopt;
    statement.data.emplace_back(field.name, *hash);
  }
  for (const DataField& field : kSignerFields) {
    value = After(next(), std::string("signer ") + field.name);
    std::optional<std::string> plain = value ? Unescape(*value) : std::nullopt;
    if (!plain)
      return std::nullopt;
    statement.signer.emplace_back(field.name, *plain);
  }
  value = After(next(), "bind-scope");
  std::optional<std::string> scope = value ? Unescape(*value) : std::nullopt;
  if (!scope)
    return std::nullopt;
  statement.bind_scope = *scope;
  value = After(next(), "seal-time");
  if (!value || value->empty())
    return std::nullopt;
  statement.seal_time = text::ParseInt(*value);
  // The round trip through std::to_string accepts only the spelling WriteSealStatement writes, so
  // a leading zero or a plus sign is refused.
  if (std::to_string(statement.seal_time) != *value)
    return std::nullopt;
  // Every line except the last is taken as a part line, and the last one must then be "end".
  while (at + 1 < lines->size()) {
    value = After(next(), "part");
    // A part line needs 64 hex digits, one blank and at least one byte of escaped name, so its
    // value is at least 66 characters long.
    if (!value || value->size() < 2 * kHashBytes + 2 || (*value)[2 * kHashBytes] != ' ')
      return std::nullopt;
    hash = ReadHash(value->substr(0, 2 * kHashBytes));
    std::optional<std::string> name = Unescape(value->substr(2 * kHashBytes + 1));
    if (!hash || !name || name->empty())
      return std::nullopt;
    statement.parts.push_back({*name, *hash});
  }
  if (at + 1 != lines->size() || next() != "end")
    return std::nullopt;
  return statement;
}

// Parts are matched by name, not by position. add keeps each name once, so a changed part named
// "seal data" and a differing seal field give a single entry.
std::vector<std::string> ChangedParts(const SealStatement& signed_statement,
                                      const SealStatement& now) {
  std::vector<std::string> changed;
  auto add = [&changed](const std::string& name) {
    if (std::find(changed.begin(), changed.end(), name) == changed.end())
      changed.push_back(name);
  };
  auto find = [](const SealStatement& statement, const std::string& name) {
    return std::find_if(statement.parts.begin(), statement.parts.end(),
                        [&name](const DigestRecord::Part& part) { return part.name == name; });
  };
  for (const DigestRecord::Part& part : signed_statement.parts) {
    auto other = find(now, part.name);
    if (other == now.parts.end() || other->hash != part.hash)
      add(part.name);
  }
  for (const DigestRecord::Part& part : now.parts) {
    if (find(signed_statement, part.name) == signed_statement.parts.end())
      add(part.name);
  }
  if (signed_statement.data != now.data || signed_statement.signer != now.signer ||
      signed_statement.bind_scope != now.bind_scope || signed_statement.seal_time != now.seal_time)
    add(PartName(PartKind::kSeal));
  return changed;
}

} // namespace veq::word
