// The digest file: the digest text is written piece by piece into "RWKHWTmp.tmp" in the
// private temporary directory, framed by a begin and an end line, and the crypto library
// hashes the file. The text can be as large as the document, so it never lives in memory
// whole: pieces go straight to the file, and an over-long piece is cut to its two ends.
// Beside the file it keeps the SHA-256 of every byte written and of each named part of the
// document (a section, a header, a form field...), which the seal statement records.
#pragma once

#include "platform/cryptoapi/signed_statement.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq::word {

// What the digest text held, in hashes: the whole text and each named part in first-seen order.
struct DigestRecord {
  struct Part {
    std::string name; // ANSI
    std::string hash; // SHA-256, raw

    bool operator==(const Part&) const = default;
  };
  std::string text_hash; // SHA-256 of the exact bytes of the digest file, raw
  std::vector<Part> parts;
};

class DigestWriter {
public:
  static constexpr const char* kFileName = "RWKHWTmp.tmp";
  static constexpr const char* kBeginLine = "-- VEQ_HASH_BEGIN ------------------------------\r\n";
  static constexpr const char* kEndLine = "-- VEQ_HASH_END ------------------------------\r\n";
  // A piece longer than this is replaced by its first and last kPieceCutHalf bytes.
  static constexpr std::size_t kLongestPiece = 320000;
  static constexpr std::size_t kPieceCutHalf = 159999;

  DigestWriter() = default;
  ~DigestWriter();
  DigestWriter(const DigestWriter&) = delete;
  DigestWriter& operator=(const DigestWriter&) = delete;

  // Forgets an open file and deletes a stale one.
  void Start();
  // Appends one piece; the first piece creates the file with the begin line.
  void Write(std::string_view piece);
  // Appends the end line, hashes the file and deletes it. The digest is empty only when the
  // crypto library is missing.
  std::string Finish();
  // Drops a digest that could not be completed: the file goes, nothing is hashed.
  void Abandon();

  // The pieces written from now on belong to the part of this name (ANSI) until the next
  // call; a name seen before goes on where it left off. An empty name: no part.
  void BeginPart(const std::string& name);
  // The hashes of the digest Finish completed last.
  const DigestRecord& Record() const { return record_; }

  // When set, Finish copies the finished file here before deleting it (native path), so a
  // caller can see exactly which bytes were hashed.
  void KeepCopyAt(std::string path) { copy_path_ = std::move(path); }
  // The native path of the digest file.
  const std::string& Path() const { return path_; }

private:
  void Hash(std::string_view bytes);

  struct OpenPart {
    std::string name;
    std::unique_ptr<platform::Sha256> hash;
  };
  std::vector<OpenPart> parts_;
  int current_part_ = -1;
  platform::Sha256 text_hash_;
  DigestRecord record_;
  bool open_ = false;
  std::string path_;
  std::string copy_path_;
};

} // namespace veq::word
