// veqseal certs: the certificate stores of the current user, where the seal control finds the
// certificates it signs with. Import, list, remove and export; names and subjects are shown
// in UTF-8.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/cryptoapi/cert_api.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/signing.h"
#include "src/crypto/system_cert_store.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::cli {

namespace {

using platform::CertApi;
using platform::CertContextPtr;

// Store used by every action when --store is absent.
constexpr const char* kDefaultStore = "MY";

// Reads through the installed Platform's file layer, so it must run after RunCerts has installed
// it; an unreadable file becomes an error naming the path.
std::string ReadInputFile(const std::string& path) {
  auto bytes = platform::Current().files->ReadAll(path);
  if (!bytes)
    throw std::runtime_error("cannot read " + path);
  return *bytes;
}

// Opens a store for the life of the object.
class OpenedStore {
public:
  explicit OpenedStore(const std::string& name)
      : certs_(*platform::Current().certs), store_(certs_.OpenSystemStore(name)) {
    if (!store_)
      throw std::runtime_error("cannot open the certificate store '" + name + "'");
  }
  ~OpenedStore() { certs_.CloseStore(store_, platform::CERT_CLOSE_STORE_CHECK_FLAG); }
  OpenedStore(const OpenedStore&) = delete;
  OpenedStore& operator=(const OpenedStore&) = delete;

  CertApi& certs() { return certs_; }
  HCERTSTORE handle() { return store_; }

private:
  CertApi& certs_;
  HCERTSTORE store_;
};

std::string CommonNameUtf8(const platform::CertContext& certificate) {
  return text::AnsiToUtf8(crypto::CommonNameOf(certificate.subject));
}

std::string TimeUtf8(std::int64_t seconds) {
  return text::AnsiToUtf8(text::FormatLocalTime(seconds, "%Y-%m-%d %H:%M:%S"));
}

// The replace handler turns bytes that are not valid UTF-8 into the replacement character instead
// of throwing; the result includes the surrounding quotes.
std::string JsonString(const std::string& utf8) {
  return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The certificate a command names by its common name (UTF-8 on the command line).
CertContextPtr Named(const std::string& store_name, const std::string& common_name_utf8) {
  // The UTF-8 name is converted to ANSI to match the stored subjects; finding nothing is an error
  // naming the store.
  CertContextPtr found =
      crypto::FindCertificateByCommonName(store_name, text::Utf8ToAnsi(common_name_utf8));
  if (!found)
    throw std::runtime_error("no certificate named '" + common_name_utf8 + "' in store '" +
                             store_name + "'");
  return found;
}

// Arguments are all taken and checked before any file is read or store opened.
int RunImport(Context& context, Args& args) {
  const std::string file = args.Positional("FILE");
  const auto key_file = args.Option("--key");
  const auto pfx_password = args.Option("--pfx-password");
  const std::string store_name = args.Option("--store").value_or(kDefaultStore);
  args.ExpectEnd();
  if (key_file && pfx_password)
    throw UsageError("--key and --pfx-password exclude each other");

  CertApi& certs = *platform::Current().certs;
  const std::string bytes = ReadInputFile(file);
  platform::CertificateWithKey imported;
  // A PKCS#12 file gives certificate and key together; otherwise the certificate comes from its
  // own file and the key, if any, from --key.
  if (pfx_password) {
    auto bundle = certs.DecodePkcs12File(bytes, *pfx_password);
    if (!bundle)
      throw std::runtime_error(file + " is not a PKCS#12 file, or the password is wrong");
    imported = *bundle;
  } else {
    auto der = certs.DecodeCertificateFile(bytes);
    if (!der)
      throw std::runtime_error(file + " holds no certificate (DER or PEM)");
    imported.der = *der;
    if (key_file) {
      auto key = certs.DecodePrivateKeyFile(ReadInputFile(*key_file));
      if (!key)
        throw std::runtime_error(*key_file + " holds no readable private key");
      imported.private_key = *key;
    }
  }
  // Opened only after decoding succeeded, so a bad input never touches the store.
  OpenedStore store(store_name);
  // With a key, a failed add may mean a key that does not match the certificate, so the message
  // names that cause too.
  if (!certs.AddCertificate(store.handle(), imported.der, imported.private_key))
    throw std::runtime_error(imported.private_key.empty()
                                 ? "cannot add the certificate to store '" + store_name + "'"
                                 : "the private key does not belong to the certificate, or "
                                   "the store cannot be written");
  // The DER is parsed again only to show its subject; if that fails the file name is printed
  // instead.
  CertContextPtr added =
      certs.CreateCertificateContext(platform::kCertMessageEncoding, imported.der);
  context.out << "imported " << (added ? text::AnsiToUtf8(added->subject) : file)
              << (imported.private_key.empty() ? "" : " (with private key)") << " into "
              << store_name << "\n";
  return kExitOk;
}

int RunList(Context& context, Args& args) {
  const std::string store_name = args.Option("--store").value_or(kDefaultStore);
  const bool json = args.Flag("--json");
  args.ExpectEnd();
  OpenedStore store(store_name);
  std::vector<CertContextPtr> all = store.certs().EnumCertificates(store.handle());
  // Objects are joined by ",\n " and times are raw seconds, while the text form below shows them
  // as local time; an empty store prints "[]".
  if (json) {
    context.out << "[";
    for (size_t i = 0; i < all.size(); ++i) {
      const platform::CertContext& c = *all[i];
      context.out << (i ? ",\n " : "") << "{\"common_name\": " << JsonString(CommonNameUtf8(c))
                  << ", \"subject\": " << JsonString(text::AnsiToUtf8(c.subject))
                  << ", \"not_before\": " << c.not_before << ", \"not_after\": " << c.not_after
                  << ", \"has_private_key\": " << (c.has_private_key ? "true" : "false") << "}";
    }
    context.out << "]\n";
    return kExitOk;
  }
  for (const CertContextPtr& c : all) {
    // A certificate whose subject has no common name still gets a heading line.
    context.out << (CommonNameUtf8(*c).empty() ? "(no common name)" : CommonNameUtf8(*c))
                << "\n  subject:  " << text::AnsiToUtf8(c->subject)
                << "\n  valid:    " << TimeUtf8(c->not_before) << " to " << TimeUtf8(c->not_after)
                << "\n  key:      " << (c->has_private_key ? "yes" : "no") << "\n";
  }
  if (all.empty())
    context.out << "no certificates in store " << store_name << "\n";
  return kExitOk;
}

int RunRemove(Context& context, Args& args) {
  const std::string name = args.Positional("CN");
  const std::string store_name = args.Option("--store").value_or(kDefaultStore);
  args.ExpectEnd();
  // The certificate is found by name first, then deleted through a separately opened handle on the
  // same store name.
  CertContextPtr certificate = Named(store_name, name);
  OpenedStore store(store_name);
  if (!store.certs().DeleteCertificate(store.handle(), *certificate))
    throw std::runtime_error("cannot remove '" + name + "' from store '" + store_name + "'");
  context.out << "removed " << text::AnsiToUtf8(certificate->subject) << "\n";
  return kExitOk;
}

int RunExport(Context& context, Args& args) {
  const std::string name = args.Positional("CN");
  const auto output = args.Option("-o");
  const std::string store_name = args.Option("--store").value_or(kDefaultStore);
  args.ExpectEnd();
  // -o is checked after ExpectEnd, so an unexpected argument is reported before a missing output.
  if (!output)
    throw UsageError("export needs -o FILE");
  CertContextPtr certificate = Named(store_name, name);
  // Writes the DER bytes held in the context as they are; no store handle is opened for this.
  if (!platform::Current().files->WriteAll(*output, certificate->der))
    throw std::runtime_error("cannot write " + *output);
  context.out << "exported " << text::AnsiToUtf8(certificate->subject) << " to " << *output << "\n";
  return kExitOk;
}

int RunCerts(Context& context, Args& args) {
  const std::string action = args.Positional("ACTION");
  // The returned object keeps the Platform installed until RunCerts returns, covering every
  // platform::Current() call in the action it runs.
  auto installed = InstallCommandPlatform();
  if (action == "import")
    return RunImport(context, args);
  if (action == "list")
    return RunList(context, args);
  if (action == "remove")
    return RunRemove(context, args);
  if (action == "export")
    return RunExport(context, args);
  throw UsageError("unknown action '" + action + "'");
}

} // namespace

// Registers the action under "certs" with its one-line summary, usage text and handler.
const Command kCertsCommand{
    "certs", "manage the certificate stores the seals sign with",
    "usage: veqseal certs import FILE [--key KEYFILE | --pfx-password PW] [--store MY]\n"
    "       veqseal certs list [--store MY] [--json]\n"
    "       veqseal certs remove CN [--store MY]\n"
    "       veqseal certs export CN -o FILE [--store MY]\n"
    "\n"
    "import   adds a certificate (DER or PEM) with an optional private key (PEM or DER),\n"
    "         or the certificate and key of a PKCS#12 file; a certificate with its key\n"
    "         can sign seals, one without it signs with a pass record\n"
    "list     shows each certificate's common name, subject, validity and whether it has\n"
    "         a private key\n"
    "remove   removes the first certificate with that common name\n"
    "export   writes the first certificate with that common name as DER\n"
    "\n"
    "The stores live in the home folder (VEQ_HOME) under certstores/; the default store is\n"
    "MY, the one the seal control uses.\n",
    RunCerts};

} // namespace veq::cli
