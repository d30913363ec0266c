/*
 * Writes the digest text into a temporary file and keeps SHA-256 hashes of the bytes written, for
 * the whole text and for each named part. Start resets the state and removes a stale file. Write
 * creates the file with the begin line on the first piece. BeginPart sends later bytes to a part
 * hash as well. Finish appends the end line, fills the record, has the crypto library hash the
 * file, copies it when asked and deletes it.
 */
#include "src/word/digest_writer.h"

#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

namespace veq::word {

namespace {

platform::FileSystem& Files() {
  return *platform::Current().files;
}

} // namespace

DigestWriter::~DigestWriter() {
  // A digest abandoned half way leaves no document text behind in the temporary folder.
  if (open_ && !path_.empty())
    Files().Remove(path_);
}

void DigestWriter::Start() {
  open_ = false;
  parts_.clear();
  current_part_ = -1;
  text_hash_.Finish();
  record_ = {};
  path_ = platform::TempFilePath(kFileName);
  Files().Remove(path_);
}

void DigestWriter::Write(std::string_view piece) {
  // Write and Finish also work without Start: an empty path means no digest has been started yet.
  if (path_.empty())
    Start();
  if (!open_) {
    // The file is made anew for each digest; if it cannot be made the pieces are dropped,
    // and the hash of the missing file says so.
    if (!Files().WriteAll(path_, kBeginLine))
      return;
    open_ = true;
    // The begin line goes to text_hash_ directly rather than through Hash, so it is never counted
    // in any part, even when BeginPart ran first.
    text_hash_.Update(kBeginLine);
  }
  // Example: a 400000-byte piece becomes its first 159999 and last 159999 bytes, 319998 in all;
  // the hashes see the same cut bytes as the file.
  if (piece.size() > kLongestPiece) {
    std::string cut;
    cut.reserve(2 * kPieceCutHalf);
    cut.append(piece.substr(0, kPieceCutHalf));
    cut.append(piece.substr(piece.size() - kPieceCutHalf));
    Files().Append(path_, cut);
    Hash(cut);
    return;
  }
  if (!piece.empty()) {
    Files().Append(path_, std::string(piece));
    Hash(piece);
  }
}

void DigestWriter::Hash(std::string_view bytes) {
  text_hash_.Update(bytes);
  if (current_part_ >= 0)
    parts_[static_cast<std::size_t>(current_part_)].hash->Update(bytes);
}

void DigestWriter::BeginPart(const std::string& name) {
  current_part_ = -1;
  if (name.empty())
    return;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i].name == name) {
      current_part_ = static_cast<int>(i);
      return;
    }
  }
  // A new name gets a new hash appended at the end, which gives the record its first-seen order.
  parts_.push_back({name, std::make_unique<platform::Sha256>()});
  current_part_ = static_cast<int>(parts_.size() - 1);
}

void DigestWriter::Abandon() {
  if (!path_.empty())
    Files().Remove(path_);
  open_ = false;
}

std::string DigestWriter::Finish() {
  if (path_.empty())
    Start();
  // The end line is added only when the file was made; otherwise the library hashes whatever is at
  // path_.
  if (open_) {
    Files().Append(path_, kEndLine);
    text_hash_.Update(kEndLine);
  }
  open_ = false;
  record_ = {};
  record_.text_hash = text_hash_.Finish();
  for (OpenPart& part : parts_)
    record_.parts.push_back({part.name, part.hash->Finish()});
  parts_.clear();
  current_part_ = -1;
  crypto::CryptoLibrary library;
  // The returned digest is the crypto library's hash of the file on disk; record_.text_hash is the
  // separate SHA-256 kept while writing.
  std::string digest = library.HashFile(crypto::HashKey(), platform::AnsiPath(path_));
  if (!copy_path_.empty()) {
    Files().Remove(copy_path_);
    Files().Copy(path_, copy_path_);
  }
  // The file is removed after the optional copy, so the copy is the only trace left of the hashed
  // bytes.
  Files().Remove(path_);
  return digest;
}

} // namespace veq::word
