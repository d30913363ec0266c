// veqseal key load / key certs: read a key as the seal control does. `load` runs the seal
// data reader as a sealing would (seal, signature and watermark wanted) and tells what it
// delivered; `certs` lists the certificates' common names as the seal settings dialog sees
// them (the key opened with the pseudo-password).
//
// KEY is mwkey:N (only the MWKey provider, device N), pkcs11:SLOT (only the ePassKey
// provider; that slot counts as the module's first slot, since the provider only ever uses
// the first) or auto (MWKey device 0, then the first PKCS#11 slot with a token, as sealing).
#include "host/cli/cli_driver.h"
#include "host/cli/cli_platform.h"
#include "host/cli/command.h"
#include "platform/gdi/gdi.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/electronic_key.h"
#include "src/crypto/key_seal_data.h"
#include "src/crypto/system_keys.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace veq::cli {

// The two reading actions of "veqseal key", for the command that holds the issuing actions.
int RunKeyLoad(Context& context, Args& args);
int RunKeyCerts(Context& context, Args& args);

namespace {

crypto::KeySelection ParseKeyName(const std::string& name) {
  crypto::KeySelection key;
  auto number = [&](const std::string& digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 10)
      throw UsageError("KEY must be mwkey:N, pkcs11:SLOT or auto, not '" + name + "'");
    return static_cast<unsigned long>(std::stoull(digits));
  };
  if (name == "auto")
    return key;
  if (name.rfind("mwkey:", 0) == 0) {
    key.provider_kind = crypto::kKeyMwkey;
    key.device = static_cast<int>(number(name.substr(6)));
    return key;
  }
  if (name.rfind("pkcs11:", 0) == 0) {
    key.provider_kind = crypto::kKeyEpass;
    key.pkcs11_slot = number(name.substr(7));
    return key;
  }
  number("");
  return key;
}

std::string Pin(Args& args) {
  auto pin = args.Option("--pin");
  auto pin_file = args.Option("--pin-file");
  if (pin && pin_file)
    throw UsageError("give --pin or --pin-file, not both");
  if (pin)
    return *pin;
  if (!pin_file)
    throw UsageError("missing --pin PIN or --pin-file F");
  std::optional<std::string> bytes = platform::Current().files->ReadAll(*pin_file);
  if (!bytes)
    throw std::runtime_error("cannot read " + *pin_file);
  std::string text = *bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// The picture format by its first bytes, as the picture loader knows them.
const char* PictureKind(const std::string& bytes) {
  auto starts = [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
  if (starts("\x89PNG"))
    return "PNG";
  if (starts("\xFF\xD8"))
    return "JPEG";
  if (starts("GIF8"))
    return "GIF";
  if (starts("BM"))
    return "BMP";
  if (starts(std::string_view("\0\0\1\0", 4)))
    return "ICO";
  if (starts("\xD7\xCD\xC6\x9A"))
    return "WMF";
  return nullptr;
}

// ", KIND WxH" for bytes the picture loader reads; "" otherwise.
std::string PictureNote(const std::string& bytes) {
  const char* kind = PictureKind(bytes);
  std::shared_ptr<platform::Picture> picture;
  if (!kind || !platform::Current().gdi ||
      platform::Current().gdi->LoadPicture(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        bytes.size()),
          &picture) != S_OK ||
      !picture)
    return {};
  return std::string(", ") + kind + " " + std::to_string(picture->PixelWidth()) + "x" +
         std::to_string(picture->PixelHeight());
}

bool IsInkText(const std::string& text) {
  return text.compare(0, 2, "RW") == 0 || text.compare(0, 6, "VEQInk") == 0;
}

int RunKeyLoadAction(Context& context, Args& args) {
  const crypto::KeySelection key = ParseKeyName(args.Positional("KEY"));
  auto installed = InstallCommandPlatform();
  InstallDriver(installed->platform(), args);
  const std::string pin = Pin(args);
  const auto user = args.Option("--user");
  if (!user)
    throw UsageError("missing --user NAME");
  const auto at = args.Option("--at");
  const auto out_dir = args.Option("--out");
  args.ExpectEnd();
  std::int64_t moment = 0;
  if (at) {
    if (at->empty() || at->find_first_not_of("0123456789") != std::string::npos)
      throw UsageError("--at takes seconds since 1970");
    moment = std::stoll(*at);
  }

  crypto::CryptoLibrary library;
  crypto::KeySealData data(library);
  data.set_key(key);
  data.set_show_errors(false);
  if (!data.LoadSealDataFromKey(pin, text::Utf8ToAnsi(*user), moment, true, true, true)) {
    // A cancelled seal choice has no message of its own.
    const std::string message = data.error().empty() ? "cancelled" : text::AnsiToUtf8(data.error());
    context.err << message << "\n";
    return kExitNegative;
  }
  if (out_dir)
    std::filesystem::create_directories(*out_dir);
  for (int slot = 1; slot <= crypto::KeySealData::kSlotCount; ++slot) {
    const std::string& stored = data.slot(slot);
    const bool ink = slot == 2 && IsInkText(stored);
    std::string bytes = stored;
    if (!ink && !stored.empty())
      bytes = library.DecryptText(crypto::SystemKey(), stored).value_or(std::string());
    context.out << "slot " << slot << ": " << bytes.size() << " bytes";
    if (ink)
      context.out << ", ink";
    else if (slot != 3 && slot != 7 && !bytes.empty())
      context.out << PictureNote(bytes);
    context.out << "\n";
    if (out_dir && !bytes.empty() &&
        !platform::Current().files->WriteAll(*out_dir + "/slot" + std::to_string(slot), bytes))
      throw std::runtime_error("cannot write " + *out_dir + "/slot" + std::to_string(slot));
  }
  context.out << "subject: " << text::AnsiToUtf8(data.subject()) << "\n";
  context.out << "organisation: " << text::AnsiToUtf8(data.organisation()) << "\n";
  context.out << "department: " << text::AnsiToUtf8(data.department()) << "\n";
  return kExitOk;
}

int RunKeyCertsAction(Context& context, Args& args) {
  const crypto::KeySelection selection = ParseKeyName(args.Positional("KEY"));
  args.ExpectEnd();
  auto installed = InstallCommandPlatform();
  crypto::CryptoLibrary library;
  crypto::ElectronicKey key(library);
  key.set_pkcs11_slot(selection.pkcs11_slot);
  if (!key.Open(crypto::PseudoPassword(), selection.device, selection.provider_kind)) {
    context.err << text::AnsiToUtf8(key.error()) << "\n";
    return kExitNegative;
  }
  const std::string names = text::AnsiToUtf8(key.ListCertNames());
  key.Close();
  // One name a line on the terminal; the key's own list closes each with "\r\n".
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find("\r\n", start);
    if (end == std::string::npos)
      end = names.size();
    context.out << names.substr(start, end - start) << "\n";
    start = end + 2;
  }
  return kExitOk;
}

} // namespace

int RunKeyLoad(Context& context, Args& args) {
  return RunKeyLoadAction(context, args);
}

int RunKeyCerts(Context& context, Args& args) {
  return RunKeyCertsAction(context, args);
}

} // namespace veq::cli
