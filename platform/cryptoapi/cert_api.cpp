/*
 * Implements the certificate interface on OpenSSL and a folder tree. Each store handle is the
 * address of an OpenStore kept in open_stores_, and that OpenStore only holds the store's folder
 * path. A store folder holds an index file listing thumbprints in the order they were added, with
 * a <thumbprint>.cer file of DER and an optional <thumbprint>.key file of PEM for each. Opening a
 * store touches no disk; the folder is created by the first add. Signing runs through
 * MakeSignedMessage and checking through CheckSignedMessage. Results reach caller buffers through
 * CopyOut, which also answers size queries.
 */
#include "platform/cryptoapi/cert_api.h"

#include "platform/cryptoapi/libcrypto.h"
#include "platform/cryptoapi/openssl_helpers.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace veq::platform {

// ---- OpenSSL helpers ----

BioPtr MemoryReader(const std::string& bytes) {
  // The BIO reads the string's bytes in place, so the string must outlive the returned BIO.
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Copies out everything the memory BIO holds; a length of zero or less gives an empty string.
std::string DrainMemory(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Accepts exactly one certificate: the cursor check refuses trailing bytes, so a certificate
// followed by a newline gives nullptr.
X509Ptr ParseCertificate(const std::string& der) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    return nullptr;
  return certificate;
}

// i2d allocates the buffer, which is freed once copied; empty when encoding fails.
std::string CertificateDer(X509* certificate) {
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0)
    return {};
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// Tries PEM first, then any DER key form d2i_AutoPrivateKey recognises. The failed PEM attempt's
// errors are cleared so they don't linger in the thread's error queue.
KeyPtr ParsePrivateKey(const std::string& bytes) {
  if (bytes.empty())
    return nullptr;
  BioPtr reader = MemoryReader(bytes);
  KeyPtr key(PEM_read_bio_PrivateKey(reader.get(), nullptr, nullptr, nullptr));
  if (key)
    return key;
  ERR_clear_error();
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  key.reset(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(bytes.size())));
  ERR_clear_error();
  return key;
}

// Unencrypted PEM (no cipher, no passphrase), the form kept in .key files and in
// CertContext::private_key; empty on failure.
std::string PrivateKeyPem(EVP_PKEY* key) {
  BioPtr writer(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PrivateKey(writer.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
    return {};
  return DrainMemory(writer.get());
}

namespace {

// An unreadable time gives 0, which VerifyTimeValidity then reads as the start of 1970.
std::int64_t Seconds(const ASN1_TIME* time) {
  struct tm broken {};
  if (!ASN1_TIME_to_tm(time, &broken))
    return 0;
  return static_cast<std::int64_t>(timegm(&broken));
}

// A mismatch leaves errors queued, so they are cleared whatever the answer.
bool KeyBelongsTo(X509* certificate, EVP_PKEY* key) {
  bool belongs = key && X509_check_private_key(certificate, key) == 1;
  ERR_clear_error();
  return belongs;
}

// A key that fails to parse or belongs to another certificate is dropped: the context comes back
// without has_private_key instead of failing. A kept key is stored as PEM whatever form it came
// in.
CertContextPtr MakeContext(const std::string& der, const std::string& key_bytes) {
  X509Ptr certificate = ParseCertificate(der);
  ERR_clear_error();
  if (!certificate)
    return nullptr;
  auto context = std::make_shared<CertContext>();
  context->der = der;
  context->subject = X500NameString(X509_get_subject_name(certificate.get()));
  context->not_before = Seconds(X509_get0_notBefore(certificate.get()));
  context->not_after = Seconds(X509_get0_notAfter(certificate.get()));
  if (!key_bytes.empty()) {
    KeyPtr key = ParsePrivateKey(key_bytes);
    if (KeyBelongsTo(certificate.get(), key.get())) {
      context->has_private_key = true;
      context->private_key = PrivateKeyPem(key.get());
    }
  }
  return context;
}

// Lower-case hex of the SHA-1 digest, 40 characters. It names an entry's files and its index line,
// so the same DER bytes always map to the same entry.
std::string Thumbprint(const std::string& der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha1(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes through a new file and a rename, so a store file is never seen half written. The
// mode applies to the new file from its creation: a key is never readable by others.
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary sits beside the target, so the rename stays within one filesystem.
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  // open applies the mode only when it creates the file, so fchmod also sets it on a leftover .new
  // file.
  bool written = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  // write may take fewer bytes than asked, hence the loop; a zero or negative return stops it with
  // failure.
  while (written && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      written = false;
    else
      done += static_cast<size_t>(n);
  }
  // fsync and close run even after a failed write, so the descriptor is always closed; any failed
  // step keeps the result false.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  // On failure the temporary is removed and the old file is left as it was.
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
    return true;
  ::unlink(temporary.c_str());
  return false;
}

// A missing index reads as no entries, which is how a store that was never written enumerates as
// empty.
std::vector<std::string> ReadIndex(const std::string& folder) {
  std::vector<std::string> entries;
  std::ifstream in(folder + "/index");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      entries.push_back(line);
  return entries;
}

// Rewrites the whole index, one entry per line, through the same write-and-rename path.
bool WriteIndex(const std::string& folder, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries)
    text += entry + "\n";
  return WriteFile(folder + "/index", text, 0600);
}

// Store names are compared without regard to case, as the platform does; the folder takes
// the upper-case form. A name that could leave the stores folder is refused.
std::optional<std::string> StoreFolderName(const std::string& name) {
  // "." and ".." would name the stores folder itself or its parent.
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  std::string folder;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0')
      return std::nullopt;
    // Only ASCII a–z is upper-cased and other bytes pass unchanged: "my" gives "MY", "Root" gives
    // "ROOT".
    folder += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return folder;
}

// Store contents are not cached here; every call reads the folder again.
struct OpenStore {
  std::string folder;
};

// ---- signed messages ----

std::optional<std::string> MakeSignedMessage(const SignMessagePara& para, bool detached,
                                             const std::string& content) {
  // Only plain data content is supported, and the signer's context must carry a key. The
  // certificate and key are parsed again from the context.
  if (!para.signer || !para.signer->has_private_key || para.inner_content_type != 0)
    return std::nullopt;
  X509Ptr signer = ParseCertificate(para.signer->der);
  KeyPtr key = ParsePrivateKey(para.signer->private_key);
  // The argument 1 makes OBJ_txt2obj accept only the dotted numeric form, as in szOID_RSA_MD5.
  ASN1_OBJECT* oid = OBJ_txt2obj(para.hash_algorithm_oid.c_str(), 1);
  const EVP_MD* digest = oid ? EVP_get_digestbyobj(oid) : nullptr;
  ASN1_OBJECT_free(oid);
  if (!signer || !KeyBelongsTo(signer.get(), key.get()) || !digest)
    return std::nullopt;

  Pkcs7Ptr message(PKCS7_new());
  if (!message || !PKCS7_set_type(message.get(), NID_pkcs7_signed) ||
      !PKCS7_content_new(message.get(), NID_pkcs7_data))
    return std::nullopt;
  // No attributes: the signature covers the content's digest itself, and the signer
  // certificate is added below only when the caller asks for it.
  const int flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOCERTS | PKCS7_NOSMIMECAP;
  if (!PKCS7_sign_add_signer(message.get(), signer.get(), key.get(), digest, flags))
    return std::nullopt;
  // Any null or unreadable extra certificate fails the whole message.
  for (const CertContextPtr& extra : para.certificates) {
    X509Ptr certificate = extra ? ParseCertificate(extra->der) : nullptr;
    if (!certificate || !PKCS7_add_certificate(message.get(), certificate.get()))
      return std::nullopt;
  }
  if (detached)
    PKCS7_set_detached(message.get(), 1);
  // PKCS7_final reads the content from this BIO, digests it and computes the signature; until it
  // runs, the signer info has no signature.
  BioPtr data = MemoryReader(content);
  if (!PKCS7_final(message.get(), data.get(), flags))
    return std::nullopt;

  unsigned char* der = nullptr;
  int length = i2d_PKCS7(message.get(), &der);
  if (length <= 0)
    return std::nullopt;
  std::string blob(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return blob;
}

// The outcome of a passed check: the embedded content and the certificate that checked it.
struct VerifiedMessage {
  std::string content;
  CertContextPtr signer;
};

std::optional<VerifiedMessage> CheckSignedMessage(CertApi& api, const VerifyMessagePara& para,
                                                  DWORD signer_index, const std::string& blob) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(blob.data());
  Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(blob.size())));
  // A detached message carries no content to check against, so it is refused.
  if (!message || !PKCS7_type_is_signed(message.get()) || PKCS7_get_detached(message.get()))
    return std::nullopt;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(message.get());
  // signer_index is only range-checked; the verify call below is not told which signer info to
  // use.
  if (!signers || signer_index >= static_cast<DWORD>(sk_PKCS7_SIGNER_INFO_num(signers)))
    return std::nullopt;

  VerifiedMessage verified;
  X509StackPtr supplied(sk_X509_new_null());
  // Trust is the caller's business: it hands us the certificate it trusts, or accepts the
  // one the message carries. Either way no chain is built.
  int flags = PKCS7_BINARY | PKCS7_NOVERIFY;
  // With a callback, PKCS7_NOINTERN keeps the message's own certificates out of the search, so
  // only the supplied one can match. A null context or unreadable DER fails before verifying.
  if (para.get_signer_certificate) {
    verified.signer = para.get_signer_certificate();
    X509Ptr certificate = verified.signer ? ParseCertificate(verified.signer->der) : nullptr;
    if (!certificate || !sk_X509_push(supplied.get(), certificate.get()))
      return std::nullopt;
    // After the push the certificate is left to the supplied stack; releasing keeps the local
    // pointer from freeing it while the stack still refers to it.
    certificate.release();
    flags |= PKCS7_NOINTERN;
  }
  BioPtr out(BIO_new(BIO_s_mem()));
  if (PKCS7_verify(message.get(), supplied.get(), nullptr, nullptr, out.get(), flags) != 1)
    return std::nullopt;
  verified.content = DrainMemory(out.get());
  // Without a callback, the first signer found among the message's certificates becomes the
  // context (without a key). get0 certificates stay owned by the message, so only the stack is
  // freed.
  if (!verified.signer) {
    STACK_OF(X509)* used = PKCS7_get0_signers(message.get(), nullptr, 0);
    if (used && sk_X509_num(used) > 0)
      verified.signer = api.CreateCertificateContext(kCertMessageEncoding,
                                                     CertificateDer(sk_X509_value(used, 0)));
    sk_X509_free(used);
  }
  return verified;
}

class OpenSslCertApi : public CertApi {
public:
  explicit OpenSslCertApi(std::string stores_root) : stores_root_(std::move(stores_root)) {}

  // A name is turned into a folder path only; nothing on disk is checked or created here.
  HCERTSTORE OpenSystemStore(const std::string& name) override {
    std::optional<std::string> folder_name = StoreFolderName(name);
    if (!folder_name)
      return nullptr;
    // The root is looked up at each open: with home /home/a and name "my" the folder is
    // /home/a/certstores/MY.
    std::string root = stores_root_.empty() ? Current().home + "/certstores" : stores_root_;
    auto store = std::make_unique<OpenStore>();
    store->folder = root + "/" + *folder_name;
    HCERTSTORE handle = reinterpret_cast<HCERTSTORE>(store.get());
    open_stores_[handle] = std::move(store);
    return handle;
  }

  // Flags are ignored. True only for a handle that was open; erasing frees its OpenStore, so the
  // handle is dead afterwards.
  bool CloseStore(HCERTSTORE store, DWORD) override { return open_stores_.erase(store) == 1; }

  // Entries whose .cer is missing or unreadable are skipped; a missing .key just means no key.
  // Order follows the index.
  std::vector<CertContextPtr> EnumCertificates(HCERTSTORE store) override {
    std::vector<CertContextPtr> certificates;
    const OpenStore* open = Find(store);
    if (!open)
      return certificates;
    for (const std::string& entry : ReadIndex(open->folder)) {
      std::optional<std::string> der = ReadFile(open->folder + "/" + entry + ".cer");
      if (!der)
        continue;
      std::string key = ReadFile(open->folder + "/" + entry + ".key").value_or("");
      if (CertContextPtr context = MakeContext(*der, key))
        certificates.push_back(context);
    }
    return certificates;
  }

  bool AddCertificate(HCERTSTORE store, const std::string& der,
                      const std::string& private_key_pem) override {
    // The certificate is parsed before the store lookup but both are checked together. A given key
    // that fails to parse or doesn't match fails the add before anything is written.
    const OpenStore* open = Find(store);
    X509Ptr certificate = ParseCertificate(der);
    ERR_clear_error();
    if (!open || !certificate)
      return false;
    KeyPtr key;
    if (!private_key_pem.empty()) {
      key = ParsePrivateKey(private_key_pem);
      if (!KeyBelongsTo(certificate.get(), key.get()))
        return false;
    }
    std::error_code error;
    // The folder is made on the first add; the chmod result is not checked.
    std::filesystem::create_directories(open->folder, error);
    if (error)
      return false;
    ::chmod(open->folder.c_str(), 0700);

    const std::string entry = Thumbprint(der);
    const std::string base = open->folder + "/" + entry;
    // The files are written before the index line, so a first add that fails part way leaves files
    // no enumeration reads.
    if (!WriteFile(base + ".cer", der, 0644))
      return false;
    // Adding again without a key removes an earlier key, so the entry matches the last add.
    if (key) {
      if (!WriteFile(base + ".key", PrivateKeyPem(key.get()), 0600))
        return false;
    } else {
      ::unlink((base + ".key").c_str());
    }
    std::vector<std::string> entries = ReadIndex(open->folder);
    // An entry already listed keeps its place; a new one goes to the end.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(entry);
      return WriteIndex(open->folder, entries);
    }
    return true;
  }

  bool DeleteCertificate(HCERTSTORE store, const CertContext& certificate) override {
    const OpenStore* open = Find(store);
    if (!open)
      return false;
    // Matching is by thumbprint of the DER; an unlisted certificate gives false.
    const std::string entry = Thumbprint(certificate.der);
    std::vector<std::string> entries = ReadIndex(open->folder);
    auto found = std::find(entries.begin(), entries.end(), entry);
    if (found == entries.end())
      return false;
    entries.erase(found);
    // The index is rewritten before the files are removed, so a failed rewrite leaves the entry
    // whole.
    if (!WriteIndex(open->folder, entries))
      return false;
    ::unlink((open->folder + "/" + entry + ".cer").c_str());
    ::unlink((open->folder + "/" + entry + ".key").c_str());
    return true;
  }

  CertContextPtr CreateCertificateContext(DWORD encoding, const std::string& der) override {
    // The X.509 bit is required; PKCS_7_ASN_ENCODING alone gives nullptr.
    if ((encoding & X509_ASN_ENCODING) == 0)
      return nullptr;
    return MakeContext(der, {});
  }

  bool SignMessage(const SignMessagePara& para, bool detached_signature, const std::string& content,
                   BYTE* signed_blob, DWORD* size) override {
    if (!size)
      return false;
    std::optional<std::string> blob = MakeSignedMessage(para, detached_signature, content);
    // Errors are cleared whatever the outcome, so none carry over to later OpenSSL calls on this
    // thread.
    ERR_clear_error();
    return CopyOut(blob, signed_blob, size);
  }

  bool VerifyMessageSignature(const VerifyMessagePara& para, DWORD signer_index,
                              const std::string& signed_blob, BYTE* decoded, DWORD* decoded_size,
                              CertContextPtr* signer) override {
    std::optional<VerifiedMessage> verified =
        CheckSignedMessage(*this, para, signer_index, signed_blob);
    ERR_clear_error();
    // *signer is set even on failure, then to nullptr.
    if (signer)
      *signer = verified ? verified->signer : nullptr;
    // Without a size pointer the answer is only whether the check passed.
    if (!decoded_size)
      return verified.has_value();
    std::optional<std::string> content;
    if (verified)
      content = std::move(verified->content);
    return CopyOut(content, decoded, decoded_size);
  }

  // PEM first, then exact DER; the result is always DER.
  std::optional<std::string> DecodeCertificateFile(const std::string& bytes) override {
    BioPtr reader = MemoryReader(bytes);
    X509Ptr certificate(PEM_read_bio_X509(reader.get(), nullptr, nullptr, nullptr));
    if (!certificate)
      certificate = ParseCertificate(bytes);
    ERR_clear_error();
    if (!certificate)
      return std::nullopt;
    return CertificateDer(certificate.get());
  }

  std::optional<std::string> DecodePrivateKeyFile(const std::string& bytes) override {
    KeyPtr key = ParsePrivateKey(bytes);
    if (!key)
      return std::nullopt;
    return PrivateKeyPem(key.get());
  }

  std::optional<CertificateWithKey> DecodePkcs12File(const std::string& bytes,
                                                     const std::string& password) override {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    // The bundle is freed at once; the parsed outputs are put into owners before any return. A
    // missing certificate fails, a missing key doesn't, and the extra certificates are dropped.
    PKCS12* bundle = d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size()));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    bool parsed = bundle && PKCS12_parse(bundle, password.c_str(), &key, &certificate, &others);
    PKCS12_free(bundle);
    KeyPtr owned_key(key);
    X509Ptr owned_certificate(certificate);
    X509StackPtr owned_others(others);
    ERR_clear_error();
    if (!parsed || !certificate)
      return std::nullopt;
    CertificateWithKey result;
    result.der = CertificateDer(certificate);
    if (key)
      result.private_key = PrivateKeyPem(key);
    return result;
  }

private:
  // nullptr for a handle not opened here or already closed.
  const OpenStore* Find(HCERTSTORE store) const {
    auto found = open_stores_.find(store);
    return found == open_stores_.end() ? nullptr : found->second.get();
  }

  // nullopt fails with *size untouched; a null buffer is a size query. A 300-byte result with
  // *size 256 sets *size to 300 and returns false.
  static bool CopyOut(const std::optional<std::string>& bytes, BYTE* out, DWORD* size) {
    if (!bytes)
      return false;
    const DWORD needed = static_cast<DWORD>(bytes->size());
    if (!out) {
      *size = needed;
      return true;
    }
    if (*size < needed) {
      *size = needed;
      return false;
    }
    if (needed > 0)
      std::memcpy(out, bytes->data(), needed);
    *size = needed;
    return true;
  }

  std::string stores_root_;
  std::map<HCERTSTORE, std::unique_ptr<OpenStore>> open_stores_;
};

} // namespace

// Both ends are inclusive: a moment equal to not_after gives 0.
LONG VerifyTimeValidity(std::int64_t moment, const CertContext& certificate) {
  if (moment < certificate.not_before)
    return -1;
  if (moment > certificate.not_after)
    return 1;
  return 0;
}

std::unique_ptr<CertApi> MakeDefaultCertApi(const std::string& stores_root) {
  return std::make_unique<OpenSslCertApi>(stores_root);
}

} // namespace veq::platform
