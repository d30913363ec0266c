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
  path_ = platform::TempFilePath(kFileName);
  Files().Remove(path_);
}

void DigestWriter::Write(std::string_view piece) {
  if (path_.empty())
    Start();
  if (!open_) {
    // The file is made anew for each digest; if it cannot be made the pieces are dropped,
    // and the hash of the missing file says so.
    if (!Files().WriteAll(path_, kBeginLine))
      return;
    open_ = true;
  }
  if (piece.size() > kLongestPiece) {
    std::string cut;
    cut.reserve(2 * kPieceCutHalf);
    cut.append(piece.substr(0, kPieceCutHalf));
    cut.append(piece.substr(piece.size() - kPieceCutHalf));
    Files().Append(path_, cut);
    return;
  }
  if (!piece.empty())
    Files().Append(path_, std::string(piece));
}

void DigestWriter::Abandon() {
  if (!path_.empty())
    Files().Remove(path_);
  open_ = false;
}

std::string DigestWriter::Finish() {
  if (path_.empty())
    Start();
  if (open_)
    Files().Append(path_, kEndLine);
  open_ = false;
  crypto::CryptoLibrary library;
  std::string digest = library.HashFile(crypto::HashKey(), platform::AnsiPath(path_));
  if (!copy_path_.empty()) {
    Files().Remove(copy_path_);
    Files().Copy(path_, copy_path_);
  }
  Files().Remove(path_);
  return digest;
}

} // namespace veq::word
