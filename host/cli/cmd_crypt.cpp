// veqseal crypt and veqseal access-text: the crypto library at the command line, for
// administrators who prepare settings and for looking into stored texts.
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"

#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace veq::cli {

namespace {

// The access check of batch sealing refuses longer passwords, so a text made of one would
// never open it.
constexpr std::size_t kLongestAccessPassword = 250;

std::string ReadStandardInput() {
  std::cin >> std::noskipws;
  return std::string(std::istreambuf_iterator<char>(std::cin.rdbuf()), {});
}

crypto::CryptoLibrary& Loaded(crypto::CryptoLibrary& library) {
  if (!library.IsLoaded())
    throw std::runtime_error(library.LastError());
  return library;
}

// The key from --key (UTF-8 on the command line, GBK for the library), else the system key.
std::string KeyOf(const std::optional<std::string>& key_option) {
  return key_option ? text::Utf8ToAnsi(*key_option) : crypto::SystemKey();
}

int RunEncrypt(Context& context, Args& args, const std::string& key) {
  args.ExpectEnd();
  crypto::CryptoLibrary library;
  auto text = Loaded(library).EncryptToText(key, ReadStandardInput());
  if (!text)
    throw std::runtime_error(library.LastError());
  context.out << *text << "\n";
  return kExitOk;
}

int RunDecrypt(Context& context, Args& args, const std::string& key) {
  args.ExpectEnd();
  std::string text = ReadStandardInput();
  // The text usually arrives with the line end of an echo or a file.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  crypto::CryptoLibrary library;
  auto bytes = Loaded(library).DecryptText(key, text);
  if (!bytes) {
    context.err << "veqseal crypt decrypt: the text cannot be decrypted with this key\n";
    return kExitError;
  }
  context.out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  return kExitOk;
}

int RunHash(Context& context, Args& args) {
  const std::string path = args.Positional("FILE");
  args.ExpectEnd();
  crypto::CryptoLibrary library;
  Loaded(library);
  // The path goes to the library as given: it is already a native path.
  char digest[crypto::CryptoLibrary::kHashBufferSize] = {};
  if (library.HashFileRaw(crypto::HashKey().c_str(), path.c_str(), digest) != 0)
    throw std::runtime_error("cannot read " + path);
  context.out << digest << "\n";
  return kExitOk;
}

int RunCrypt(Context& context, Args& args) {
  // The option first, so its value is never taken for the action.
  const std::optional<std::string> key_option = args.Option("--key");
  const std::string action = args.Positional("action (encrypt, decrypt or hash)");
  if (action != "encrypt" && action != "decrypt" && action != "hash")
    throw UsageError("unknown action '" + action + "'");
  if (action == "hash" && key_option)
    throw UsageError("hash takes no --key");
  auto installed = InstallCommandPlatform();
  if (action == "encrypt")
    return RunEncrypt(context, args, KeyOf(key_option));
  if (action == "decrypt")
    return RunDecrypt(context, args, KeyOf(key_option));
  return RunHash(context, args);
}

int RunAccessText(Context& context, Args& args) {
  const std::string password_utf8 = args.Positional("PASSWORD");
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  const std::string password = text::Utf8ToAnsi(password_utf8);
  if (password.empty())
    throw UsageError("the password is empty");
  if (password.size() > kLongestAccessPassword)
    throw UsageError("the password is longer than 250 bytes; batch sealing refuses it");
  crypto::CryptoLibrary library;
  auto access_text = Loaded(library).EncryptToText(crypto::SystemKey(), password);
  if (!access_text)
    throw std::runtime_error(library.LastError());
  context.out << *access_text << "\n";
  return kExitOk;
}

} // namespace

const Command kCryptCommand{
    "crypt", "encrypt, decrypt and hash with the crypto library",
    "usage: veqseal crypt encrypt [--key TEXT] < BYTES > TEXT\n"
    "       veqseal crypt decrypt [--key TEXT] < TEXT > BYTES\n"
    "       veqseal crypt hash FILE\n"
    "\n"
    "encrypt  reads bytes from standard input and prints the text the seal control stores\n"
    "         for them (images, certificates and signed data are kept this way).\n"
    "decrypt  reads such a text from standard input and writes the bytes it holds;\n"
    "         a text made under another key is refused (exit 2).\n"
    "hash     prints the digest text of a file's content, as the document digest uses it.\n"
    "\n"
    "--key TEXT  the key (default: the SystemKey setting). The digest uses the HashKey\n"
    "            setting.\n",
    RunCrypt};

const Command kAccessTextCommand{
    "access-text", "make the stored access text of a batch sealing password",
    "usage: veqseal access-text PASSWORD\n"
    "\n"
    "Prints the access text of PASSWORD under the system key: the value to store as\n"
    "BatchAccessText in HKLM\\SOFTWARE\\Norvale科技发展有限公司\\VEQ ESeal for Word\\3.0\\Keys\n"
    "so that batch sealing opens with this password. Passwords of more than 250 bytes are\n"
    "refused, as batch sealing refuses them. Make the text again after changing SystemKey.\n",
    RunAccessText};

} // namespace veq::cli
